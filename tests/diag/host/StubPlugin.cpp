// A small family plug-in for the host's tests: two Ups windows, a modal
// tool that runs a nested event loop, an item-state tool, and counters the
// tests read through two extra exports.
#include <QDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "diag/pluginapi/HostApi.h"

using namespace ondalink::pluginapi;

namespace {

// Implements the plug-in side of the host interface with fixed answers. The host reads item
// counts, texts and password flags by index, then opens a window or runs a tool through the C
// functions at the end, and passes server lines and ticks to MainMsg and MainTick. These variables
// are shared by all calls and start again from zero when the library is unloaded and loaded anew.
int mainMsgs = 0;
int mainTicks = 0;
std::string lastMainMsg;

class StubWindow final : public QWidget, public PluginWindow {
public:
    // The Tag properties carry the numbers of menus and items, so they must agree with the indexes
    // used by the exported functions. The request at the end reaches the host while CreateChild is
    // still running.
    StubWindow(HostApi& host, int index) {
        setObjectName("StubWindow");
        setWindowTitle(index == 1 ? "Main Data" : QString("Window %1").arg(index));
        setProperty("Tag", index);
        text_ = new QPlainTextEdit(this);
        text_->setReadOnly(true);
        text_->setMaximumBlockCount(50);  // a data window shows its latest values only
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(text_);
        auto* popup = new QMenu(this);
        popup->setObjectName("PopupMenu");
        QMenu* tools = popup->addMenu("Tools");
        tools->menuAction()->setProperty("Tag", TagNumber(MenuTag::Tools));
        for (int item : {1, 2}) tools->addAction(item == 1 ? "Tool Dialog" : "Buzzer")->setProperty("Tag", item);
        popup->addAction("Save")->setProperty("Tag", TagNumber(HostCommand::FileSave));
        // A question of the window itself: its code stays on the stack
        // while the box is open.
        QAction* ask = popup->addAction("Ask");
        ask->setObjectName("Ask");
        ask->setProperty("Tag", -1);
        // The host is captured by reference and must outlive the window. Passing this as context
        // removes the connection when the window is destroyed.
        QObject::connect(ask, &QAction::triggered, this, [this, &host] {
            host.MessageBox("Go on?", 0x4 /* yes/no */);
            text_->appendPlainText("asked");  // touches the window after the box
        });
        host.QueueRequest("<|101|>");
    }
    QWidget* Widget() override { return this; }
    void HostMessage(WindowMessage kind, const std::string& text) override {
        messages.push_back(std::to_string(TagNumber(kind)) + ":" + text);
        text_->appendPlainText(QString::fromStdString(text));
    }
    std::vector<std::string> messages;

private:
    QPlainTextEdit* text_;
};

// A modal tool that closes itself when the connection is lost: reject ends the nested loop of
// exec, so CreateTool can return.
class StubDialog final : public QDialog, public PluginWindow {
public:
    StubDialog() {
        setObjectName("StubDialog");
        setWindowTitle("Stub Tool");
    }
    QWidget* Widget() override { return this; }
    void HostMessage(WindowMessage kind, const std::string&) override {
        if (kind == WindowMessage::Disconnected) reject();
    }
};

// Item indexes start at 1, so slot 0 holds null and is not part of the counts returned below.
const char* const kUpsItems[] = {nullptr, "Main Data,The main values", "-", "&Events"};
const char* const kToolsItems[] = {nullptr, "Tool Dialog", "Buzzer On/Off"};

// The buffer needs room for 256 bytes: up to 255 of text, so that the length fits the return type,
// and the closing zero. A null text leaves the buffer untouched and returns 0.
uint8_t WriteItem(const char* text, char* buffer) {
    if (!text) return 0;
    const std::size_t n = std::min<std::size_t>(std::strlen(text), 255);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<uint8_t>(n);
}

}  // namespace

extern "C" {

uint8_t GetUpsItemsNumber() {
    return 3;
}
uint8_t GetToolsItemsNumber() {
    return 2;
}
// The index is unsigned, so the upper bound alone keeps it inside the table.
uint8_t GetUpsMenuItem(uint8_t index, char* buffer) {
    return index <= 3 ? WriteItem(kUpsItems[index], buffer) : 0;
}
uint8_t GetToolsMenuItem(uint8_t index, char* buffer) {
    return index <= 2 ? WriteItem(kToolsItems[index], buffer) : 0;
}
int32_t GetDefaultChildIdx() {
    return 1;
}
int32_t IsUpsPasswordRequired(uint8_t index) {
    return index == 3 ? -1 : 0;
}
int32_t IsToolsPasswordRequired(uint8_t index) {
    return index == 1 ? -1 : 0;
}

// Refuses a host of another version, index 0 and the separator at 2. Indexes 4 to 11 open a window
// although the menu does not list them.
PluginWindow* CreateChild(HostApi* host, PluginCloseCallback, uint8_t index) {
    if (!host || host->Version() != kHostApiVersion || index == 0 || index == 2 || index > 11) return nullptr;
    return new StubWindow(*host, index);
}

void* CreateTool(HostApi* host, uint8_t index) {
    if (!host || host->Version() != kHostApiVersion) return nullptr;
    if (index == 1) {
        StubDialog dialog;
        // The dialog lives on this stack frame, so the host may know it only until exec returns;
        // the pointer is cleared before the dialog is destroyed.
        host->SetActiveDialog(&dialog);
        dialog.exec();
        host->SetActiveDialog(nullptr);
    } else if (index == 2) {
        host->SetItemState(MenuTag::Tools, 2, ItemStateMode::Checked, true);
        host->SetStatusText("buzzer toggled");
    }
    return nullptr;
}

// Lines of 4096 bytes or more are ignored and not counted. The text is taken by its length, so it
// needs no closing zero.
void MainMsg(const char* text, int32_t length) {
    if (length >= 4096) return;
    ++mainMsgs;
    lastMainMsg.assign(text, static_cast<std::size_t>(length));
    // Tests that run the host as a program read what reached the plug-in.
    if (const char* log = std::getenv("ONDALINK_STUB_PLUGIN_LOG"))
        std::ofstream(log, std::ios::app) << lastMainMsg << '\n';
}

void MainTick() {
    ++mainTicks;
}

// For the tests only.
int StubMainMsgCount() {
    return mainMsgs;
}
int StubMainTickCount() {
    return mainTicks;
}
// The pointer refers to the stored string and is good only until the next MainMsg or the unloading
// of the library.
const char* StubLastMainMsg() {
    return lastMainMsg.c_str();
}
}

// The Tools entries that open a dialog, through the staged library's
// exports as the host calls them, off screen with a fake host: the dialog
// runs modally inside CreateTool, is the host's active dialog meanwhile,
// gets the host's lines, ticks and disconnect, and nothing of it is left
// when CreateTool returns or the library is unloaded.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include "common/WinUtils.h"
#include "diag/plugin/PluginContext.h"
#include "diag/plugin/ToolDialogs.h"
#include "diag/pluginapi/HostApi.h"
#include "platform/Clock.h"
#include "platform/SharedLibrary.h"
#include "tests/diag/plugin/FakeHostApi.h"
#include "tests/support/QtTestApp.h"

namespace ondalink::plugin {
namespace {

using test::FakeHostApi;

std::string PluginPath() {
    const char* stage = std::getenv("ONDALINK_STAGE_DIR");
    return std::string(stage != nullptr ? stage : "") + "/custom/Pirnet.so";
}

int DialogCount() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(widget) != nullptr) ++count;
    }
    return count;
}

class PluginTools : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ondalink::test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { ondalink::test::QtTestApp::DestroyForSuite(); }

    void SetUp() override {
        library_ = std::make_unique<platform::SharedLibrary>(PluginPath());
        ASSERT_TRUE(library_->Loaded()) << library_->Error();
        createTool_ = library_->Function<pluginapi::CreateToolFn>("CreateTool");
        mainTick_ = library_->Function<pluginapi::MainTickFn>("MainTick");
        ASSERT_NE(createTool_, nullptr);
        ASSERT_NE(mainTick_, nullptr);
    }

    // Opens the tool; while its dialog runs, whileOpen sees it (the host's
    // active dialog) and must end it.
    void* RunTool(int index, const std::function<void(pluginapi::PluginWindow&)>& whileOpen) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            if (host.activeDialog == nullptr) return;
            seen = true;
            whileOpen(*host.activeDialog);
        });
        void* result = createTool_(&host, static_cast<uint8_t>(index));
        EXPECT_TRUE(seen) << "no dialog ran for Tools item " << index;
        return result;
    }

    FakeHostApi host;
    std::unique_ptr<platform::SharedLibrary> library_;
    pluginapi::CreateToolFn createTool_ = nullptr;
    pluginapi::MainTickFn mainTick_ = nullptr;
};

struct ToolCase {
    int index;
    std::vector<std::string> requestsAtOpen;
    const char* picture;
};

TEST_F(PluginTools, DialogsRunModallyAsTheHostsActiveDialogUntilTheDisconnect) {
    const ToolCase cases[] = {
        {1, {"<|202|>"}, "plugin-tool-scheduling.png"},
        {5, {}, "plugin-tool-battery-test.png"},  // asks before it starts
        {11, {"<|100|>", "<|103|>", "<|102|>", "<|113|>", "<|106|>", "<|111|>", "<|112|>"}, "plugin-tool-setup.png"},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.index);
        host.requests.clear();
        host.activeDialogs.clear();
        void* result = RunTool(c.index, [&](pluginapi::PluginWindow& window) {
            QWidget* dialog = window.Widget();
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(dialog->isModal());
            EXPECT_EQ(QApplication::activeModalWidget(), dialog);
            EXPECT_EQ(dialog->parentWidget(), host.MainWindow());
            EXPECT_EQ(host.requests, c.requestsAtOpen);
            // The host's tick and a line the dialog does not wait for.
            for (int i = 0; i < 3; ++i) mainTick_();
            window.HostMessage(pluginapi::WindowMessage::ReplyLine, "<|110|0|>");
            EXPECT_TRUE(dialog->grab().save(QString::fromLatin1(c.picture)));
            window.HostMessage(pluginapi::WindowMessage::Disconnected, "");
        });
        EXPECT_EQ(result, nullptr);
        ASSERT_EQ(host.activeDialogs.size(), 2u);
        EXPECT_NE(host.activeDialogs[0], nullptr);
        EXPECT_EQ(host.activeDialogs[1], nullptr);
        EXPECT_EQ(host.activeDialog, nullptr);
        EXPECT_EQ(DialogCount(), 0);
    }
    library_.reset();
    EXPECT_EQ(DialogCount(), 0);
}

// Lines reach the running dialog through the host, and its Save goes into
// the host's queue as one 203 line: the scheduling dialog with a daily entry.
TEST_F(PluginTools, SchedulingDialogTakesTheHostsLinesAndSavesThroughItsQueue) {
    RunTool(1, [&](pluginapi::PluginWindow& window) {
        QWidget* dialog = window.Widget();
        auto* tree = dialog->findChild<QTreeWidget*>("TreeView");
        ASSERT_NE(tree, nullptr);
        window.HostMessage(pluginapi::WindowMessage::ReplyLine, "<|202|1|>");
        window.HostMessage(pluginapi::WindowMessage::ReplyLine, "<|202|1|SR|D|0|79200|0|21600|>");
        window.HostMessage(pluginapi::WindowMessage::ReplyLine, "<|202|@|>");
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);
        // Another entry, then Save (both asked with Yes).
        dialog->findChild<QTabWidget*>("PageScheduler")->setCurrentIndex(1);
        dialog->findChild<QTimeEdit*>("dtpDailyTime")->setTime(QTime(21, 0, 0));
        dialog->findChild<QCheckBox*>("chkDailyRestore")->setChecked(false);
        host.requests.clear();
        dialog->findChild<QPushButton*>("cmdAdd")->click();
        dialog->findChild<QPushButton*>("cmdSave")->click();
        EXPECT_EQ(host.requests,
                  (std::vector<std::string>{"<|203|SR,D,0,79200,0,21600|SR,D,0,75600,-1,-1|>", "<|202|>"}));
        window.HostMessage(pluginapi::WindowMessage::Disconnected, "");
    });
    EXPECT_EQ(host.activeDialog, nullptr);
}

// A dialog that stops waiting takes back what the host has not sent yet:
// the battery test when it tells the user it failed, every dialog what it
// asked for when it ends.
TEST_F(PluginTools, DialogsTakeBackTheRequestsNobodyWaitsFor) {
    RunTool(5, [&](pluginapi::PluginWindow& window) {
        window.Widget()->findChild<QPushButton*>("cmdOk")->click();  // Yes: the test starts
        EXPECT_EQ(host.requests, (std::vector<std::string>{"<|400|>"}));
        EXPECT_TRUE(host.withdrawn.empty());
        window.HostMessage(pluginapi::WindowMessage::ReplyLine, "<|500|>");  // the server lost its UPS: the wait ends
        EXPECT_EQ(host.withdrawn, (std::vector<std::string>{"<|400|>"}));
        window.HostMessage(pluginapi::WindowMessage::Disconnected, "");
    });
    struct Case {
        int index;
        std::vector<std::string> takenBack;
    };
    for (const Case& c : {Case{1, {"<|202|>"}},
                          Case{11, {"<|100|>", "<|103|>", "<|102|>", "<|113|>", "<|106|>", "<|111|>", "<|112|>"}}}) {
        host.requests.clear();
        host.withdrawn.clear();
        RunTool(c.index, [&](pluginapi::PluginWindow& window) {
            EXPECT_TRUE(host.withdrawn.empty());
            window.HostMessage(pluginapi::WindowMessage::Disconnected, "");
        });
        EXPECT_EQ(host.withdrawn, c.takenBack) << c.index;
    }
}

// The link is lost while the setup dialog asks whether to save: the dialog
// closes behind the box, and the host's cursor is the default one after it.
TEST_F(PluginTools, DisconnectWhileASaveIsAskedLeavesTheDefaultCursor) {
    RunTool(11, [&](pluginapi::PluginWindow& window) {
        QWidget* dialog = window.Widget();
        for (const char* line : {"<|103|a|b|c|d|e|1|1|0|0|0|>", "<|102|230|x|x|x|x|0|1|0|2|0|1|450|>", "<|113|1|>",
                                 "<|106|x|330|295|0|1|600|0|1|>", "<|111|9|3|5|14|30|15|4|>", "<|112|0|0|>"})
            window.HostMessage(pluginapi::WindowMessage::ReplyLine, line);
        auto* pages = dialog->findChild<QTabWidget*>("PageControl");
        ASSERT_NE(pages, nullptr);
        pages->setCurrentIndex(0);
        const QList<QCheckBox*> boxes = pages->widget(0)->findChildren<QCheckBox*>();
        ASSERT_FALSE(boxes.isEmpty());
        boxes.first()->click();  // the neutral sense
        host.whileBoxOpen = [&] { window.HostMessage(pluginapi::WindowMessage::Disconnected, ""); };
        dialog->findChild<QPushButton*>("cmdOk")->click();
    });
    EXPECT_EQ(host.activeDialog, nullptr);
    ASSERT_FALSE(host.cursors.empty());
    EXPECT_EQ(host.cursors.back(), kCursorDefault) << "the hourglass stayed over the host";
}

TEST(ToolHostOntoHostApi, MapsThePluginsCallsOntoTheHost) {
    ondalink::test::QtTestApp::CreateForSuite();
    {
        FakeHostApi api;
        platform::FakeClock clock(1767225600, 4242);
        PluginContext context(std::make_unique<LangFileTexts>("/nonexistent.lng"), PluginSettings{}, "", clock);
        ASSERT_TRUE(context.UseHost(&api));
        DialogHost adapter(context);
        adapter.PostRequest("<|203|1|SR,D,0,79200,0,21600|>");
        EXPECT_EQ(api.requests, (std::vector<std::string>{"<|203|1|SR,D,0,79200,0,21600|>"}));
        adapter.WithdrawAll();
        EXPECT_EQ(api.withdrawn, (std::vector<std::string>{"<|203|1|SR,D,0,79200,0,21600|>"}));
        adapter.SetStatusText("hint");
        EXPECT_EQ(api.statusTexts, (std::vector<std::string>{"hint"}));
        adapter.SetItemState(MenuTag::Tools, 3, ItemStateMode::Checked, true);
        adapter.SetItemState(MenuTag::FileCommands, 200, ItemStateMode::Enabled, false);
        EXPECT_EQ(api.itemStates,
                  (std::vector<test::ItemState>{{MenuTag::Tools, 3, ItemStateMode::Checked, true},
                                                {MenuTag::FileCommands, 200, ItemStateMode::Enabled, false}}));
        adapter.ShowWarning("w", true);
        adapter.ShowInfo("i", true);
        api.boxAnswer = kIdNo;
        EXPECT_FALSE(adapter.AskYesNo("q"));
        api.boxAnswer = kIdYes;
        EXPECT_TRUE(adapter.AskYesNo("q"));
        EXPECT_EQ(api.boxes, (std::vector<std::string>{"w", "i", "q", "q"}));
        EXPECT_EQ(api.boxFlags, (std::vector<unsigned>{kMbOk | kMbIconWarning, kMbOk | kMbIconInformation,
                                                       kMbYesNo | kMbIconQuestion, kMbYesNo | kMbIconQuestion}));
        adapter.ShowWarning("nw", false);
        adapter.ShowInfo("ni", false);
        EXPECT_EQ(api.notices, (std::vector<std::string>{"nw", "ni"}));
        EXPECT_EQ(api.noticeIcons, (std::vector<int>{48, 64}));
        adapter.SetBusyCursor(true);
        adapter.SetBusyCursor(false);
        EXPECT_EQ(api.cursors, (std::vector<int>{kCursorHourGlass, kCursorDefault}));
        adapter.ShowHelp(3030);
        EXPECT_EQ(api.helpContexts, (std::vector<int>{3030}));
        EXPECT_EQ(adapter.NowMs(), 4242u);
    }
    ondalink::test::QtTestApp::DestroyForSuite();
}

}  // namespace
}  // namespace ondalink::plugin

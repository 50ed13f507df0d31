#pragma once

// The one host of the plug-in's tests and benches: the host's interface
// recording what the plug-in asks of it, a main window with an MDI area
// (or none, for a library driven without a display), and the delivery of
// server lines as the host does it.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "common/WinUtils.h"
#include "diag/plugin/PluginContext.h"
#include "diag/plugin/UpsForms.h"
#include "diag/pluginapi/HostApi.h"
#include "tests/diag/plugin/ItemState.h"

namespace ondalink::plugin::test {

class FakeHostApi : public pluginapi::HostApi {
public:
    struct Windowless {};

    FakeHostApi() : main_(std::make_unique<QMainWindow>()) {
        main_->resize(1000, 760);
        area_ = new QMdiArea(main_.get());
        main_->setCentralWidget(area_);
        main_->show();
    }
    // Without a main window and an MDI area (no QApplication needed).
    explicit FakeHostApi(Windowless) {}

    int Version() const override { return pluginapi::kHostApiVersion; }
    void QueueRequest(const std::string& line) override {
        if (failing) throw std::runtime_error("queue refused " + line);
        if (recording) requests.push_back(line);
        if (onRequest) onRequest(line);
    }
    void WithdrawRequest(const std::string& line) override { withdrawn.push_back(line); }
    void SetStatusText(const std::string& text) override {
        if (failing) throw std::runtime_error("status bar refused " + text);
        if (recording) statusTexts.push_back(text);
    }
    void SetItemState(pluginapi::MenuTag menu, int item, pluginapi::ItemStateMode mode, bool state) override {
        if (recording) itemStates.push_back({menu, item, mode, state});
    }
    QWidget* MainWindow() override { return main_.get(); }
    QWidget* ActiveForm() override {
        if (activeOverride) return *activeOverride;
        if (activeDialog != nullptr) return activeDialog->Widget();
        return area_ != nullptr ? area_->activeSubWindow() : nullptr;
    }
    bool ActiveFormIsMdiChild() override { return qobject_cast<QMdiSubWindow*>(ActiveForm()) != nullptr; }
    QMdiArea* MdiArea() override { return area_; }
    void SetCursor(int cursor) override {
        if (recording) cursors.push_back(cursor);
    }
    int MessageBox(const std::string& text, unsigned flags) override {
        boxes.push_back(text);
        boxFlags.push_back(flags);
        // What happens while the box waits for the user.
        if (whileBoxOpen) std::exchange(whileBoxOpen, nullptr)();
        return boxAnswer;
    }
    void ShowNotice(const std::string& text, int icon) override {
        notices.push_back(text);
        noticeIcons.push_back(icon);
    }
    bool SendFileByMail(const std::string& file, const std::string& shownName, const std::string& subject) override {
        mails.push_back({file, shownName, subject});
        return mailAccepted;
    }
    void ShowHelp(int context) override { helpContexts.push_back(context); }
    QPrinter* Printer() override { return nullptr; }
    std::shared_ptr<DesktopUi> Ui() override { return nullptr; }
    // As the host: the running tool dialog is the active form.
    void SetActiveDialog(pluginapi::PluginWindow* dialog) override {
        activeDialog = dialog;
        activeDialogs.push_back(dialog);
    }

    // A server line: to the library, then to every MDI child.
    void Deliver(PluginContext& context, const std::string& line) {
        context.Core().MainMsg(line);
        if (area_ == nullptr) return;
        for (QMdiSubWindow* sub : area_->subWindowList()) {
            if (TUpsForm* form = PluginContext::FormOf(sub))
                form->HostMessage(pluginapi::WindowMessage::ReplyLine, line);
        }
    }

    struct Mail {
        std::string file, shownName, subject;
    };
    std::vector<std::string> requests;
    std::vector<std::string> withdrawn;  // taken back by the windows
    std::vector<std::string> statusTexts;
    std::vector<ItemState> itemStates;
    std::vector<int> cursors;
    std::vector<std::string> boxes;
    std::vector<std::string> notices;
    std::vector<Mail> mails;
    std::vector<int> helpContexts;
    std::vector<unsigned> boxFlags;
    std::vector<int> noticeIcons;
    pluginapi::PluginWindow* activeDialog = nullptr;
    std::vector<pluginapi::PluginWindow*> activeDialogs;
    int boxAnswer = kIdYes;
    std::function<void()> whileBoxOpen;
    bool mailAccepted = true;
    // Every request and status text raises.
    bool failing = false;
    // Off: requests, status texts, item states and cursors are not kept (a
    // bench's ticks would pile them up).
    bool recording = true;
    // Runs for every request (a live test sends it to a server).
    std::function<void(const std::string&)> onRequest;
    // Set to make another widget (or none) the active form.
    std::optional<QWidget*> activeOverride;

private:
    std::unique_ptr<QMainWindow> main_;
    QMdiArea* area_ = nullptr;
};

}  // namespace ondalink::plugin::test

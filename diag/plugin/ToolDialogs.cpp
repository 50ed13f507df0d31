#include "diag/plugin/ToolDialogs.h"

#include <algorithm>
#include <string>

#include "common/WinUtils.h"
#include "diag/plugin/MenuTables.h"
#include "diag/plugin/PluginContext.h"
#include "diag/plugin/setup/FrmBattTestDialog.h"
#include "diag/plugin/setup/FrmSchedDialog.h"
#include "diag/plugin/setup/FrmSetupDialog.h"
#include "diag/plugin/setup/LangTexts.h"

namespace ondalink::plugin {

namespace {

// A running dialog as the host and the library's tick see it. Nothing that
// the dialog raises leaves through it.
template <class Dialog>
class ToolWindow final : public pluginapi::PluginWindow, public plugin::TickedWindow {
public:
    explicit ToolWindow(Dialog& dialog) : dialog_(dialog) {}

    QWidget* Widget() override { return &dialog_; }
    void HostMessage(pluginapi::WindowMessage kind, const std::string& text) override {
        try {
            if (kind == pluginapi::WindowMessage::ReplyLine) {
                dialog_.LineReceived(text);
            } else if (kind == pluginapi::WindowMessage::Disconnected) {
                dialog_.CloseOnDisconnect();
            }
        } catch (...) {
        }
    }

    void Tick() override {
        try {
            dialog_.Tick();
        } catch (...) {
        }
    }
    void RequestData() override {}
    void SetToolsItemState(int, bool, ItemStateMode) override {}
    bool IsDataWindow() const override { return false; }

private:
    Dialog& dialog_;
};

// The dialog is the host's active dialog and the library's running tool
// for exactly the scope's life, also when the dialog raises.
class RunningTool {
public:
    RunningTool(PluginContext& context, pluginapi::HostApi& api, pluginapi::PluginWindow& window,
                plugin::TickedWindow& tool)
        : context_(context), api_(api) {
        context_.SetRunningTool(&tool, window.Widget());
        api_.SetActiveDialog(&window);
    }
    ~RunningTool() {
        api_.SetActiveDialog(nullptr);
        context_.SetRunningTool(nullptr, nullptr);
    }
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

private:
    PluginContext& context_;
    pluginapi::HostApi& api_;
};

LangTexts TextsOf(const PluginContext& context) {
    return {[&context](std::string_view key) { return context.Texts().Custom(key, ""); },
            [&context](std::string_view key) { return context.Texts().Teskal(key, ""); }};
}

template <class Dialog, class... Args>
void RunModal(PluginContext& context, pluginapi::HostApi& api, Args... args) {
    DialogHost adapter(context);
    Dialog dialog(adapter, TextsOf(context), args..., api.MainWindow());
    ToolWindow<Dialog> window(dialog);
    RunningTool running(context, api, window, window);
    dialog.exec();
    // Closed, ended by a lost link or by its result: nothing it asked for
    // and the host still holds is of use any more.
    adapter.WithdrawAll();
    // A dialog that closed behind one of its boxes (the link was lost while
    // it asked) may have set the hourglass after its last reset.
    adapter.SetBusyCursor(false);
}

}  // namespace

void DialogHost::PostRequest(std::string_view line) {
    host_.PostRequest(line);
    if (std::find(posted_.begin(), posted_.end(), line) == posted_.end()) posted_.emplace_back(line);
}

void DialogHost::WithdrawAll() {
    for (const std::string& line : posted_) host_.WithdrawRequest(line);
    posted_.clear();
}

bool RunToolDialog(PluginContext& context, pluginapi::HostApi& api, int index) {
    switch (index) {
        case kToolsScheduling:
            RunModal<TUpsSchedDialog>(context, api);
            return true;
        case kToolsBatteryTest:
            RunModal<TUpsBattTestDialog>(context, api);
            return true;
        case kToolsSetup:
            RunModal<TVoSetupDialog>(context, api, static_cast<int>(context.Core().Settings().tcpTimeout));
            return true;
        default:
            return false;
    }
}

}  // namespace ondalink::plugin

#pragma once

// The Tools entries that open a dialog: the scheduling dialog, the battery
// test and the family setup dialog. Each runs modally inside CreateTool,
// owned by the host's main window, and is gone when CreateTool returns.
// While it runs, the host knows it as its active dialog (it gets every
// server line and the disconnect) and the library's tick reaches its Tick.

#include <string>
#include <string_view>
#include <vector>

#include "diag/plugin/TickedWindow.h"
#include "diag/plugin/ToolHost.h"
#include "diag/pluginapi/HostApi.h"

namespace ondalink::plugin {

class PluginContext;

// A dialog's view of the host: the library's, plus a record of the request
// lines it posted. When the dialog ends, what it posted and the host did not
// send yet is taken back: nobody waits for those answers.
class DialogHost final : public ToolHost {
public:
    explicit DialogHost(ToolHost& host) : host_(host) {}

    void PostRequest(std::string_view line) override;
    void WithdrawRequest(std::string_view line) override { host_.WithdrawRequest(line); }
    // Takes back every line posted through this object.
    void WithdrawAll();
    void SetStatusText(std::string_view text) override { host_.SetStatusText(text); }
    void SetItemState(MenuTag menu, int item, ItemStateMode mode, bool state) override {
        host_.SetItemState(menu, item, mode, state);
    }
    void ShowWarning(std::string_view text, bool modal) override { host_.ShowWarning(text, modal); }
    void ShowInfo(std::string_view text, bool modal) override { host_.ShowInfo(text, modal); }
    bool AskYesNo(std::string_view text) override { return host_.AskYesNo(text); }
    void ShowHelp(int context) override { host_.ShowHelp(context); }
    void SetBusyCursor(bool busy) override { host_.SetBusyCursor(busy); }
    uint32_t NowMs() override { return host_.NowMs(); }
    TickedWindow* ActiveTickedWindow() override { return host_.ActiveTickedWindow(); }

private:
    ToolHost& host_;
    std::vector<std::string> posted_;  // each text once
};

// True when index is a Tools entry that opens a dialog; the dialog has then
// run to its end.
bool RunToolDialog(PluginContext& context, pluginapi::HostApi& api, int index);

}  // namespace ondalink::plugin

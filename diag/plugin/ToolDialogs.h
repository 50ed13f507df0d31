#pragma once

// The Tools entries that open a dialog: the scheduling dialog, the battery
// test and the family setup dialog. Each runs modally inside CreateTool,
// owned by the host's main window, and is gone when CreateTool returns.
// While it runs, the host knows it as its active dialog (it gets every
// server line and the disconnect) and the library's tick reaches its Tick.

#include <string>
#include <string_view>
#include <vector>

#include "diag/host/HostApi.h"
#include "diag/plugin/PluginHost.h"
#include "diag/plugin/setup/ToolHost.h"

namespace ondalink::plugin {

class PluginContext;

// The dialogs' view of the host, mapped onto the host's interface: request
// lines go into the host's queue (the host turns the schedule's 203 line
// into the server's upload), boxes and the cursor are the host's, and the
// tick is the library's clock. When the dialog ends, what it posted and the
// host did not send yet is taken back: nobody waits for those answers.
class HostToolAdapter final : public ToolHost {
public:
    HostToolAdapter(host::HostApi& api, PluginHost& library) : api_(api), library_(library) {}

    void PostRequest(std::string_view line) override;
    void WithdrawRequest(std::string_view line) override;
    // Takes back every line posted through this adapter.
    void WithdrawAll();
    void ShowWarning(std::string_view text, bool modal) override;
    void ShowInfo(std::string_view text, bool modal) override;
    bool AskYesNo(std::string_view text) override;
    void ShowHelp(int context) override;
    void SetBusyCursor(bool busy) override;
    uint32_t NowMs() override;

private:
    host::HostApi& api_;
    PluginHost& library_;
    std::vector<std::string> posted_;  // each text once
};

// True when index is a Tools entry that opens a dialog; the dialog has then
// run to its end.
bool RunToolDialog(PluginContext& context, host::HostApi& api, int index);

}  // namespace ondalink::plugin

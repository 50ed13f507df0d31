#pragma once

// What the plug-in asks of the diagnostic host, without Qt: the one seam that
// its library state, its tools, its data windows' logic and its modal tool
// dialogs use. The library maps it onto the host's HostApi (PluginContext);
// tests give a recording fake.
//
// The host delivers the lines it receives to the windows and, while a tool
// dialog is the active form, to the dialog's LineReceived; its 100 ms tick
// reaches the dialog's Tick. Every call happens on the host's user-interface
// thread.

#include <cstdint>
#include <string_view>

#include "diag/pluginapi/HostApi.h"

namespace ondalink::plugin {

class TickedWindow;

using pluginapi::ItemStateMode;
using pluginapi::MenuTag;

class ToolHost {
public:
    virtual ~ToolHost() = default;

    // Queues one framed request line for the server; the reply comes back
    // as a server line.
    virtual void PostRequest(std::string_view line) = 0;
    // Takes back a posted line that the host has not sent yet: the asker
    // stopped waiting for its answer (it told the user so), and a request
    // that reached the server afterwards would act behind the user's back.
    // A line already sent cannot be taken back.
    virtual void WithdrawRequest(std::string_view line) { (void)line; }
    // A hint in the host's status bar.
    virtual void SetStatusText(std::string_view text) = 0;
    // Enables or checks an item of the host's menus (see HostApi).
    virtual void SetItemState(MenuTag menu, int item, ItemStateMode mode, bool state) = 0;
    // A warning or information box. A non-modal box returns at once (the
    // caller may close behind it); a modal one when the user closed it.
    virtual void ShowWarning(std::string_view text, bool modal) = 0;
    virtual void ShowInfo(std::string_view text, bool modal) = 0;
    // A Yes/No question titled "Ondalink"; true for Yes.
    virtual bool AskYesNo(std::string_view text) = 0;
    // The host's help for a context number.
    virtual void ShowHelp(int context) = 0;
    // The hourglass while true, the default cursor while false.
    virtual void SetBusyCursor(bool busy) = 0;
    // A millisecond tick count; differences are taken modulo 2^32.
    virtual uint32_t NowMs() = 0;
    // The host's active form when it is one of the plug-in's windows, else
    // nothing.
    virtual TickedWindow* ActiveTickedWindow() = 0;
};

}  // namespace ondalink::plugin

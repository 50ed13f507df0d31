#pragma once

// What a modal tool dialog of the plug-in needs from the diagnostic host:
// posting a request line to the server through the host's queue, the
// boxes, help, the busy cursor and a millisecond tick. The host delivers the
// lines it receives while the dialog is the active form by calling the
// dialog's LineReceived, and its 100 ms tick by calling Tick. All calls are
// made on the host's user-interface thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace ondalink::plugin {

class ToolHost {
public:
    virtual ~ToolHost() = default;

    // Queues one framed request line for the server; the reply comes back
    // through the dialog's LineReceived.
    virtual void PostRequest(std::string_view line) = 0;
    // Takes back a posted line that the host has not sent yet: the dialog
    // stopped waiting for its answer (it told the user so), and a request
    // that reached the server afterwards would act behind the user's back.
    // A line already sent cannot be taken back.
    virtual void WithdrawRequest(std::string_view line) { (void)line; }
    // A warning or information box. A non-modal box returns at once (the
    // dialog may close behind it); a modal one when the user closed it.
    virtual void ShowWarning(std::string_view text, bool modal) = 0;
    virtual void ShowInfo(std::string_view text, bool modal) = 0;
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(std::string_view text) = 0;
    // The host's help for a context number.
    virtual void ShowHelp(int context) = 0;
    // The hourglass while true, the default cursor while false.
    virtual void SetBusyCursor(bool busy) = 0;
    // A millisecond tick count; differences are taken modulo 2^32.
    virtual uint32_t NowMs() = 0;
};

}  // namespace ondalink::plugin

#pragma once

// The Tools commands that act without a dialog (buzzer, autonomy test, the
// two resets) and the library's handlers of their replies. They keep the
// library's view of the buzzer and of the autonomy test, keep the Tools item
// of the host and of every open window in step with it, and ask for fresh
// data after a reset.

#include <cstdint>
#include <string>
#include <string_view>

#include "diag/plugin/ChildTable.h"
#include "diag/plugin/PluginTexts.h"
#include "diag/plugin/TickedWindow.h"

namespace ondalink::plugin {

// "0" false, any other integer true, also the words "True" and "False"
// (without regard to case); false for anything else.
bool ReadReplyBool(std::string_view text);

class UpsTools {
public:
    UpsTools(ToolHost& host, const PluginTexts& texts, ChildTable& children)
        : host_(host), texts_(texts), children_(children) {}

    bool BuzzerState() const { return buzzerState_; }
    // "0" at load; "1" while a test runs, "&" when the UPS cannot run it.
    const std::string& CalibrationState() const { return calibrationState_; }
    // Tick count of the last buzzer poll or buzzer reply.
    uint32_t LastBuzzerPoll() const { return lastBuzzerPoll_; }
    void SetLastBuzzerPoll(uint32_t tick) { lastBuzzerPoll_ = tick; }

    // The commands: each asks first and sends one request on Yes.
    void ToggleBuzzer();
    void ToggleAutonomyTest();
    void ResetBatteryHistory();
    void ResetEvents();

    // The handlers, with the whole framed line.
    void HandleMainDataReply(std::string_view line);
    void HandleBuzzerReply(std::string_view line);
    void HandleHistoryResetReply(std::string_view line);
    void HandleEventsResetReply(std::string_view line);
    void HandleAutonomyTestReply(std::string_view line);

private:
    void Request(std::string_view line);
    void DisableAutonomyTest();

    ToolHost& host_;
    const PluginTexts& texts_;
    ChildTable& children_;
    bool buzzerState_ = false;
    std::string calibrationState_ = "0";
    uint32_t lastBuzzerPoll_ = 0;
};

}  // namespace ondalink::plugin

#pragma once

// The battery test as the dialog runs it: asking, then testing (progress
// moving, no close) until the result, a 40 s time-out or a lost link. Every
// Yes starts the test (400): a UPS without a modular test state answers a
// poll of that state (402) without a running flag, so polling would never
// end. A 402 that does report the test ended finishes it as well.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"

namespace ondalink::plugin {

inline constexpr uint32_t kBatteryTestTimeoutMs = 40000;
inline constexpr int kProgressMax = 100;

// The box that reports a result: a language key (UPSCUSTOM), whether it is a
// warning, and how the text is expanded.
struct BatteryTestReport {
    enum class Expand { None, LineBreaks, Argument };
    bool Warning = false;
    std::string Key;
    Expand How = Expand::None;
    std::string Argument;
};
// The report of a result field ("@", "&", 255, 0, 20..100 in steps of 20,
// anything else as received).
BatteryTestReport ReportOfResult(std::string_view result);

class BatteryTestModel {
public:
    enum class Event {
        None,      // nothing to do
        TimedOut,  // back to asking: "TcpTimeoutMsg"
        Finished,  // report Result and close
    };

    // Yes: the request line to post (400).
    std::string Start(uint32_t now);
    // The line Start posts, for taking it back when the wait ends.
    static std::string RequestLine() { return FrameNumber(400); }
    bool Running() const { return running_; }
    bool CloseAllowed() const { return !running_; }
    int Progress() const { return progress_; }

    // The host tick while the dialog is active.
    Event Tick(uint32_t now);
    // A reply line's items (code, fields).
    Event Received(const StringList& items);
    // The host disconnected: nothing runs any more.
    void Stop() { running_ = false; }

    const BatteryTestReport& Result() const { return result_; }

private:
    bool running_ = false;
    uint32_t startedAt_ = 0;
    int progress_ = 0;
    BatteryTestReport result_;
};

}  // namespace ondalink::plugin

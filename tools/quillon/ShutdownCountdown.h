#pragma once

// The visible countdown before a shutdown, apart from the window or console
// that shows it: both call Tick once a second and show Text.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "platform/Clock.h"

namespace ondalink::tools {

// "Shutdown will start in <seconds> sec." (digits in the fixed format).
std::string CountdownText(int32_t seconds);
inline constexpr const char* kShutdownInProgressText = "Shutdown in progress...";
inline constexpr const char* kSaveDataText = "Save data and stop applications !";

class ShutdownCountdown {
public:
    explicit ShutdownCountdown(int32_t seconds) : seconds_(seconds) {}

    // The text to show now: the seconds left, or "Shutdown in progress..."
    // once they ran out.
    std::string Text() const;
    // One second passed. True exactly once: when the countdown reaches 0 and
    // the shutdown is due.
    bool Tick();
    bool Finished() const { return seconds_ <= 0; }
    int32_t SecondsLeft() const { return seconds_; }

private:
    int32_t seconds_;
};

// The countdown without a window: each text on its own line of out, one
// second apart on the clock, then "Shutdown in progress...". Returns when the
// shutdown is due.
void RunConsoleCountdown(ShutdownCountdown& countdown, platform::Clock& clock, std::ostream& out);

}  // namespace ondalink::tools

/*
 * Keeps the countdown as a number of seconds that only Tick lowers, and runs it on a console.
 */
#include "tools/quillon/ShutdownCountdown.h"

#include <fmt/format.h>

namespace ondalink::tools {

std::string CountdownText(int32_t seconds) {
    return fmt::format("Shutdown will start in {} sec.", seconds);
}

std::string ShutdownCountdown::Text() const {
    return Finished() ? kShutdownInProgressText : CountdownText(seconds_);
}

bool ShutdownCountdown::Tick() {
    // A finished countdown stays as it is: from 1, the first Tick gives true and the next false.
    if (Finished()) return false;
    --seconds_;
    return Finished();
}

void RunConsoleCountdown(ShutdownCountdown& countdown, platform::Clock& clock, std::ostream& out) {
    out << kSaveDataText << '\n' << countdown.Text() << '\n';
    // Flushed so the text is out before the sleep.
    out.flush();
    while (!countdown.Finished()) {
        clock.SleepMs(1000);
        countdown.Tick();
        out << countdown.Text() << '\n';
        out.flush();
    }
}

}  // namespace ondalink::tools

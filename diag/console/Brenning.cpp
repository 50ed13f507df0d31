// Brenning: the console monitor of the UPS server's diagnostic service.

#include <unistd.h>

#include <string_view>

#include "diag/console/Console.h"
#include "diag/console/Monitor.h"
#include "diag/console/Screen.h"
#include "platform/Clock.h"
#include "platform/StopSignals.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    if (argc > 1 && std::string_view(argv[1]) == "-cr") {
        static constexpr std::string_view kCredits = "Textual Teskal Monitor - made by the Ondalink developers.\n\n";
        ssize_t written = ::write(STDOUT_FILENO, kCredits.data(), kCredits.size());
        (void)written;
        return 0;
    }
    // A closed output must not end the process before the terminal mode is
    // put back; failed writes are ignored instead.
    platform::IgnoreBrokenPipes();
    console::TerminalMode mode(STDIN_FILENO);
    console::Console terminal(STDIN_FILENO, STDOUT_FILENO, mode.Active());
    console::Screen screen(terminal);
    console::RunMonitor(screen, platform::Clock::System());
    return 0;
}

// Quillon: shuts the machine down, powers it off or reboots it, at once or
// after a countdown ("/T:<seconds>"): in a window when a display is there,
// on the console otherwise. "/F" forces, "/O" powers off, "/R" reboots.
#include <iostream>
#include <string>
#include <vector>

#include "common/WinUtils.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "tools/quillon/ShutdownCountdown.h"
#include "tools/quillon/ShutdownOptions.h"

#ifdef ONDALINK_QUILLON_QT
#include <QApplication>

#include "gui/ProgramStart.h"
#include "tools/quillon/QuillonWindow.h"
#endif

int main(int argc, char** argv) {
    using namespace ondalink;
    using namespace ondalink::tools;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ShutdownOptions options = ParseShutdownOptions(args);
    const bool isWinNT = IsWinNT();
    if (!options.countdownWanted) {
        RunShutdown(options, isWinNT);
        return 0;
    }
#ifdef ONDALINK_QUILLON_QT
    if (platform::HasDesktop()) {
        // A stop signal ends the countdown without the shutdown: whoever
        // stops the program does not want the machine to go down.
        gui::ProgramStart start({.name = "System Shutdown", .stopSignals = true, .centered = false});
        if (!start.OpenApplication(argc, argv)) return gui::ProgramStart::kNoDesktopExitCode;
        FrmMain window(options.countdown, [&] { RunShutdown(options, isWinNT); });
        start.Run(window, {.stop = [&window] { window.Stop(); }}, [&window] {
            window.show();
            window.Start();
            return QApplication::exec();
        });
        return 0;
    }
#endif
    ShutdownCountdown countdown(options.countdown);
    RunConsoleCountdown(countdown, platform::Clock::System(), std::cout);
    RunShutdown(options, isWinNT);
    return 0;
}

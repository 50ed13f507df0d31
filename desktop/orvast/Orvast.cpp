// Orvast: shows one of the suite's text logs, read-only, and reloads,
// searches and prints it. Any number may run.
#include "common/RegUtils.h"
#include "desktop/orvast/OrvastCore.h"
#include "desktop/orvast/OrvastWindow.h"
#include "gui/ProgramStart.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    gui::ProgramStart start({.name = desktop::kOrvastApplicationTitle, .stopSignals = true});
    if (!start.OpenApplication(argc, argv)) return gui::ProgramStart::kNoDesktopExitCode;
    desktop::TFrmMain window(GetInstallPath(false));
    // No other program closes a viewer; a stop signal does, after the open
    // dialog (the choice of a log, find, print, about).
    return start.Run(window, {.stop = [&window] { window.close(); }});
}

// Orvast: shows one of the suite's text logs, read-only, and reloads,
// searches and prints it. Any number may run.
#include "common/RegUtils.h"
#include "desktop/orvast/FrmMain.h"
#include "desktop/orvast/OrvastCore.h"
#include "gui/ProgramStart.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    gui::ProgramStart start({.name = desktop::kOrvastApplicationTitle});
    if (!start.OpenApplication(argc, argv)) return gui::ProgramStart::kNoDesktopExitCode;
    desktop::TFrmMain window(GetInstallPath(false));
    return start.Run(window, {});
}

// bin/Teskal: the diagnostic host. "C<server>" and "P<port>" connect at once.
#include <QApplication>
#include <string>
#include <vector>

#include "common/RegUtils.h"
#include "diag/host/FrmTeskal.h"
#include "gui/ProgramStart.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    // SIGTERM closes the window as its Exit command does; during a connect
    // the window keeps the close for the tick after it.
    gui::ProgramStart start({.name = "Teskal Monitor",
                             .noDesktopText = "Teskal Monitor needs a desktop session.",
                             .errorBoxWithoutDesktop = true,
                             .stopSignals = true,
                             .centered = false});
    if (!start.OpenApplication(argc, argv)) return gui::ProgramStart::kNoDesktopExitCode;
    host::FrmTeskal window(GetInstallPath(false), GetLanguageFile(""), std::vector<std::string>(argv + 1, argv + argc),
                           platform::MachineRegistry());
    return start.Run(window, {.close = [&window] { window.close(); }}, [&window] {
        window.show();
        window.Start();
        return QApplication::exec();
    });
}

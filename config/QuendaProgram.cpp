#include "config/QuendaProgram.h"

#include <QApplication>
#include <string>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "config/FrmQuenda.h"
#include "config/QuendaCore.h"
#include "config/SystemServerControl.h"
#include "gui/ProgramStart.h"
#include "platform/FileRegistry.h"
#include "platform/Paths.h"

namespace ondalink::config {
int RunQuenda(int argc, char** argv) {
    gui::ProgramStart start({.name = "UPS Server Configuration",
                             .noDesktopText = "Quenda: no desktop session to show the window in.",
                             .instance = gui::ProgramOptions::Instance::MachineMutex,
                             .instanceObject = kQuendaMutex,
                             .windowClass = kQuendaWindowClass,
                             .stopSignals = true,
                             .centered = false});
    if (!start.OpenApplication(argc, argv)) return gui::ProgramStart::kNoDesktopExitCode;

    platform::FileRegistry machine(platform::RegistryDir());
    // A damaged hive is told as such and left as it is: no save may
    // replace what an administrator still needs to look at.
    const ServerHiveAccess access = CheckServerHive(machine);
    if (access.state != ServerHiveAccess::State::Usable) {
        ShowErrorMessage(HiveRefusalText(access, machine), false);
        return 1;
    }
    if (!start.ClaimInstance()) return 0;

    SystemServerControl server(GetInstallPath(false, machine));
    QuendaCore core({machine, server});
    switch (core.FormCreate()) {
        case QuendaCore::StartResult::InvalidSetup:
            ShowInvalidSetup();
            return 1;
        case QuendaCore::StartResult::ModelDatabase:
            ShowErrorMessage(core.Text(std::to_string(kErrModelDatabase), "ERRORS"), false);
            return 1;
        case QuendaCore::StartResult::Ready:
            break;
    }
    server.SetInstallPath(core.InstallPath());

    TFrmQuenda window(core, QCoreApplication::applicationFilePath().toStdString());
    // A close, by another program or by a stop signal, is the Cancel: it asks
    // nothing and keeps nothing of what was changed.
    return start.Run(window, {[&window] { window.BringToFront(); }, [&window] { window.reject(); }}, [&window] {
        if (!window.AskMainPassword()) return 0;
        window.show();
        window.exec();
        return 0;
    });
}

}  // namespace ondalink::config

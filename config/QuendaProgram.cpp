#include "config/QuendaProgram.h"

#include <QApplication>
#include <QMetaObject>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "config/FrmQuenda.h"
#include "config/QuendaCore.h"
#include "config/SystemServerControl.h"
#include "gui/DesktopApplication.h"
#include "platform/Desktop.h"
#include "platform/FileRegistry.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/WindowClass.h"

namespace ondalink::config {
int RunQuenda(int argc, char** argv) {
    if (!platform::HasDesktop()) {
        std::fputs("Quenda: no desktop session to show the window in.\n", stderr);
        return 1;
    }
    gui::DesktopApplication app(argc, argv, "UPS Server Configuration");

    platform::FileRegistry machine(platform::RegistryDir());
    // A damaged hive is told as such and left as it is: no save may
    // replace what an administrator still needs to look at.
    const ServerHiveAccess access = CheckServerHive(machine);
    if (access.state != ServerHiveAccess::State::Usable) {
        ShowErrorMessage(HiveRefusalText(access, machine), false);
        return 1;
    }
    platform::NamedMutex instance;
    if (!CheckSingleInstance(instance, kQuendaMutex, "")) {
        ActivatePreviousInstance(kQuendaWindowClass);
        return 0;
    }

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
    std::unique_ptr<platform::WindowClassOwner> windowClass;
    if (auto dir = platform::PrepareObjectDir(platform::ScopeOfObject(kQuendaWindowClass))) {
        windowClass =
            platform::WindowClassOwner::Create(*dir, kQuendaWindowClass, [&window](platform::WindowCommand c) {
                QMetaObject::invokeMethod(
                    &window,
                    [&window, c] {
                        if (c == platform::WindowCommand::Activate) {
                            window.BringToFront();
                        } else {
                            window.reject();
                        }
                    },
                    Qt::QueuedConnection);
            });
    }
    if (!window.AskMainPassword()) return 0;
    window.show();
    window.exec();
    // The window class goes before the window its handler posts to.
    windowClass.reset();
    return 0;
}

}  // namespace ondalink::config

// Fennwick: the remote-shutdown server as a tray program of the desktop
// session. It runs only with "/DEBUG" (the service Carrowby is the server of
// this platform); the window class TFrmFennwick's close command and SIGTERM
// stop it without asking.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/WinUtils.h"
#include "gui/CloseRequests.h"
#include "gui/DesktopApplication.h"
#include "platform/Desktop.h"
#include "platform/NamedLock.h"
#include "platform/StopSignals.h"
#include "rs/core/RsActions.h"
#include "rs/fennwick/FrmFennwick.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    platform::UniqueFd stopFd = platform::BlockStopSignals(true);
    const std::vector<std::string> parameters(argv + 1, argv + argc);
    std::optional<gui::DesktopApplication> app;
    if (platform::HasDesktop()) app.emplace(argc, argv, "RS Server");

    platform::NamedMutex instance;
    if (!CheckSingleInstance(instance, rs::kRsServerMutex, rs::kRsAlreadyRunning)) return 1;
    if ((rs::IsDebugSwitch(parameters) || !IsWinNT()) && !app) {
        fmt::print(stderr, "Fennwick: no desktop session to show the tray icon in.\n");
        return 1;
    }
    rs::RsSystemActions actions(IsVistaOrLater());
    rs::RsServerConfig config;
    config.actions = &actions;
    config.isNt = IsWinNT();
    config.isVista = IsVistaOrLater();
    rs::TFennwick fennwick(config);
    if (!fennwick.FormCreate(parameters)) return 1;

    rs::TFrmFennwick window(fennwick);
    gui::CloseRequests requests(window, [&window] { window.CloseWithoutAsking(); });
    requests.WatchStopSignals(stopFd.Get());
    if (std::string error; !requests.OwnWindowClass(rs::kFennwickWindowClass, &error)) {
        fmt::print(stderr, "Fennwick: window class {}: {}\n", rs::kFennwickWindowClass, error);
    }
    return app->Exec();
}

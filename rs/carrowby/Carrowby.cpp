// Carrowby: the remote-shutdown server as a daemon of the service manager.
// It reports readiness once it listens; SIGTERM (or SIGINT) stops it.
#include "common/WinUtils.h"
#include "platform/ServiceNotify.h"
#include "platform/StopSignals.h"
#include "platform/UniqueFd.h"
#include "rs/carrowby/CarrowbyStart.h"
#include "rs/core/RsActions.h"

int main() {
    using namespace ondalink;
    platform::UniqueFd stopFd = platform::BlockStopSignals();
    if (!stopFd) {
        return 1;
    }

    const bool vista = IsVistaOrLater();
    rs::RsSystemActions actions(vista);
    rs::RsServerConfig config;
    config.actions = &actions;
    config.isNt = IsWinNT();
    config.isVista = vista;
    rs::TQorRsSrv service(config);
    if (!service.ServiceStart()) {
        return 1;
    }
    platform::NotifyServiceReady();
    service.ServiceExecute(stopFd.Get());
    service.ServiceStop();
    return 0;
}

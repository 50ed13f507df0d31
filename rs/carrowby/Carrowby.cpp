// Carrowby: the remote-shutdown server as a daemon of the service manager.
// It reports readiness once it listens; SIGTERM (or SIGINT) stops it.
#include <signal.h>
#include <sys/signalfd.h>

#include "common/WinUtils.h"
#include "platform/ServiceNotify.h"
#include "platform/UniqueFd.h"
#include "rs/carrowby/CarrowbyStart.h"
#include "rs/core/RsActions.h"

int main() {
    using namespace ondalink;
    // Blocked before any thread exists, so every thread inherits the mask
    // and the stop signals arrive only through the signalfd.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    platform::UniqueFd stopFd(signalfd(-1, &stopSignals, SFD_CLOEXEC));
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

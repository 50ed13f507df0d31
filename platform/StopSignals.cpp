#include "platform/StopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>

namespace ondalink::platform {

UniqueFd BlockStopSignals(bool nonBlocking) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return UniqueFd(signalfd(-1, &stopSignals, SFD_CLOEXEC | (nonBlocking ? SFD_NONBLOCK : 0)));
}

}  // namespace ondalink::platform

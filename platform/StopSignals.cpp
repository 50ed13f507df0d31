/*
 * Turns SIGTERM and SIGINT into readable data: once blocked they stay pending, and the signalfd
 * hands them out to whoever polls and reads it.
 */
#include "platform/StopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace ondalink::platform {

UniqueFd BlockStopSignals(bool nonBlocking) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return UniqueFd(signalfd(-1, &stopSignals, SFD_CLOEXEC | (nonBlocking ? SFD_NONBLOCK : 0)));
}

bool TakeStopSignals(int signalFd) {
    signalfd_siginfo info;
    // The loop ends when a read fails for lack of signals, so a blocking descriptor would hang
    // here.
    bool got = false;
    while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) got = true;
    return got;
}

void IgnoreBrokenPipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace ondalink::platform

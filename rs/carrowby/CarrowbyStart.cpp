/*
 * Ties the server's life to a single-instance mutex and drives its main timer from a loop that
 * ends when the stop descriptor becomes readable or the wait fails.
 */
#include "rs/carrowby/CarrowbyStart.h"

#include "common/WinUtils.h"
#include "platform/SocketWait.h"

namespace ondalink::rs {

TQorRsSrv::TQorRsSrv(RsServerConfig config) : server_(std::make_unique<RsServer>(std::move(config))) {}

bool TQorRsSrv::ServiceStart() {
    // The server starts only if the instance check passed.
    started_ = CheckSingleInstance(mutex_, kRsServerMutex, kRsAlreadyRunning) && server_->StartRsServer();
    return started_;
}

void TQorRsSrv::ServiceExecute(int stopFd) {
    platform::Clock& clock = platform::Clock::System();
    while (started_) {
        int timeoutMs = -1;
        if (auto deadline = server_->MainTimerDeadline()) {
            int64_t left = *deadline - clock.MonotonicMs();
            // An overdue timer gives 0; one 90 s away gives 60000, and the next pass computes the
            // rest.
            timeoutMs = left <= 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left);
        }
        const platform::FdWait r = platform::WaitReadable(stopFd, timeoutMs);
        if (r == platform::FdWait::Failed || r == platform::FdWait::Ready) {
            return;
        }
        server_->PollMainTimer();
    }
}

void TQorRsSrv::ServiceStop() {
    // Stopped before the mutex is released, so another instance cannot pass the check earlier.
    server_->StopRsServer();
    mutex_.Release();
    started_ = false;
}

}  // namespace ondalink::rs

#include "rs/carrowby/CarrowbyStart.h"

#include <poll.h>

#include <cerrno>

#include "common/WinUtils.h"

namespace ondalink::rs {

TQorRsSrv::TQorRsSrv(RsServerConfig config) : server_(std::make_unique<RsServer>(std::move(config))) {}

bool TQorRsSrv::ServiceStart() {
    started_ = CheckSingleInstance(mutex_, kRsServerMutex, kRsAlreadyRunning) && server_->StartRsServer();
    return started_;
}

void TQorRsSrv::ServiceExecute(int stopFd) {
    platform::Clock& clock = platform::Clock::System();
    while (started_) {
        int timeoutMs = -1;
        if (auto deadline = server_->MainTimerDeadline()) {
            int64_t left = *deadline - clock.MonotonicMs();
            timeoutMs = left <= 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left);
        }
        pollfd p{stopFd, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno != EINTR) {
            return;
        }
        if (r > 0) {
            return;
        }
        server_->PollMainTimer();
    }
}

void TQorRsSrv::ServiceStop() {
    server_->StopRsServer();
    mutex_.Release();
    started_ = false;
}

}  // namespace ondalink::rs

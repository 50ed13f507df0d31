#include "server/actions/RsCommandWorker.h"

namespace ondalink::server {

RsCommandWorker::~RsCommandWorker() {
    Stop();
}

void RsCommandWorker::SendRsCommand(const std::string& address, const std::string& port,
                                    const std::optional<std::string>& text, int command) {
    RsCommandJob job = MakeRsCommandJob(host_, address, port, text, command);
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (!thread_.Running()) {
        thread_ = platform::WorkerThread([this](std::stop_token) { Run(); });
    }
    wake_.notify_one();
}

void RsCommandWorker::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.Join();
}

size_t RsCommandWorker::Pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void RsCommandWorker::Run() {
    for (;;) {
        RsCommandJob job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // The stop still sends what was asked for before it (the
            // server's stop event among them).
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        host_.WriteLogLine(RunRsExchange(job));
    }
}

}  // namespace ondalink::server

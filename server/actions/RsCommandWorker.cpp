#include "server/actions/RsCommandWorker.h"

#include <algorithm>

#include "common/GlobalUtils.h"

namespace ondalink::server {

RsCommandWorker::RsCommandWorker(EventActionHost& host, std::size_t threads, std::size_t capacity)
    : host_(host), maxThreads_(std::max<std::size_t>(threads, 1)), queue_(capacity) {}

RsCommandWorker::~RsCommandWorker() {
    Stop();
}

RsTicket RsCommandWorker::SendRsCommand(const std::string& address, const std::string& port,
                                        const std::optional<std::string>& text, int command) {
    RsCommandJob job = MakeRsCommandJob(host_, address, port, text, command);
    const std::string languagePath = job.LanguagePath;
    RsTicket ticket;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return kNoRsTicket;
        ticket = queue_.Add(std::move(job));
        if (ticket != kNoRsTicket && threads_.size() < std::min(maxThreads_, queue_.ActiveTargets())) {
            threads_.emplace_back([this](std::stop_token) { Run(); });
        }
    }
    if (ticket == kNoRsTicket) {
        // The caller holds the server lock: the log is written directly.
        host_.Log().AppendLogLine("RS - " +
                                  ExpandText(ReadLangText(languagePath, "LOGS", "RsCommandDropped"), address));
        return kNoRsTicket;
    }
    wake_.notify_all();
    return ticket;
}

void RsCommandWorker::AfterCommands(const std::vector<RsTicket>& tickets, std::function<void()> then) {
    std::function<void()> now;
    {
        std::lock_guard lock(mutex_);
        now = queue_.After(tickets, std::move(then));
    }
    if (now) now();
}

std::vector<RsTicket> RsCommandWorker::Outstanding(const std::vector<RsTicket>& tickets) const {
    std::lock_guard lock(mutex_);
    return queue_.Outstanding(tickets);
}

void RsCommandWorker::Stop() {
    std::vector<platform::WorkerThread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The workers end once nothing waits; a command queued behind one under
    // way to its target is taken when that one ends.
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (platform::WorkerThread& thread : threads) thread.Join();
}

std::size_t RsCommandWorker::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.Waiting();
}

std::size_t RsCommandWorker::Threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void RsCommandWorker::RunSafely(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception&) {
        // What waited for the commands failed on its own; the worker goes on.
    }
}

void RsCommandWorker::Run() {
    for (;;) {
        std::optional<RsCommandQueue::Taken> taken;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] {
                taken = queue_.Take();
                // The stop still sends what was asked for before it (the
                // server's stop event among them).
                return taken.has_value() || (stopping_ && queue_.Waiting() == 0);
            });
            if (!taken) return;
        }
        host_.WriteLogLine(RunRsExchange(taken->job));
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            due = queue_.Finish(taken->ticket);
        }
        // The target is free again: a command waiting for it may start.
        wake_.notify_all();
        for (const std::function<void()>& action : due) RunSafely(action);
    }
}

}  // namespace ondalink::server

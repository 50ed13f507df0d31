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
    std::vector<std::string> dropped;
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return kNoRsTicket;
        ticket = queue_.Add(std::move(job));
        if (ticket != kNoRsTicket && threads_.size() < std::min(maxThreads_, queue_.ActiveTargets())) {
            int error = 0;
            platform::WorkerThread thread =
                platform::WorkerThread::TryStart([this](std::stop_token) { Run(); }, {}, &error);
            if (thread.Running()) {
                threads_.push_back(std::move(thread));
            } else if (threads_.empty()) {
                // No worker will ever take what waits: it is dropped now, so
                // that what waits for it (the local shutdown) is not held.
                while (std::optional<RsCommandQueue::Taken> taken = queue_.Take()) {
                    dropped.push_back(taken->job.Address);
                    for (std::function<void()>& action : queue_.Finish(taken->ticket)) due.push_back(std::move(action));
                }
                ticket = kNoRsTicket;
            }
        }
    }
    // The caller holds the server lock: the log is written directly.
    if (ticket == kNoRsTicket && dropped.empty()) {
        host_.Log().AppendLogLine("RS - " +
                                  ExpandText(ReadLangText(languagePath, "LOGS", "RsCommandDropped"), address));
    }
    for (const std::string& target : dropped) {
        host_.Log().AppendLogLine("RS - " +
                                  ExpandText(ReadLangText(languagePath, "LOGS", "RsCommandNoThread"), target));
    }
    for (const std::function<void()>& action : due) RunSafely(action);
    if (ticket == kNoRsTicket) return kNoRsTicket;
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

#pragma once

// The remote-shutdown commands of the event actions, sent by a small pool
// of worker threads of their own. An action only queues its command and
// returns: a remote server that is slow, silent or away costs its own
// commands their time-outs and never holds up the server, which asks with
// its lock held, nor the commands to other targets. Commands to one target
// go out in the order they were asked for (RsCommandQueue). The workers
// take the server lock only to write each exchange's log line and to run
// what waited for the commands (the local shutdown after them).

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/WorkerThread.h"
#include "server/actions/RsClient.h"
#include "server/actions/RsCommandQueue.h"
#include "server/core/EventActionRunner.h"

namespace ondalink::server {

// Exchanges that run at once, at most (one per target).
inline constexpr std::size_t kRsWorkerThreads = 8;
// Commands that may wait for a worker; more are dropped and logged. The
// server's own events feed the queue, a few commands each.
inline constexpr std::size_t kRsQueueCapacity = 256;

class RsCommandWorker final : public RsCommandSender {
public:
    // host outlives the worker; its settings are read when a command is
    // queued, its log written through WriteLogLine.
    explicit RsCommandWorker(EventActionHost& host, std::size_t threads = kRsWorkerThreads,
                             std::size_t capacity = kRsQueueCapacity);
    // Stop.
    ~RsCommandWorker() override;
    RsCommandWorker(const RsCommandWorker&) = delete;
    RsCommandWorker& operator=(const RsCommandWorker&) = delete;

    // Queues the command (the caller holds the server lock) and returns its
    // ticket at once; a worker starts when the command's target has none
    // and the pool is not full. Commands asked for after Stop are dropped,
    // and so is a command when the queue is full: the latter is logged
    // ("RS - " and LOGS/"RsCommandDropped" with the address). When no worker
    // runs and none can start (the system refuses the thread), every
    // command waiting is dropped and logged (LOGS/"RsCommandNoThread"), and
    // what waited for them runs at once.
    RsTicket SendRsCommand(const std::string& address, const std::string& port, const std::optional<std::string>& text,
                           int command) override;
    // then runs in the worker that ends the last of tickets (after its log
    // line), or at once when none is outstanding.
    void AfterCommands(const std::vector<RsTicket>& tickets, std::function<void()> then) override;
    std::vector<RsTicket> Outstanding(const std::vector<RsTicket>& tickets) const override;

    // Takes no more commands, lets the workers send those already queued
    // (each exchange bounded by its time-outs, what waited for them run)
    // and joins them. Call it without the server lock: the workers need
    // that lock for their log lines.
    void Stop();

    // Commands queued and not yet taken by a worker.
    std::size_t Pending() const;
    // Worker threads started so far.
    std::size_t Threads() const;

private:
    void Run();
    static void RunSafely(const std::function<void()>& action);

    EventActionHost& host_;
    const std::size_t maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    RsCommandQueue queue_;
    bool stopping_ = false;
    std::vector<platform::WorkerThread> threads_;
};

}  // namespace ondalink::server

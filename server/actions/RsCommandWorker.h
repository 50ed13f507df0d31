#pragma once

// The remote-shutdown commands of the event actions, sent in the order they
// were asked for by one worker thread of their own. An action only queues
// its command and returns: a remote server that is slow, silent or away
// costs the worker its time-outs and never holds up the server, which asks
// with its lock held. The worker takes the server lock only to write each
// exchange's log line.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/WorkerThread.h"
#include "server/actions/RsClient.h"
#include "server/core/EventActionRunner.h"

namespace ondalink::server {

class RsCommandWorker final : public RsCommandSender {
public:
    // host outlives the worker; its settings are read when a command is
    // queued, its log written through WriteLogLine.
    explicit RsCommandWorker(EventActionHost& host) : host_(host) {}
    // Stop.
    ~RsCommandWorker() override;
    RsCommandWorker(const RsCommandWorker&) = delete;
    RsCommandWorker& operator=(const RsCommandWorker&) = delete;

    // Queues the command (the caller holds the server lock) and returns at
    // once; the worker starts with the first command. Commands asked for
    // after Stop are dropped.
    void SendRsCommand(const std::string& address, const std::string& port, const std::optional<std::string>& text,
                       int command) override;

    // Takes no more commands, lets the worker send those already queued
    // (each exchange bounded by its time-outs) and joins it. Call it without
    // the server lock: the worker needs that lock for its log lines.
    void Stop();

    // Commands queued and not yet taken by the worker.
    size_t Pending() const;

private:
    void Run();

    EventActionHost& host_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<RsCommandJob> jobs_;
    bool stopping_ = false;
    platform::WorkerThread thread_;
};

}  // namespace ondalink::server

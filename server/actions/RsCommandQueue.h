#pragma once

// The bookkeeping of the remote-shutdown commands waiting to go out, apart
// from the threads and sockets that send them (RsCommandWorker): which
// command may start next, and which waits for the end of which commands.
//
// Commands to one target (address and port) go out one after the other in
// the order they were asked for; commands to different targets go at once,
// so a target that is away costs its own commands their time-outs and no
// one else's. Not thread-safe: the worker guards it with its mutex.

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/actions/RsClient.h"

namespace ondalink::server {

class RsCommandQueue {
public:
    // capacity: the commands that may wait (not yet under way) at once.
    explicit RsCommandQueue(std::size_t capacity) : capacity_(capacity) {}

    // The target of a command: the port text and the address, whose case
    // does not matter (host names).
    static std::string TargetOf(const RsCommandJob& job);

    // Adds job behind the others; its ticket, or kNoRsTicket when capacity
    // commands are waiting already (the job is dropped).
    RsTicket Add(RsCommandJob job);

    struct Taken {
        RsTicket ticket = kNoRsTicket;
        RsCommandJob job;
    };
    // The oldest waiting command whose target has none under way; it is then
    // under way until Finish. Nothing when no such command waits.
    std::optional<Taken> Take();

    // The exchange of ticket has ended (sent or failed). Returns the actions
    // given to After that now wait for nothing more, for the caller to run
    // (outside its locks).
    std::vector<std::function<void()>> Finish(RsTicket ticket);

    // then waits until every command of tickets has ended. Returns then
    // itself when none of them is waiting or under way (the caller runs it
    // at once); otherwise keeps it and returns an empty function.
    std::function<void()> After(const std::vector<RsTicket>& tickets, std::function<void()> then);

    // The tickets of commands still waiting or under way.
    std::vector<RsTicket> Outstanding(const std::vector<RsTicket>& tickets) const;
    bool Outstanding(RsTicket ticket) const;

    std::size_t Waiting() const { return waiting_.size(); }
    std::size_t UnderWay() const { return underWay_.size(); }
    // Targets with a command waiting or under way: how many exchanges could
    // run at once.
    std::size_t ActiveTargets() const;
    // Actions kept by After that still wait.
    std::size_t PendingAfters() const { return afters_.size(); }

private:
    struct Entry {
        RsTicket ticket;
        std::string target;
        RsCommandJob job;
    };
    struct AfterEntry {
        std::set<RsTicket> tickets;
        std::function<void()> then;
    };

    std::size_t capacity_;
    RsTicket next_ = 1;
    std::deque<Entry> waiting_;
    std::map<RsTicket, std::string> underWay_;  // ticket -> target
    std::set<std::string> busyTargets_;
    std::list<AfterEntry> afters_;
};

}  // namespace ondalink::server

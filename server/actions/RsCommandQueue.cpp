/*
 * Decides which command may start next and when the actions waiting for commands come due. Take
 * moves a command from waiting_ to underWay_ and marks its target busy; Finish undoes both and
 * strikes the ticket from the waiting actions. Each taken command therefore needs its Finish, or
 * its target stays blocked and those actions never run.
 */
#include "server/actions/RsCommandQueue.h"

#include <algorithm>

namespace ondalink::server {

std::string RsCommandQueue::TargetOf(const RsCommandJob& job) {
    std::string target = job.Port + "|";
    // Folds ASCII letters only: port 4000 and address Host-A give "4000|host-a".
    for (char c : job.Address) target += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return target;
}

RsTicket RsCommandQueue::Add(RsCommandJob job) {
    if (waiting_.size() >= capacity_) return kNoRsTicket;
    const RsTicket ticket = next_++;
    // Worked out before the next line moves the job away.
    std::string target = TargetOf(job);
    waiting_.push_back({ticket, std::move(target), std::move(job)});
    return ticket;
}

std::optional<RsCommandQueue::Taken> RsCommandQueue::Take() {
    // With A under way and A, B waiting in that order, B is taken and A keeps its place.
    auto it = std::find_if(waiting_.begin(), waiting_.end(),
                           [&](const Entry& entry) { return busyTargets_.count(entry.target) == 0; });
    if (it == waiting_.end()) return std::nullopt;
    Taken taken{it->ticket, std::move(it->job)};
    busyTargets_.insert(it->target);
    // The target is moved only here, after busyTargets_ took its copy.
    underWay_.emplace(it->ticket, std::move(it->target));
    waiting_.erase(it);
    return taken;
}

std::vector<std::function<void()>> RsCommandQueue::Finish(RsTicket ticket) {
    std::vector<std::function<void()>> due;
    auto it = underWay_.find(ticket);
    // An unknown or already finished ticket changes nothing.
    if (it == underWay_.end()) return due;
    busyTargets_.erase(it->second);
    underWay_.erase(it);
    for (auto after = afters_.begin(); after != afters_.end();) {
        after->tickets.erase(ticket);
        if (after->tickets.empty()) {
            due.push_back(std::move(after->then));
            after = afters_.erase(after);
        } else {
            ++after;
        }
    }
    return due;
}

std::function<void()> RsCommandQueue::After(const std::vector<RsTicket>& tickets, std::function<void()> then) {
    std::set<RsTicket> outstanding;
    for (RsTicket ticket : tickets) {
        // Ended tickets are left out because no Finish would ever strike them.
        if (Outstanding(ticket)) outstanding.insert(ticket);
    }
    if (outstanding.empty()) return then;
    afters_.push_back({std::move(outstanding), std::move(then)});
    return {};
}

bool RsCommandQueue::Outstanding(RsTicket ticket) const {
    if (ticket == kNoRsTicket) return false;
    if (underWay_.count(ticket) != 0) return true;
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Entry& entry) { return entry.ticket == ticket; });
}

std::vector<RsTicket> RsCommandQueue::Outstanding(const std::vector<RsTicket>& tickets) const {
    std::vector<RsTicket> result;
    for (RsTicket ticket : tickets) {
        if (Outstanding(ticket)) result.push_back(ticket);
    }
    return result;
}

std::size_t RsCommandQueue::ActiveTargets() const {
    // The set counts a target once, however many commands it has.
    std::set<std::string> targets = busyTargets_;
    for (const Entry& entry : waiting_) targets.insert(entry.target);
    return targets.size();
}

}  // namespace ondalink::server

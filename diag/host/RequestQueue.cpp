/*
 * Lines wait in one deque, and Service moves the first one into inFlight_ when nothing else is
 * awaiting a reply. ahead_ splits the deque at the place the line in flight would return to, so
 * code that inserts or removes lines during a wait has to keep it in step. A wait ends through
 * ReplyArrived, Expire or Clear, and each of them resets ahead_.
 */
#include "diag/host/RequestQueue.h"

#include "common/GlobalUtils.h"
#include "common/protocol/DiagCodes.h"

namespace ondalink::host {

using namespace ondalink::protocol;

int64_t RequestQueue::ReplyTimeoutMs(int code) {
    if (code == MsgModularBatteryTest) return 40000;
    if (code == MsgBatteryTest) return 20000;
    return 10000;
}

std::deque<std::string>::iterator RequestQueue::FindWaiting(int code) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (GetMessageCode(*it) == code) return it;
    }
    return waiting_.end();
}

std::deque<std::string>::iterator RequestQueue::Erase(std::deque<std::string>::iterator it) {
    // With ahead_ at 2, removing position 1 lowers it to 1, while removing position 2 leaves it
    // alone.
    if (static_cast<std::size_t>(it - waiting_.begin()) < ahead_) --ahead_;
    return waiting_.erase(it);
}

void RequestQueue::EndWait() {
    inFlight_.reset();
    ahead_ = 0;
}

bool RequestQueue::Queue(const std::string& line, bool urgent) {
    const int code = GetMessageCode(line);
    if (code == 0) return false;
    auto it = FindWaiting(code);
    if (it != waiting_.end()) {
        *it = line;
        if (urgent && it != waiting_.begin()) {
            // Only a line from behind the split enlarges the front part: [A, B, C] with ahead_ 1
            // and C made urgent becomes [C, A, B] with ahead_ 2.
            const bool wasBehind = static_cast<std::size_t>(it - waiting_.begin()) >= ahead_;
            std::string moved = std::move(*it);
            waiting_.erase(it);
            waiting_.push_front(std::move(moved));
            if (inFlight_ && wasBehind) ++ahead_;
        }
        return true;
    }
    if (urgent) {
        waiting_.push_front(line);
        if (inFlight_) ++ahead_;
    } else {
        waiting_.push_back(line);
    }
    return true;
}

bool RequestQueue::Withdraw(const std::string& line) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (*it == line) {
            Erase(it);
            return true;
        }
    }
    return false;
}

void RequestQueue::ReplyArrived(int code) {
    // With nothing in flight, a reply leaves the waiting lines untouched.
    if (code == 0 || !inFlight_) return;
    if (code == MsgUnknownRequest || code == inFlight_->code) EndWait();
    if (code < MsgScheduleUpload) {
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            it = GetMessageCode(*it) == code ? Erase(it) : it + 1;
        }
    }
}

void RequestQueue::Expire() {
    InFlight expired = std::move(*inFlight_);
    // Computed anew at each use, because erasing from a deque invalidates iterators.
    const auto place = [this] { return waiting_.begin() + static_cast<std::ptrdiff_t>(ahead_); };
    auto newer = FindWaiting(expired.code);
    if (newer != waiting_.end()) {
        // A newer line of the same code supersedes the unanswered one and
        // takes its place, unless it was queued urgently in front of it.
        if (static_cast<std::size_t>(newer - waiting_.begin()) >= ahead_) {
            std::string moved = std::move(*newer);
            waiting_.erase(newer);
            waiting_.insert(place(), std::move(moved));
        }
    } else if (expired.code != MsgBatteryTest) {
        waiting_.insert(place(), std::move(expired.line));
    }
    // Has to come last, as place() still reads ahead_.
    EndWait();
}

void RequestQueue::Service(int64_t nowMs, const Sender& send) {
    // The comparison is strict: a line sent at 1000 with a 10000 ms time-out expires at 11001.
    if (inFlight_ && nowMs - inFlight_->sentAt > inFlight_->timeout) {
        Expire();
        return;  // the first line is sent at the next tick
    }
    if (inFlight_ || waiting_.empty()) return;
    std::string head = std::move(waiting_.front());
    waiting_.pop_front();
    const int code = GetMessageCode(head);
    if (!send(head)) return;
    inFlight_ = InFlight{std::move(head), code, nowMs, ReplyTimeoutMs(code)};
}

void RequestQueue::Clear() {
    waiting_.clear();
    EndWait();
}

}  // namespace ondalink::host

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

bool RequestQueue::Queue(const std::string& line, bool urgent) {
    const int code = GetMessageCode(line);
    if (code == 0) return false;
    auto it = FindWaiting(code);
    if (it != waiting_.end()) {
        *it = line;
        if (urgent && it != waiting_.begin()) {
            std::string moved = std::move(*it);
            waiting_.erase(it);
            waiting_.push_front(std::move(moved));
        }
        return true;
    }
    if (urgent) {
        waiting_.push_front(line);
    } else {
        waiting_.push_back(line);
    }
    return true;
}

void RequestQueue::ReplyArrived(int code) {
    if (code == 0 || !inFlight_) return;
    if (code == MsgUnknownRequest || code == inFlight_->code) inFlight_.reset();
    if (code < MsgScheduleUpload) {
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            it = GetMessageCode(*it) == code ? waiting_.erase(it) : it + 1;
        }
    }
}

void RequestQueue::Service(int64_t nowMs, const Sender& send) {
    if (inFlight_ && nowMs - inFlight_->sentAt > inFlight_->timeout) {
        InFlight expired = std::move(*inFlight_);
        inFlight_.reset();
        auto newer = FindWaiting(expired.code);
        if (newer != waiting_.end()) {
            // A newer line of the same code supersedes the unanswered one.
            std::string moved = std::move(*newer);
            waiting_.erase(newer);
            waiting_.push_front(std::move(moved));
        } else if (expired.code != MsgBatteryTest) {
            waiting_.push_front(std::move(expired.line));
        }
        return;  // sent again at the next tick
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
    inFlight_.reset();
}

}  // namespace ondalink::host

#pragma once

// The host's request queue: at most one waiting line per message code,
// urgent lines first, and one line in flight that waits for its reply.
//
// The line in flight keeps its place at the head of the queue: urgent lines
// queued while it waits go in front of it, every other line behind it. When
// its wait ends without a reply, whatever stands first is sent at the next
// tick, so an urgent request (a file view, the poll) goes out at the latest
// one time-out after it was queued, and the unanswered line follows it.
//
// The line in flight is kept apart from the waiting lines: a line of the
// same code queued while it waits is queued as any other line instead of
// rewriting what was sent (at the time-out it takes the unanswered line's
// place), and a reply of another code can never remove it. Time-outs: 10 s
// per request, 20 s for the battery test (400), 40 s for the modular battery
// test (402). An unanswered request is sent again after its time-out, except
// the battery test, which is dropped then: running it twice would cost the
// battery a second discharge.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace ondalink::host {

class RequestQueue {
public:
    // Writes one request line; false when it could not be written.
    using Sender = std::function<bool(const std::string& line)>;

    // Queues line (a framed request). A line without a code is dropped; a
    // waiting line of the same code takes the new text (and moves to the
    // front when urgent); otherwise the line goes first when urgent, last
    // when not. False when the line was dropped.
    bool Queue(const std::string& line, bool urgent);

    // Takes back a waiting line of exactly this text (its asker gave up
    // waiting for it). A line already sent cannot be taken back. True when
    // a line was removed.
    bool Withdraw(const std::string& line);

    // The reply of code arrived (any received line with a code). Ends the
    // wait when code is the code in flight. A read reply (code below 203)
    // also removes the waiting lines of its code, which it answers as well;
    // a write or a test is never removed by somebody else's reply. The
    // refusal (502) ends the wait too and drops the request in flight.
    void ReplyArrived(int code);

    // One step of the 100 ms tick: a request whose time-out passed goes back
    // to its place, behind the urgent lines queued while it waited (or is
    // dropped, see above); with nothing in flight, the first waiting line is
    // sent. A line whose send fails is dropped, so a line the connection
    // cannot take never blocks the queue.
    void Service(int64_t nowMs, const Sender& send);

    // Empties the queue and forgets the request in flight.
    void Clear();

    bool AwaitingReply() const { return inFlight_.has_value(); }
    // The code in flight, 0 when none.
    int InFlightCode() const { return inFlight_ ? inFlight_->code : 0; }
    // The waiting lines, first to be sent first.
    const std::deque<std::string>& Waiting() const { return waiting_; }

    // Milliseconds a request of code waits for its reply.
    static int64_t ReplyTimeoutMs(int code);

private:
    struct InFlight {
        std::string line;
        int code = 0;
        int64_t sentAt = 0;
        int64_t timeout = 0;
    };
    std::deque<std::string>::iterator FindWaiting(int code);
    // Removes the waiting line at it; the next one.
    std::deque<std::string>::iterator Erase(std::deque<std::string>::iterator it);
    // The wait of the line in flight ended: nothing stands in front any more.
    void EndWait();
    void Expire();

    std::deque<std::string> waiting_;
    std::optional<InFlight> inFlight_;
    // The first waiting lines that were queued urgently while the line in
    // flight waits: they stand in front of it.
    std::size_t ahead_ = 0;
};

}  // namespace ondalink::host

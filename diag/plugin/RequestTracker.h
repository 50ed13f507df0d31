#pragma once

// One outstanding request per data window: a window asks again only after
// its reply came, the display was reset (a line 1 or 500), or the request
// was given up after the time-out.

#include <cstdint>

namespace ondalink::plugin {

// Milliseconds between two 32-bit tick counts, taken modulo 2^32 so that a
// wrap of the counter does not look like a jump back.
inline uint32_t TicksBetween(uint32_t earlier, uint32_t later) {
    return later - earlier;
}

class RequestTracker {
public:
    // True (and the request counts as sent at now) when none is outstanding;
    // false when one is, so the caller sends nothing.
    bool Begin(uint32_t now);
    // No request outstanding any more.
    void Clear() { pending_ = false; }
    bool Outstanding() const { return pending_; }
    uint32_t SentAt() const { return sentAt_; }
    // True when a request is outstanding and more than |timeoutMs| have passed
    // since it was sent.
    bool TimedOut(uint32_t now, int32_t timeoutMs) const;

private:
    // A flag of its own: a request sent when the tick counter reads 0 is
    // still outstanding.
    bool pending_ = false;
    uint32_t sentAt_ = 0;
};

}  // namespace ondalink::plugin

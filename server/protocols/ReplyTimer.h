#pragma once

#include <cstdint>
#include <optional>

namespace ondalink::server {

// The transaction manager's reply timer: a deadline on the monotonic clock
// instead of a thread or a window timer. Whoever holds the manager's lock may
// start or stop it (the main thread or a link reader); the owner's command
// tick checks Due() against the clock, so tests drive it with a fake clock.
// Not synchronised by itself.
class ReplyTimer {
public:
    // Arms the timer to fire intervalMs after nowMs (re-arming replaces the
    // previous deadline).
    void Start(int64_t nowMs, uint32_t intervalMs) { deadline_ = nowMs + int64_t{intervalMs}; }
    void Stop() { deadline_.reset(); }
    bool Running() const { return deadline_.has_value(); }
    // True when armed and the deadline has been reached.
    bool Due(int64_t nowMs) const { return deadline_ && nowMs >= *deadline_; }
    std::optional<int64_t> Deadline() const { return deadline_; }

private:
    std::optional<int64_t> deadline_;
};

}  // namespace ondalink::server

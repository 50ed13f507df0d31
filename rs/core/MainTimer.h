#pragma once

#include <cstdint>
#include <optional>

namespace ondalink::rs {

// The alive-check timer of the remote-shutdown server: a deadline on the
// monotonic clock rather than a thread, checked by the loop that runs the
// core (the service loop or the tray program's event loop), so tests drive
// it with a fake clock. Created disabled. Not synchronised: the thread that
// runs the core owns it.
class TMainTimer {
public:
    // Enables the timer to fire every intervalMs, counting from nowMs. An
    // interval of 0 or below never fires.
    void Enable(int64_t nowMs, int64_t intervalMs);
    void Disable() { deadline_.reset(); }
    bool Enabled() const { return deadline_.has_value(); }
    int64_t Interval() const { return intervalMs_; }
    // True when enabled and the deadline has been reached.
    bool Due(int64_t nowMs) const { return deadline_ && nowMs >= *deadline_; }
    // When the timer fires next; nothing while disabled.
    std::optional<int64_t> Deadline() const { return deadline_; }

private:
    int64_t intervalMs_ = 0;
    std::optional<int64_t> deadline_;
};

}  // namespace ondalink::rs

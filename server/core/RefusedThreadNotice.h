#pragma once

// When the connections closed because the system refused their threads
// are written to the server log: the first at once, then at most one line a
// minute, which counts those not written. Peers that open connections
// faster than threads can start must fill neither the log nor the server
// lock's turns. Not thread-safe: the owner guards it.

#include <cstdint>
#include <optional>

namespace ondalink::server {

class RefusedThreadNotice {
public:
    static constexpr int64_t kIntervalMs = 60000;

    // One more refusal at nowMs (a monotonic clock). When a line is due, the
    // refusals it reports (this one and those not written since the last
    // line); 0 when none is due.
    uint64_t Note(int64_t nowMs);

private:
    std::optional<int64_t> lastLineMs_;
    uint64_t unwritten_ = 0;
};

}  // namespace ondalink::server

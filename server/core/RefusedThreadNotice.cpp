/*
 * Tallies refusals between log lines: calls at 0, 10 and 60000 ms return 1, 0 and 2.
 */
#include "server/core/RefusedThreadNotice.h"

namespace ondalink::server {

uint64_t RefusedThreadNotice::Note(int64_t nowMs) {
    ++unwritten_;
    if (lastLineMs_ && nowMs - *lastLineMs_ < kIntervalMs) return 0;
    lastLineMs_ = nowMs;
    const uint64_t count = unwritten_;
    unwritten_ = 0;
    return count;
}

}  // namespace ondalink::server

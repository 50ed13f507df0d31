/*
 * Sets the next deadline: enabled at 1000 with interval 5000, it is 6000.
 */
#include "rs/core/MainTimer.h"

namespace ondalink::rs {

void TMainTimer::Enable(int64_t nowMs, int64_t intervalMs) {
    intervalMs_ = intervalMs;
    if (intervalMs > 0) {
        deadline_ = nowMs + intervalMs;
    } else {
        deadline_.reset();
    }
}

}  // namespace ondalink::rs

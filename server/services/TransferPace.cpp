#include "server/services/TransferPace.h"

#include <algorithm>

namespace ondalink::server {

int64_t SendStallAllowanceMs(int64_t sendTimeoutMs, bool transferLine, bool othersWait) {
    if (!transferLine || othersWait) return sendTimeoutMs;
    return std::max(sendTimeoutMs, kTransferStallAllowanceMs);
}

TransferPace::TransferPace(int64_t fileBytes, int64_t startMs)
    : startMs_(startMs),
      limitMs_(kTransferRateWindowMs + std::max<int64_t>(fileBytes, 0) * 1000 / kTransferMinBytesPerSecond),
      windowStartMs_(startMs) {}

bool TransferPace::Keep(int64_t sentBytes, int64_t nowMs, bool othersWait) {
    if (!othersWait) {
        windowStartMs_ = nowMs;
        windowStartBytes_ = sentBytes;
        return true;
    }
    if (nowMs - startMs_ > limitMs_) return false;
    const int64_t elapsedMs = nowMs - windowStartMs_;
    if (elapsedMs < kTransferRateWindowMs) return true;
    // The window may have run longer than its length (a line that waited):
    // the rate is asked over the time it really took.
    if ((sentBytes - windowStartBytes_) * 1000 < kTransferMinBytesPerSecond * elapsedMs) return false;
    windowStartMs_ = nowMs;
    windowStartBytes_ = sentBytes;
    return true;
}

}  // namespace ondalink::server

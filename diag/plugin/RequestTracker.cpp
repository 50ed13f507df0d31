/*
 * Begin stamps the one outstanding request and TimedOut measures from that stamp; giving the
 * request up still takes a Clear.
 */
#include "diag/plugin/RequestTracker.h"

#include <cstdlib>

namespace ondalink::plugin {

bool RequestTracker::Begin(uint32_t now) {
    if (pending_) return false;
    pending_ = true;
    sentAt_ = now;
    return true;
}

bool RequestTracker::TimedOut(uint32_t now, int32_t timeoutMs) const {
    if (!pending_) return false;
    const uint32_t limit = timeoutMs < 0 ? 0u - static_cast<uint32_t>(timeoutMs) : static_cast<uint32_t>(timeoutMs);
    // Sent at 4294967000, now 704: 1000 ms passed.
    return TicksBetween(sentAt_, now) > limit;
}

}  // namespace ondalink::plugin

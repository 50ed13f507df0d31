/*
 * Turns a stream of refusals into a few log lines, holding per address the time of its last line
 * and the refusals counted since. Refused first settles the calling address, then sweeps the
 * others, so the due count of a peer gone silent comes out on another peer's refusal. Flush hands
 * out what remains.
 */
#include "rs/core/RefusalThrottle.h"

#include <algorithm>

namespace ondalink::rs {

RefusalThrottle::RefusalThrottle(int64_t intervalMs, std::size_t maxAddresses)
    : intervalMs_(intervalMs), maxAddresses_(std::max<std::size_t>(maxAddresses, 1)) {}

std::vector<RefusalLine> RefusalThrottle::Refused(const std::string& address, int64_t nowMs) {
    std::vector<RefusalLine> lines;
    auto it = entries_.find(address);
    if (it == entries_.end()) {
        if (entries_.size() >= maxAddresses_) MakeRoom(lines);
        entries_.emplace(address, Entry{nowMs, 0});
        lines.push_back({address, 1});
    } else if (nowMs - it->second.lastLineMs >= intervalMs_) {
        // The current refusal counts too: with a 60000 ms interval, refusals at 0, 10000, 20000
        // and 60000 give lines of 1 and 3.
        lines.push_back({address, it->second.pending + 1});
        it->second = Entry{nowMs, 0};
    } else {
        ++it->second.pending;
    }
    SweepExcept(address, nowMs, lines);
    return lines;
}

void RefusalThrottle::SweepExcept(const std::string& address, int64_t nowMs, std::vector<RefusalLine>& lines) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& e = it->second;
        if (it->first == address || nowMs - e.lastLineMs < intervalMs_) {
            ++it;
        } else if (e.pending > 0) {
            // Its count is due: the address keeps its place so that its next
            // refusal waits for the interval again.
            lines.push_back({it->first, e.pending});
            e = Entry{nowMs, 0};
            ++it;
        } else {
            // Nothing is pending and the interval is over, so the next refusal is logged at once
            // with or without this entry.
            it = entries_.erase(it);
        }
    }
}

void RefusalThrottle::MakeRoom(std::vector<RefusalLine>& lines) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.lastLineMs < b.second.lastLineMs;
    });
    if (oldest == entries_.end()) return;
    // The pending count is handed out before the erase would lose it.
    if (oldest->second.pending > 0) lines.push_back({oldest->first, oldest->second.pending});
    entries_.erase(oldest);
}

std::vector<RefusalLine> RefusalThrottle::Flush() {
    std::vector<RefusalLine> lines;
    for (const auto& [address, e] : entries_) {
        if (e.pending > 0) lines.push_back({address, e.pending});
    }
    entries_.clear();
    return lines;
}

}  // namespace ondalink::rs

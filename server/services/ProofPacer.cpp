#include "server/services/ProofPacer.h"

#include <algorithm>

namespace ondalink::server {

int64_t ProofPacer::Book(const std::string& address) {
    const int64_t now = clock_.MonotonicMs();
    std::lock_guard lock(mutex_);
    // Slots already past are of no use to anyone.
    bookedSlots_.erase(bookedSlots_.begin(), bookedSlots_.lower_bound(now / kProofCheckSlotMs));
    Peer& peer = PeerOf(address, now);
    const int64_t earliest = std::max(now, peer.nextMs);
    const bool clean = peer.pauseMs == 0;
    // Checks run on the grid, so that no second holds more than 10 of them
    // however the bookings fall.
    int64_t slot = (earliest + kProofCheckSlotMs - 1) / kProofCheckSlotMs;
    while (bookedSlots_.contains(slot) || (!clean && slot % kProofCleanSlotEvery == 0)) ++slot;
    bookedSlots_.insert(slot);
    const int64_t at = slot * kProofCheckSlotMs;
    // The next booking of the address comes after this check's pause, as
    // if it were wrong: connections of one address that prove at once are
    // checked one after the other, not together before the first outcome.
    peer.nextMs = at + std::max(peer.pauseMs, kProofPauseFirstMs);
    peer.lastMs = at;
    return at;
}

void ProofPacer::Checked(const std::string& address, bool right) {
    const int64_t now = clock_.MonotonicMs();
    std::lock_guard lock(mutex_);
    Peer& peer = PeerOf(address, now);
    peer.lastMs = std::max(peer.lastMs, now);
    if (right) {
        // The pause ends: the next check waits only the spacing of any two.
        peer.pauseMs = 0;
        peer.nextMs = std::min(peer.nextMs, now + kProofPauseFirstMs);
        peer.proven = true;
        return;
    }
    peer.pauseMs = peer.pauseMs == 0 ? kProofPauseFirstMs : std::min(peer.pauseMs * 2, kProofPauseLongestMs);
    peer.nextMs = std::max(peer.nextMs, now + peer.pauseMs);
}

bool ProofPacer::Proven(const std::string& address) const {
    std::lock_guard lock(mutex_);
    auto it = peers_.find(address);
    return it != peers_.end() && it->second.proven && clock_.MonotonicMs() - it->second.lastMs < kProofForgetMs;
}

int64_t ProofPacer::PauseMs(const std::string& address) const {
    std::lock_guard lock(mutex_);
    auto it = peers_.find(address);
    return it == peers_.end() ? 0 : it->second.pauseMs;
}

std::size_t ProofPacer::Addresses() const {
    std::lock_guard lock(mutex_);
    return peers_.size();
}

ProofPacer::Peer& ProofPacer::PeerOf(const std::string& address, int64_t nowMs) {
    auto it = peers_.find(address);
    if (it != peers_.end()) return it->second;
    if (peers_.size() >= kProofAddressesKept) Forget(nowMs);
    if (peers_.size() >= kProofAddressesKept) {
        // Still full: the address quiet the longest makes room.
        auto quietest = std::min_element(peers_.begin(), peers_.end(), [](const auto& a, const auto& b) {
            return a.second.lastMs < b.second.lastMs;
        });
        peers_.erase(quietest);
    }
    return peers_[address];
}

void ProofPacer::Forget(int64_t nowMs) {
    std::erase_if(peers_, [&](const auto& entry) {
        return nowMs - entry.second.lastMs >= kProofForgetMs && entry.second.nextMs <= nowMs;
    });
}

}  // namespace ondalink::server

#include "server/services/ProofPacer.h"

#include <algorithm>
#include <cstdint>

namespace ondalink::server {

int64_t ProofPacer::Book(const std::string& address) {
    return *BookWithin(address, INT64_MAX / 2);
}

std::optional<int64_t> ProofPacer::BookWithin(const std::string& address, int64_t horizonMs) {
    const int64_t now = clock_.MonotonicMs();
    const int64_t latest = now + horizonMs;
    std::lock_guard lock(mutex_);
    // Slots a second and more in the past bind no check any more.
    bookedSlots_.erase(bookedSlots_.begin(), bookedSlots_.lower_bound(now / kProofCheckSlotMs - kSlotsPerSecond));
    Peer& peer = PeerOf(address, now);
    const int64_t earliest = std::max(now, peer.nextMs);
    // This machine's own clients (the console monitor, a local host) are not
    // put behind a crowd of guessers while they have guessed nothing wrong:
    // only local processes reach 127.0.0.1, and after a wrong proof its own
    // pause is pace enough: a guessing crowd must not keep the console
    // monitor of this machine waiting behind it.
    if (address == kThisMachinesAddress) {
        peer.nextMs = earliest + std::max(peer.pauseMs, kProofPauseFirstMs);
        peer.lastMs = earliest;
        return earliest;
    }
    if (earliest > latest) return std::nullopt;
    // Only a host that proved the password, and has guessed wrong nothing
    // since, takes the kept slots: no guesser can ever have them.
    const bool trusted = peer.proven && peer.pauseMs == 0;
    // One check a slot, and the checks of two slots a second apart a whole
    // second apart: no second then holds more than 10, however the
    // bookings fall, while a check with a free slot runs at once.
    int64_t at = earliest;
    for (int64_t slot = earliest / kProofCheckSlotMs;; ++slot) {
        if (slot * kProofCheckSlotMs > latest) return std::nullopt;
        if (bookedSlots_.contains(slot) || (!trusted && slot % kProofKeptSlotEvery == 0)) continue;
        at = std::max(earliest, slot * kProofCheckSlotMs);
        if (auto before = bookedSlots_.find(slot - kSlotsPerSecond); before != bookedSlots_.end()) {
            at = std::max(at, before->second + 1000);
        }
        if (at >= (slot + 1) * kProofCheckSlotMs || at > latest) continue;
        if (auto after = bookedSlots_.find(slot + kSlotsPerSecond);
            after != bookedSlots_.end() && at + 1000 > after->second) {
            continue;
        }
        bookedSlots_[slot] = at;
        break;
    }
    // The next booking of the address comes after this check's pause, as
    // if it were wrong: connections of one address that prove at once are
    // checked one after the other, not together before the first outcome.
    peer.nextMs = at + std::max(peer.pauseMs, kProofPauseFirstMs);
    peer.lastMs = at;
    return at;
}

void ProofPacer::Release(const std::string& address, int64_t atMs) {
    if (address == kThisMachinesAddress) return;  // it took no slot
    std::lock_guard lock(mutex_);
    if (auto it = bookedSlots_.find(atMs / kProofCheckSlotMs); it != bookedSlots_.end() && it->second == atMs) {
        bookedSlots_.erase(it);
    }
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

#pragma once

// When the password proofs of the diagnostic service are checked, across
// connections: a host that reconnects for every guess must not gain a fresh
// guess each time, and many hosts together must not gain more than a few.
//
// Each check is booked before it runs; the booking says when it may run.
// Per peer address: bookings are at least kProofPauseFirstMs apart, and
// after a wrong proof the address's next check waits a pause that starts
// at kProofPauseFirstMs and doubles with each further wrong proof up to
// kProofPauseLongestMs; a right proof ends the pause. In all: one check in
// each slot of kProofCheckSlotMs, at most 10 in any second, and one slot in
// ten is kept for addresses that proved the password (with no wrong proof
// since), so a guessing crowd cannot make a known client wait more than
// about a second for its turn; 127.0.0.1 takes no slot at all: only its own
// pause paces it.
//
// A turn further away than kProofTurnHorizonMs is not booked at all (the
// caller refuses the proof at once), so guessers cannot make the server hold
// their connections for minutes; a booking whose connection ends before its
// turn gives its slot back, so guessers that close at once take no turn
// from anyone. Neither applies to 127.0.0.1, which waits its own pause out.
//
// Decides only; the wait itself is the caller's (a connection's own thread,
// without the server lock). Thread-safe; on an injected clock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/Clock.h"

namespace ondalink::server {

inline constexpr int64_t kProofPauseFirstMs = 1000;
inline constexpr int64_t kProofPauseLongestMs = 60000;
// One check a slot: at most 10 a second from every address together.
inline constexpr int64_t kProofCheckSlotMs = 100;
inline constexpr int64_t kSlotsPerSecond = 1000 / kProofCheckSlotMs;
// Every tenth slot only for addresses that proved the password.
inline constexpr int64_t kProofKeptSlotEvery = 10;
// An address neither checked nor booked for this long is forgotten (its
// pause, and whether it proved the password).
inline constexpr int64_t kProofForgetMs = 24LL * 3600 * 1000;
// Checked outside the slots while it has no pause: see Book.
inline constexpr const char* kThisMachinesAddress = "127.0.0.1";
// Addresses remembered at most; past it the longest quiet ones go first.
inline constexpr std::size_t kProofAddressesKept = 4096;
// A proof whose turn is further away than this is refused, not waited for.
inline constexpr int64_t kProofTurnHorizonMs = 3000;

class ProofPacer {
public:
    // clock outlives the pacer.
    explicit ProofPacer(platform::Clock& clock) : clock_(clock) {}

    // Books the next check of a proof from address: the clock's monotonic
    // time at which it may run (now or later). A booking that is not used
    // (the connection ends while it waits) is spent all the same for its
    // address; Release gives its slot back to the others.
    int64_t Book(const std::string& address);
    // The same, but only when the turn comes within horizonMs from now;
    // nothing is booked otherwise. 127.0.0.1 is always booked.
    std::optional<int64_t> BookWithin(const std::string& address, int64_t horizonMs);
    // The check booked for address at atMs will not run (its connection
    // ended first): its slot is free for others. The address's own pace
    // stays as booked.
    void Release(const std::string& address, int64_t atMs);
    // Notes the outcome of a check of address that ran now.
    void Checked(const std::string& address, bool right);
    // True when address proved the password and has not been forgotten: it
    // may take the slots kept for proven clients.
    bool Proven(const std::string& address) const;
    // The pause now set for address after its wrong proofs; 0 for none.
    int64_t PauseMs(const std::string& address) const;
    // Addresses remembered now.
    std::size_t Addresses() const;

private:
    struct Peer {
        int64_t pauseMs = 0;  // 0: no wrong proof since the last right one
        int64_t nextMs = 0;   // no check of the address is booked before
        int64_t lastMs = 0;   // the last booking or check
        bool proven = false;
    };
    // Caller holds mutex_.
    Peer& PeerOf(const std::string& address, int64_t nowMs);
    void Forget(int64_t nowMs);

    platform::Clock& clock_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Peer> peers_;  // under mutex_
    // Under mutex_: the time of the check booked in each slot (the slot's
    // number is the time / kProofCheckSlotMs), from a second ago on.
    std::map<int64_t, int64_t> bookedSlots_;
};

}  // namespace ondalink::server

#pragma once

// The server's side of the monitor password exchange (the proof itself is
// the protocol's, common/protocol/PasswordProof.h): a fresh challenge per
// connection, the check of the proof, and the gate that keeps a connection
// from changing the UPS or the server while a monitor password is set and
// not proved, and from anywhere but this machine while none is set. Wrong
// proofs are paced per connection and, through a ProofPacer the connections
// share, per peer address and in all; a connection is closed after a few of
// them, so a password cannot be guessed at network speed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/services/ProofPacer.h"

namespace ondalink::platform {
class CryptoLibrary;
}

namespace ondalink::server {

// True when a monitor password is set (not blank after trimming).
bool MonitorPasswordSet(std::string_view password);

// True for a peer on this machine: a dotted address in 127.0.0.0/8, "::1",
// or an IPv4 loopback address mapped into IPv6.
bool IsLoopbackAddress(std::string_view address);

// After a wrong proof the next proof of the connection is checked no sooner
// than this.
inline constexpr int64_t kProofPauseMs = 1000;
// Wrong proofs after which the connection is closed.
inline constexpr int kMaxWrongProofs = 3;

// A fresh challenge: 32 lower-case hex digits of 16 random bytes from the
// system's random source. Throws std::runtime_error when no random bytes
// can be had (a challenge must never be guessable).
std::string NewPasswordChallenge();

// True when proof (hex digits of either case) is protocol::PasswordProof (challenge,
// password). The comparison takes the same time wherever the texts differ.
// False for an empty challenge, and when no proof can be computed (the
// connection then stays unproven).
bool PasswordProofMatches(std::string_view challenge, std::string_view password, std::string_view proof);
bool PasswordProofMatches(std::string_view challenge, std::string_view password, std::string_view proof,
                          platform::CryptoLibrary& crypto);

// The password state of one connection.
class PasswordGate {
public:
    // A gate with its own fresh challenge. With a pacer (which outlives the
    // gate), the checks of its proofs are booked with it under the peer's
    // address; without, they are paced by the gate alone.
    explicit PasswordGate(ProofPacer* pacer = nullptr, std::string peerAddress = {});
    // Field 11 of reply 100: the challenge when a password is set, else empty.
    std::string_view ChallengeField(std::string_view password) const;
    // Checks a proof at nowMs (monotonic); a match opens the gate for the
    // rest of the connection, a mismatch closes it again, counts as a wrong
    // proof and sets the time before which the next proof is not checked.
    // Without a password there is nothing to prove: true for a local peer,
    // false for any other, neither counted.
    bool Prove(std::string_view password, std::string_view proof, bool localPeer, int64_t nowMs);
    // How long the next proof must wait at nowMs by the gate's own pace; 0
    // when it may be checked.
    int64_t ProofWaitMs(int64_t nowMs) const { return nextProofMs_ > nowMs ? nextProofMs_ - nowMs : 0; }
    // Books the check of a proof that came at nowMs (the pacer's clock):
    // how long it must wait first, by the gate's own pace and by its
    // address's turn. Called once a proof, before Prove.
    int64_t BookProofCheck(int64_t nowMs);
    // The same, but nothing is booked, and nothing comes back, when the
    // check could not run within horizonMs (the pacer's 127.0.0.1 excepted,
    // which waits its own pause out).
    std::optional<int64_t> BookProofCheckWithin(int64_t nowMs, int64_t horizonMs);
    // The check booked last will not run: the connection ended before its
    // turn, so the turn is given back to the other addresses.
    void ReleaseProofCheck();
    // Wrong proofs on this connection so far.
    int WrongProofs() const { return wrongProofs_; }
    // True once kMaxWrongProofs were wrong: the connection is to be closed.
    bool Spent() const { return wrongProofs_ >= kMaxWrongProofs; }
    // True when the connection may send privileged requests: the password
    // was proved, or none is set and the peer is on this machine.
    bool Open(std::string_view password, bool localPeer) const {
        return proved_ || (!MonitorPasswordSet(password) && localPeer);
    }
    // True while the last proof checked was right.
    bool Proved() const { return proved_; }

private:
    ProofPacer* pacer_;
    std::string peerAddress_;
    std::string challenge_;
    bool proved_ = false;
    int wrongProofs_ = 0;
    int64_t nextProofMs_ = 0;
    std::optional<int64_t> bookedMs_;  // the pacer's time of the last booking
};

}  // namespace ondalink::server

/*
 * Runs the challenge and proof exchange of a connection and paces its checks. A gate draws its
 * challenge when built; the caller then books a check, waits the time returned and calls Prove,
 * which updates the gate and tells the shared pacer the result. A booking whose check will not run
 * is given back instead. The gate stores no password: callers pass it with each call.
 */
#include "server/services/DiagPassword.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/GlobalUtils.h"
#include "common/protocol/PasswordProof.h"
#include "platform/Crypto.h"

namespace ondalink::server {

bool MonitorPasswordSet(std::string_view password) {
    return !Trim(password).empty();
}

bool IsLoopbackAddress(std::string_view address) {
    if (address == "::1") return true;
    if (address.starts_with("::ffff:")) address.remove_prefix(7);
    // The first of four dotted numbers is 127; the rest are checked so that a
    // host name such as "127.example" is no loopback address.
    StringList parts;
    SplitStringByChar(address, '.', parts, true);
    if (parts.size() != 4 || parts[0] != "127") return false;
    for (const std::string& part : parts) {
        // Allowing only one to three digits also keeps std::stoi below from throwing on empty,
        // non-numeric or huge parts.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        if (std::stoi(part) > 255) return false;
    }
    return true;
}

std::string NewPasswordChallenge() {
    unsigned char bytes[16];
    if (!platform::FillRandomBytes(bytes)) {
        // The exception also leaves the PasswordGate constructor, so no gate exists without a
        // random challenge.
        throw std::runtime_error("no random bytes for the monitor password challenge");
    }
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex(sizeof bytes * 2, '0');
    for (size_t i = 0; i < sizeof bytes; ++i) {
        hex[2 * i] = kHexDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    return hex;
}

bool PasswordProofMatches(std::string_view challenge, std::string_view password, std::string_view proof) {
    return PasswordProofMatches(challenge, password, proof, platform::SystemCrypto());
}

bool PasswordProofMatches(std::string_view challenge, std::string_view password, std::string_view proof,
                          platform::CryptoLibrary& crypto) {
    if (challenge.empty()) return false;
    std::string expected = protocol::PasswordProof(challenge, password, crypto);
    // Without the empty check, an empty proof would match when no proof could be computed.
    if (expected.empty() || proof.size() != expected.size()) return false;
    std::string given(proof);
    for (char& c : given) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    bool match = platform::ConstantTimeEqual(given, expected);
    platform::WipeString(expected);
    return match;
}

PasswordGate::PasswordGate(ProofPacer* pacer, std::string peerAddress)
    : pacer_(pacer), peerAddress_(std::move(peerAddress)), challenge_(NewPasswordChallenge()) {}

int64_t PasswordGate::BookProofCheck(int64_t nowMs) {
    const int64_t own = ProofWaitMs(nowMs);
    if (!pacer_) return own;
    bookedMs_ = pacer_->Book(peerAddress_);
    // Booked for 5000 at time 4200 with an own pause of 300, the wait is max(300, 800) = 800. A
    // booked time already past gives a negative difference, and the own pause, never below 0,
    // wins.
    return std::max(own, *bookedMs_ - nowMs);
}

std::optional<int64_t> PasswordGate::BookProofCheckWithin(int64_t nowMs, int64_t horizonMs) {
    const int64_t own = ProofWaitMs(nowMs);
    if (!pacer_) return own;
    // The gate's own pause is within the address's (which is at least as
    // long after a wrong proof), so the pacer alone decides the refusal.
    bookedMs_ = pacer_->BookWithin(peerAddress_, std::max(horizonMs, own));
    // A refusal leaves bookedMs_ empty, so a later ReleaseProofCheck has nothing to give back.
    if (!bookedMs_) return std::nullopt;
    return std::max(own, *bookedMs_ - nowMs);
}

void PasswordGate::ReleaseProofCheck() {
    if (pacer_ && bookedMs_) pacer_->Release(peerAddress_, *bookedMs_);
    bookedMs_.reset();
}

std::string_view PasswordGate::ChallengeField(std::string_view password) const {
    // The view points into the gate's own string and must not outlive the gate.
    return MonitorPasswordSet(password) ? std::string_view(challenge_) : std::string_view();
}

// The waiting time is not checked here: the caller must have waited out what the booking returned.
bool PasswordGate::Prove(std::string_view password, std::string_view proof, bool localPeer, int64_t nowMs) {
    if (!MonitorPasswordSet(password)) return localPeer;
    proved_ = PasswordProofMatches(challenge_, password, proof);
    if (pacer_) pacer_->Checked(peerAddress_, proved_);
    if (!proved_) {
        ++wrongProofs_;
        // A wrong proof at 10000 sets 11000, so ProofWaitMs at 10400 returns 600.
        nextProofMs_ = nowMs + kProofPauseMs;
    }
    return proved_;
}

}  // namespace ondalink::server

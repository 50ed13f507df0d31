#pragma once

// The server's side of the monitor password exchange (the proof itself is
// the protocol's, common/protocol/PasswordProof.h): a fresh challenge per
// connection, the check of the proof, and the gate that keeps a connection
// from changing the UPS or the server while a monitor password is set and
// not proved.

#include <string>
#include <string_view>

namespace ondalink::platform {
class CryptoLibrary;
}

namespace ondalink::server {

// True when a monitor password is set (not blank after trimming).
bool MonitorPasswordSet(std::string_view password);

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
    // A gate with its own fresh challenge.
    PasswordGate();
    // Field 11 of reply 100: the challenge when a password is set, else empty.
    std::string_view ChallengeField(std::string_view password) const;
    // Checks a proof; a match opens the gate for the rest of the connection,
    // a mismatch closes it again. True on a match or when no password is set.
    bool Prove(std::string_view password, std::string_view proof);
    // True when the connection may send privileged requests.
    bool Open(std::string_view password) const { return proved_ || !MonitorPasswordSet(password); }

private:
    std::string challenge_;
    bool proved_ = false;
};

}  // namespace ondalink::server

#include "server/services/DiagPassword.h"

#include <stdexcept>

#include "common/GlobalUtils.h"
#include "common/protocol/PasswordProof.h"
#include "platform/Crypto.h"

namespace ondalink::server {

bool MonitorPasswordSet(std::string_view password) {
    return !Trim(password).empty();
}

std::string NewPasswordChallenge() {
    unsigned char bytes[16];
    if (!platform::FillRandomBytes(bytes)) {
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
    if (expected.empty() || proof.size() != expected.size()) return false;
    std::string given(proof);
    for (char& c : given) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    bool match = platform::ConstantTimeEqual(given, expected);
    platform::WipeString(expected);
    return match;
}

PasswordGate::PasswordGate() : challenge_(NewPasswordChallenge()) {}

std::string_view PasswordGate::ChallengeField(std::string_view password) const {
    return MonitorPasswordSet(password) ? std::string_view(challenge_) : std::string_view();
}

bool PasswordGate::Prove(std::string_view password, std::string_view proof) {
    if (!MonitorPasswordSet(password)) return true;
    proved_ = PasswordProofMatches(challenge_, password, proof);
    return proved_;
}

}  // namespace ondalink::server

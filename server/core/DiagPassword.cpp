/*
 * Proves knowledge of the monitor password without sending it. A gate draws one random challenge
 * when it is built, the other side returns the HMAC-SHA256 of that challenge keyed with the
 * password, and the gate computes the same value and compares. A password that is blank after
 * trimming counts as not set, and then no proof is asked for.
 */
#include "server/core/DiagPassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "common/GlobalUtils.h"

namespace ondalink::server {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes the high half of a byte first, so 0x3F becomes "3f".
std::string LowerHex(const unsigned char* bytes, size_t count) {
    std::string hex(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        hex[2 * i] = kHexDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    return hex;
}

}  // namespace

bool MonitorPasswordSet(std::string_view password) { return !Trim(password).empty(); }

std::string NewPasswordChallenge() {
    // 16 bytes give a challenge of 32 hex digits.
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw std::runtime_error("no random bytes for the monitor password challenge");
    }
    return LowerHex(bytes, sizeof bytes);
}

// The message is the challenge's hex text as sent, not the bytes behind it. The password is
// trimmed as in MonitorPasswordSet, so blanks around it do not change the proof.
std::string PasswordProof(std::string_view challenge, std::string_view password) {
    std::string key = Trim(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const unsigned char* ok = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                                   reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(),
                                   digest, &length);
    // Wiped before the result is looked at, so the failure return leaves no key behind either.
    OPENSSL_cleanse(key.data(), key.size());
    if (ok == nullptr) return {};
    std::string hex = LowerHex(digest, length);
    OPENSSL_cleanse(digest, sizeof digest);
    return hex;
}

bool PasswordProofMatches(std::string_view challenge, std::string_view password, std::string_view proof) {
    if (challenge.empty()) return false;
    std::string expected = PasswordProof(challenge, password);
    // The sizes must agree first, because CRYPTO_memcmp reads expected.size() bytes from both
    // texts. A SHA-256 proof has 64 digits.
    if (expected.empty() || proof.size() != expected.size()) return false;
    std::string given(proof);
    for (char& c : given) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    bool match = CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
    OPENSSL_cleanse(expected.data(), expected.size());
    return match;
}

PasswordGate::PasswordGate() : challenge_(NewPasswordChallenge()) {}

// The view points into the gate's own challenge_ and must not outlive the gate.
std::string_view PasswordGate::ChallengeField(std::string_view password) const {
    return MonitorPasswordSet(password) ? std::string_view(challenge_) : std::string_view();
}

bool PasswordGate::Prove(std::string_view password, std::string_view proof) {
    if (!MonitorPasswordSet(password)) return true;
    // Each attempt overwrites the last result, so a wrong proof takes back an earlier right one.
    proved_ = PasswordProofMatches(challenge_, password, proof);
    return proved_;
}

}  // namespace ondalink::server

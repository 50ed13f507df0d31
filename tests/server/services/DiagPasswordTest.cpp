#include <gtest/gtest.h>

#include <set>

#include "common/protocol/PasswordProof.h"
#include "platform/Crypto.h"
#include "server/services/DiagPassword.h"

namespace ondalink::server {
namespace {

// HMAC-SHA256 of "what do ya want for nothing?" keyed with "Jefe" (RFC 4231, case 2).
constexpr const char* kJefeProof = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";

TEST(DiagPasswordTest, ProofMatchesOnlyTheExactDigestInEitherCase) {
    const std::string challenge = "what do ya want for nothing?";
    std::string upper = kJefeProof;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(PasswordProofMatches(challenge, "Jefe", kJefeProof));
    EXPECT_TRUE(PasswordProofMatches(challenge, "Jefe", upper));
    EXPECT_FALSE(PasswordProofMatches(challenge, "jefe", kJefeProof));
    EXPECT_FALSE(PasswordProofMatches(challenge, "Jefe", std::string(kJefeProof).substr(0, 63)));
    EXPECT_FALSE(PasswordProofMatches(challenge, "Jefe", std::string(kJefeProof) + "0"));
    EXPECT_FALSE(PasswordProofMatches(challenge, "Jefe", ""));
    EXPECT_FALSE(PasswordProofMatches("", "Jefe", protocol::PasswordProof("", "Jefe")));
}

TEST(DiagPasswordTest, WithoutLibcryptoEveryProofIsRefused) {
    platform::CryptoLibrary missing("libcrypto-missing.so.3");
    const std::string challenge = "what do ya want for nothing?";
    EXPECT_EQ(protocol::PasswordProof(challenge, "Jefe", missing), "");
    EXPECT_FALSE(PasswordProofMatches(challenge, "Jefe", kJefeProof, missing));
    EXPECT_FALSE(PasswordProofMatches(challenge, "Jefe", "", missing));
}

TEST(DiagPasswordTest, ChallengesAreFreshLowerHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string challenge = NewPasswordChallenge();
        ASSERT_EQ(challenge.size(), 32u);
        EXPECT_EQ(challenge.find_first_not_of("0123456789abcdef"), std::string::npos) << challenge;
        seen.insert(challenge);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(DiagPasswordTest, GateOpensOnlyWithTheProofOfItsOwnChallenge) {
    PasswordGate gate;
    PasswordGate other;
    const std::string password = "s3cret";
    std::string challenge(gate.ChallengeField(password));
    ASSERT_FALSE(challenge.empty());
    EXPECT_NE(challenge, other.ChallengeField(password));
    EXPECT_FALSE(gate.Open(password));
    EXPECT_FALSE(gate.Prove(password, protocol::PasswordProof(other.ChallengeField(password), password)));
    EXPECT_FALSE(gate.Prove(password, protocol::PasswordProof(challenge, "wrong")));
    EXPECT_FALSE(gate.Open(password));
    EXPECT_TRUE(gate.Prove(password, protocol::PasswordProof(challenge, " s3cret ")));
    EXPECT_TRUE(gate.Open(password));
    // A wrong proof later closes the gate again.
    EXPECT_FALSE(gate.Prove(password, "00"));
    EXPECT_FALSE(gate.Open(password));
}

TEST(DiagPasswordTest, WithoutPasswordTheGateIsOpenAndSendsNoChallenge) {
    PasswordGate gate;
    for (const char* none : {"", "   "}) {
        EXPECT_TRUE(gate.Open(none));
        EXPECT_TRUE(gate.ChallengeField(none).empty());
        EXPECT_TRUE(gate.Prove(none, "anything"));
    }
}

}  // namespace
}  // namespace ondalink::server

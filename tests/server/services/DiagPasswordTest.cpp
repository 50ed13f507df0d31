/*
 * Checks the exchange that lets a connection change the UPS: the gate issues a challenge, the
 * client answers with an HMAC-SHA256 of it keyed with the password, and Open then tells whether
 * changes are allowed. The proof is compared with a published vector first, then the gate is
 * driven through ChallengeField, Prove and Open. Times are passed in as milliseconds, so pacing is
 * tested without sleeping. Without a password the gate goes by whether the peer is on this
 * machine, and the last test settles which addresses count as that.
 */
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
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(PasswordProofMatches(challenge, "Jefe", kJefeProof));
    EXPECT_TRUE(PasswordProofMatches(challenge, "Jefe", upper));
    EXPECT_FALSE(PasswordProofMatches(challenge, "jefe", kJefeProof));
    // 63 of the 64 digits must fail, as must 65: a matching prefix is not enough.
    EXPECT_FALSE(PasswordProofMatches(challenge, "Jefe", std::string(kJefeProof).substr(0, 63)));
    EXPECT_FALSE(PasswordProofMatches(challenge, "Jefe", std::string(kJefeProof) + "0"));
    EXPECT_FALSE(PasswordProofMatches(challenge, "Jefe", ""));
    // The digest is the right one for an empty challenge and is still refused, so a challenge that
    // was never issued cannot be answered.
    EXPECT_FALSE(PasswordProofMatches("", "Jefe", protocol::PasswordProof("", "Jefe")));
}

// A library that cannot be loaded makes PasswordProof return an empty string. An empty answer
// would equal that, so the last check makes sure that two empty texts do not count as a match.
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
    // Duplicates collapse in the set, so a size of 100 means that no challenge came twice.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(DiagPasswordTest, GateOpensOnlyWithTheProofOfItsOwnChallenge) {
    PasswordGate gate;
    PasswordGate other;
    const std::string password = "s3cret";
    std::string challenge(gate.ChallengeField(password));
    ASSERT_FALSE(challenge.empty());
    EXPECT_NE(challenge, other.ChallengeField(password));
    // With a password set, being on this machine opens nothing by itself.
    EXPECT_FALSE(gate.Open(password, true));
    // The proof is correct for the other gate's challenge, so this fails only because each gate
    // checks against its own.
    EXPECT_FALSE(gate.Prove(password, protocol::PasswordProof(other.ChallengeField(password), password), true, 0));
    EXPECT_FALSE(gate.Open(password, true));
    // Blanks around the password do not change the proof. The challenge taken at the start is
    // still good after the wrong proof above, so a failed try does not replace it.
    EXPECT_TRUE(gate.Prove(password, protocol::PasswordProof(challenge, " s3cret "), false, 5000));
    EXPECT_TRUE(gate.Open(password, false));
    // A wrong proof later closes the gate again.
    EXPECT_FALSE(gate.Prove(password, "00", true, 6000));
    EXPECT_FALSE(gate.Open(password, true));
}

// Each wrong proof holds the next one back for a second from its own time;
// the third closes the connection; a right one counts for nothing.
TEST(DiagPasswordTest, WrongProofsArePacedAndSpendTheConnection) {
    PasswordGate gate;
    const std::string password = "s3cret";
    const std::string right = protocol::PasswordProof(gate.ChallengeField(password), password);
    EXPECT_EQ(gate.ProofWaitMs(0), 0);
    EXPECT_FALSE(gate.Prove(password, "00", false, 10000));
    EXPECT_EQ(gate.WrongProofs(), 1);
    EXPECT_EQ(gate.ProofWaitMs(10000), kProofPauseMs);
    // The pause runs from the wrong proof at 10000, so 400 ms later 400 ms of it are used up.
    EXPECT_EQ(gate.ProofWaitMs(10400), kProofPauseMs - 400);
    EXPECT_EQ(gate.ProofWaitMs(10000 + kProofPauseMs), 0);
    EXPECT_TRUE(gate.Prove(password, right, false, 11000));
    EXPECT_EQ(gate.ProofWaitMs(11000), 0) << "a right proof sets no pause";
    EXPECT_FALSE(gate.Prove(password, "00", false, 12000));
    EXPECT_FALSE(gate.Spent());
    EXPECT_EQ(gate.ProofWaitMs(12500), 500);
    // One digit too many makes this wrong. The wrong proofs at 10000, 12000 and 13000 add up to
    // three although a right one came between them, so success does not reset the count.
    EXPECT_FALSE(gate.Prove(password, right + "0", false, 13000));
    EXPECT_EQ(gate.WrongProofs(), 3);
    EXPECT_TRUE(gate.Spent());
}

// Without a password only this machine may change the UPS; there is nothing
// to guess, so nothing is counted or paced.
TEST(DiagPasswordTest, WithoutPasswordOnlyThisMachineIsLetIn) {
    PasswordGate gate;
    // A password of blanks only counts as no password.
    for (const char* none : {"", "   "}) {
        SCOPED_TRACE(none);
        EXPECT_TRUE(gate.ChallengeField(none).empty());
        EXPECT_TRUE(gate.Open(none, true));
        EXPECT_FALSE(gate.Open(none, false));
        // The proof text is not looked at here; the result follows the local flag alone.
        EXPECT_TRUE(gate.Prove(none, "anything", true, 0));
        EXPECT_FALSE(gate.Prove(none, "anything", false, 0));
        EXPECT_FALSE(gate.Open(none, false)) << "an answered proof opens nothing";
    }
    EXPECT_EQ(gate.WrongProofs(), 0);
    EXPECT_EQ(gate.ProofWaitMs(0), 0);
}

TEST(DiagPasswordTest, LoopbackAddressesAreThoseOfThisMachineOnly) {
    // The whole text must be an address, not merely begin with "127.": names, missing or extra
    // parts, signs and a part above 255 are refused. An IPv4 address mapped into IPv6 is judged by
    // its IPv4 part.
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},
        {"127.1.2.3", true},
        {"127.255.255.255", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        {"192.0.2.7", false},
        {"10.0.0.1", false},
        {"0.0.0.0", false},
        {"128.0.0.1", false},
        {"::ffff:192.0.2.7", false},
        {"::2", false},
        {"127.0.0.256", false},
        {"127.0.0", false},
        {"127.0.0.1.5", false},
        {"127.example.com.x", false},
        {"", false},
        {"1127.0.0.1", false},
        {"127.0.0.+1", false},
    };
    for (auto [address, loopback] : cases) EXPECT_EQ(IsLoopbackAddress(address), loopback) << address;
}

}  // namespace
}  // namespace ondalink::server

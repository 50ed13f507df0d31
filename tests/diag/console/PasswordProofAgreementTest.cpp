// The monitor's password proof against the server's check: one form on both
// sides (lower-case hex HMAC-SHA256 of the challenge keyed with the trimmed
// password).
#include <gtest/gtest.h>

#include <string>

#include "common/protocol/PasswordProof.h"
#include "diag/console/MonitorPassword.h"
#include "server/services/DiagPassword.h"

namespace ondalink::console {
namespace {

// A typed and a stored password, with accepted telling whether they count as equal once blanks at
// either end are cut off.
struct ProofCase {
    const char* name;
    std::string typed;   // what the user typed at the monitor
    std::string stored;  // the server's monitor password
    bool accepted;
};

class PasswordProofAgreement : public testing::TestWithParam<ProofCase> {};

TEST_P(PasswordProofAgreement, TheServerChecksWhatTheMonitorSends) {
    const std::string challenge = server::NewPasswordChallenge();
    // A copy, because PasswordProof wipes the string it is given and the test parameter is const.
    std::string typed = GetParam().typed;
    const std::string proof = PasswordProof(challenge, typed);
    EXPECT_TRUE(typed.empty()) << "the typed password is wiped";
    // SHA-256 yields 32 bytes, at two hex digits each. A wrong length ends the test here, as the
    // later checks would only repeat the failure.
    ASSERT_EQ(proof.size(), 64u);
    EXPECT_EQ(proof.find_first_not_of("0123456789abcdef"), std::string::npos) << proof;
    EXPECT_EQ(server::PasswordProofMatches(challenge, GetParam().stored, proof), GetParam().accepted);
    // Only equal passwords can give equal proofs, so the comparison with the shared function is
    // left out for the refused cases.
    if (GetParam().accepted) {
        EXPECT_EQ(proof, protocol::PasswordProof(challenge, GetParam().stored));
    }
}

// The 100-byte password exceeds the 64-byte block of SHA-256, so HMAC hashes the key first, a path
// that shorter keys do not reach. Blanks inside a password and letter case count: two blanks in
// "open  sesame" are enough for a refusal.
INSTANTIATE_TEST_SUITE_P(Cases, PasswordProofAgreement,
                         testing::Values(ProofCase{"Same", "open sesame", "open sesame", true},
                                         ProofCase{"BlanksAroundTyped", "  open sesame \t", "open sesame", true},
                                         ProofCase{"BlanksAroundStored", "open sesame", " open sesame  ", true},
                                         ProofCase{"LongerThanAHashBlock", std::string(100, 'k'), std::string(100, 'k'),
                                                   true},
                                         ProofCase{"NotAscii", "p\xC3\xA4sswort", "p\xC3\xA4sswort", true},
                                         ProofCase{"OtherCase", "Open Sesame", "open sesame", false},
                                         ProofCase{"InnerBlankDiffers", "open  sesame", "open sesame", false},
                                         ProofCase{"Prefix", "open", "open sesame", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordProofAgreement, AProofBelongsToItsChallenge) {
    const std::string first = server::NewPasswordChallenge();
    const std::string second = server::NewPasswordChallenge();
    // Equal challenges would make the refusal below impossible, so the test stops here if they do
    // not differ.
    ASSERT_NE(first, second);
    std::string typed = "open sesame";
    const std::string proof = PasswordProof(first, typed);
    EXPECT_TRUE(server::PasswordProofMatches(first, "open sesame", proof));
    EXPECT_FALSE(server::PasswordProofMatches(second, "open sesame", proof));
}

}  // namespace
}  // namespace ondalink::console

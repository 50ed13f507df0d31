#include <gtest/gtest.h>

#include "common/protocol/PasswordProof.h"

namespace ondalink::protocol {
namespace {

// HMAC-SHA256 of "what do ya want for nothing?" keyed with "Jefe" (RFC 4231, case 2).
constexpr const char* kJefeProof = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";

TEST(PasswordProofTest, ProofIsHexHmacKeyedWithTheTrimmedPassword) {
    EXPECT_EQ(PasswordProof("what do ya want for nothing?", "Jefe"), kJefeProof);
    EXPECT_EQ(PasswordProof("what do ya want for nothing?", "  Jefe \t"), kJefeProof);
}

}  // namespace
}  // namespace ondalink::protocol

/*
 * Checks the keyed digest, the comparison of secrets and the random bytes. Known digests are tried
 * through a library object and through the free function, then by several threads at once. A
 * library that is missing or lacks the needed function must give no digest and one line of
 * explanation.
 */
#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace ondalink::platform {
namespace {

struct HmacCase {
    const char* name;
    std::string key;
    std::string message;
    const char* digest;
};

// RFC 4231, cases 1, 2 and 6 (a key longer than the hash's block).
const HmacCase kHmacCases[] = {
    {"ShortBinaryKey", std::string(20, '\x0b'), "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"TextKey", "Jefe", "what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {"KeyLongerThanABlock", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const HmacCase& c, std::ostream* os) {
    *os << c.name;
}

class HmacSha256Test : public testing::TestWithParam<HmacCase> {};

TEST_P(HmacSha256Test, GivesTheKnownDigestInLowerHex) {
    CryptoLibrary crypto(kCryptoLibrary);
    EXPECT_EQ(crypto.HmacSha256Hex(GetParam().key, GetParam().message), GetParam().digest);
    EXPECT_EQ(HmacSha256Hex(GetParam().key, GetParam().message), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(Rfc4231, HmacSha256Test, testing::ValuesIn(kHmacCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CryptoLibraryTest, ThreadsAskingFirstAllGetTheDigest) {
    // Shared by all threads and not used before they start, so the very first use of the library
    // is what they compete for.
    CryptoLibrary crypto;
    std::vector<std::optional<std::string>> results(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector never changes size, so the references
    // stay valid and the test needs no lock.
    for (auto& result : results) {
        threads.emplace_back([&] { result = crypto.HmacSha256Hex("Jefe", "what do ya want for nothing?"); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) {
        EXPECT_EQ(result, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    }
}

struct UnusableLibrary {
    const char* name;
    const char* reason;  // part of the loader's text written to stderr
};

void PrintTo(const UnusableLibrary& c, std::ostream* os) {
    *os << c.name;
}

class UnusableCryptoLibraryTest : public testing::TestWithParam<UnusableLibrary> {};

TEST_P(UnusableCryptoLibraryTest, GivesNoDigestAndSaysWhyOnce) {
    CryptoLibrary crypto(GetParam().name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(crypto.HmacSha256Hex("Jefe", "what do ya want for nothing?"), std::nullopt);
    // A second call with another message must fail the same way but add nothing to stderr.
    EXPECT_EQ(crypto.HmacSha256Hex("Jefe", "again"), std::nullopt);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(GetParam().name), std::string::npos) << said;
    EXPECT_NE(said.find(GetParam().reason), std::string::npos) << said;
    // Empty output would satisfy this line, since npos equals 0 - 1 in size_t; the two checks
    // before it rule that out.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "told more than once: " << said;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableCryptoLibraryTest,
                         testing::Values(UnusableLibrary{"libcrypto-missing.so.3", "cannot open shared object file"},
                                         // Loads, but holds no HMAC.
                                         UnusableLibrary{"libm.so.6", "HMAC"}),
                         [](const auto& info) { return std::string(info.index == 0 ? "Missing" : "WithoutHmac"); });

// The unequal pairs differ in the first character, in the last one, or only in length, so neither
// an early match nor a common beginning may decide the result.
TEST(ConstantTimeEqualTest, ComparesWholeTexts) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"", "", true},          {"abcd", "abcd", true}, {"xbcd", "abcd", false},
        {"abcx", "abcd", false}, {"abc", "abcd", false}, {"abcd", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ConstantTimeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // The lengths are explicit because of the NUL inside. A comparison that stopped there would
    // see "a" twice and call them equal.
    EXPECT_FALSE(ConstantTimeEqual(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(FillRandomBytesTest, FillsEveryByteOfLargeAndSmallBuffers) {
    // 1 MiB is beyond what one getrandom call returns: the rest must be asked for.
    std::vector<unsigned char> large(1 << 20, 0);
    ASSERT_TRUE(FillRandomBytes(large));
    size_t zeros = 0;
    for (unsigned char b : large) zeros += b == 0;
    // Of 1048576 bytes about 4096 are zero by chance and the limit is 8192. The buffer began as
    // all zeros, so a sizeable part left unfilled would go over it.
    EXPECT_LT(zeros, large.size() / 128);  // about 1/256 of the bytes are zero by chance
    unsigned char none[1] = {0x5a};
    // An empty span is a success and must not touch memory; the marker byte next to it shows
    // whether anything was written.
    EXPECT_TRUE(FillRandomBytes(std::span<unsigned char>(none, 0)));
    EXPECT_EQ(none[0], 0x5a);
}

}  // namespace
}  // namespace ondalink::platform

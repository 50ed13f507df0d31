/*
 * Checks a scrambler that writes each byte as two hex digits under a 16-bit key that moves on from
 * byte to byte, its inverse, and the loader that reads a file of such lines into a list. No
 * randomness is involved: equal texts give equal lines, which is what allows fixed expectations
 * here. Damaged digits are tolerated rather than reported, while file errors come back as error
 * codes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "common/DeCrypt.h"
#include "tests/support/TempDir.h"

namespace ondalink {
namespace {

// Includes the zero byte and the values above 127, which break code that relies on C strings or
// signed characters.
std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    return bytes;
}

TEST(ScramblerTest, RoundTripsEveryByteValue) {
    const std::string all = AllByteValues();
    EXPECT_EQ(UnscrambleText(ScrambleText(all)), all);
    for (int i = 0; i < 256; ++i) {
        // Each value in the first place and after a prefix, so it meets many keys.
        const std::string one(1, static_cast<char>(i));
        EXPECT_EQ(UnscrambleText(ScrambleText(one)), one) << i;
        const std::string after = "<|3|1|" + one + "\r\n|>";
        EXPECT_EQ(UnscrambleText(ScrambleText(after)), after) << i;
    }
    EXPECT_EQ(ScrambleText(""), "");
    EXPECT_EQ(UnscrambleText(""), "");
}

TEST(ScramblerTest, GivesTwoUpperCaseHexDigitsPerByte) {
    const std::string all = AllByteValues();
    const std::string line = ScrambleText(all);
    ASSERT_EQ(line.size(), 2 * all.size());
    EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(ScramblerTest, SameTextSameLineAndCommonPrefixesShareTheirStart) {
    const std::string a = ScrambleText("<|102|230|>");
    EXPECT_EQ(ScrambleText("<|102|230|>"), a);
    const std::string b = ScrambleText("<|102|231|>");
    // The texts agree on their first 8 bytes and differ at the ninth.
    EXPECT_EQ(a.substr(0, 16), b.substr(0, 16));
    // Digits 16 and 17 hold the ninth byte. The key is still the same there, so different bytes
    // must give different digits.
    EXPECT_NE(a.substr(16, 2), b.substr(16, 2));
}

TEST(ScramblerTest, FirstByteIsXoredWithTheSeedsHighByte) {
    // Only the first byte depends on the seed alone, so it can be worked out here by hand; the
    // high half is written first.
    const uint8_t s = static_cast<uint8_t>('<' ^ (kScramblerSeed >> 8));
    const char hex[] = "0123456789ABCDEF";
    EXPECT_EQ(ScrambleText("<"), std::string({hex[s >> 4], hex[s & 15]}));
}

// Pins the key constants: every program and the shipped model database use
// them, so a change must be deliberate.
TEST(ScramblerTest, KnownLineForTheSuitesConstants) {
    EXPECT_EQ(ScrambleText("<|100|>"), "FFA4CAD4613DD5");
}

TEST(ScramblerTest, KeyStepVisitsEveryStateBeforeRepeating) {
    std::set<uint16_t> seen;
    uint16_t key = kScramblerSeed;
    for (int i = 0; i < 65536; ++i) {
        seen.insert(key);
        key = NextScramblerKey(key, 0);
    }
    // 65536 different keys in as many steps, ending at the seed, make one full cycle with no
    // shorter loop.
    EXPECT_EQ(seen.size(), 65536u);
    EXPECT_EQ(key, kScramblerSeed);
}

TEST(UnscrambleTest, AcceptsLowerCaseDigits) {
    const std::string line = ScrambleText("Lower case <|5|>");
    std::string lower = line;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(UnscrambleText(lower), "Lower case <|5|>");
}

TEST(UnscrambleTest, IgnoresAnOddLastCharacter) {
    const std::string line = ScrambleText("abc");
    // The extra "F" is half a pair and is dropped; a lone digit therefore gives an empty text.
    EXPECT_EQ(UnscrambleText(line + "F"), "abc");
    EXPECT_EQ(UnscrambleText("A"), "");
}

TEST(UnscrambleTest, ANonHexPairReadsAsZero) {
    // Drops the first pair so that a bad one can take its place. Comparing whole results with "00"
    // also covers the bytes after it.
    const std::string rest = ScrambleText("xyz").substr(2);
    for (const char* pair : {"G1", "1G", "  ", "\r\n"}) {
        EXPECT_EQ(UnscrambleText(pair + rest), UnscrambleText("00" + rest)) << pair;
    }
}

TEST(LoadScrambledListTest, ReadsOneItemPerLineWhateverTheLineEnd) {
    test::TempDir dir;
    const std::string file = dir.File("upsdb.ups");
    // Mixes all three line ends; the second "\r\n" ends an empty line, which is kept as an empty
    // item, and the last line has no end at all.
    test::WriteFile(file, ScrambleText("one|1") + "\r\n" + ScrambleText("two|2") + "\n\r\n" + ScrambleText("three|3") +
                              "\r" + ScrambleText("four"));
    // The old item shows that loading replaces the list, also when it fails.
    StringList list{"stale"};
    EXPECT_EQ(LoadScrambledList(list, file), 0);
    EXPECT_EQ(list, (StringList{"one|1", "two|2", "", "three|3", "four"}));
}

TEST(LoadScrambledListTest, MissingFileEmptiesTheListAndGivesTwo) {
    test::TempDir dir;
    StringList list{"stale"};
    EXPECT_EQ(LoadScrambledList(list, dir.File("none.ups")), 2);
    EXPECT_TRUE(list.empty());
}

TEST(LoadScrambledListTest, UnreadableFileGivesItsErrorCode) {
    test::TempDir dir;
    StringList list{"stale"};
    // The path is a folder, so reading it fails with a different code than a missing file.
    EXPECT_EQ(LoadScrambledList(list, dir.path().string()), EISDIR);
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace ondalink

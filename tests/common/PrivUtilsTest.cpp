/*
 * Pins the conversions between the bytes of a reply, numbers and decimal text, and the test for a
 * refused reply. Both directions put the low byte first, so 4660 (0x1234) is read from 0x34, 0x12
 * and is written as "52", "18". Text that does not fit the target type raises ConversionError and
 * leaves the caller's list as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/PrivUtils.h"

namespace ondalink {
namespace {

TEST(ReplyBytesToTextTest, ReadsLittleEndianSignedAndUnsigned) {
    EXPECT_EQ(ByteToText(0), "0");
    EXPECT_EQ(ByteToText(255), "255");
    // The low byte is the first argument: 0x12 * 256 + 0x34 = 4608 + 52 = 4660.
    EXPECT_EQ(WordToText(0x34, 0x12), "4660");
    EXPECT_EQ(WordToText(0xFF, 0xFF), "65535");
    EXPECT_EQ(SmallIntToText(0x34, 0x12), "4660");
    EXPECT_EQ(SmallIntToText(0xFF, 0xFF), "-1");
    // The top bit of the last byte is the sign for the SmallInt and LongInt forms; the Word and
    // DWord forms read the same bits as a large positive number.
    EXPECT_EQ(SmallIntToText(0x00, 0x80), "-32768");
    EXPECT_EQ(LongIntToText(0x78, 0x56, 0x34, 0x12), "305419896");
    EXPECT_EQ(LongIntToText(0xFF, 0xFF, 0xFF, 0xFF), "-1");
    EXPECT_EQ(LongIntToText(0x00, 0x00, 0x00, 0x80), "-2147483648");
    EXPECT_EQ(DWordToText(0xFF, 0xFF, 0xFF, 0xFF), "4294967295");
    EXPECT_EQ(DWordToText(0x01, 0x00, 0x00, 0x00), "1");
}

TEST(ReadValueTest, StoresTheValueOfTheReplyBytes) {
    // Starting from 7 shows that the call really stored a value.
    uint8_t b = 7;
    EXPECT_TRUE(ReadByteValue(200, b));
    EXPECT_EQ(b, 200);
    uint16_t w = 7;
    EXPECT_TRUE(ReadWordValue(0xCD, 0xAB, w));
    EXPECT_EQ(w, 0xABCD);
    uint32_t d = 7;
    EXPECT_TRUE(ReadDWordValue(0xEF, 0xBE, 0xAD, 0xDE, d));
    EXPECT_EQ(d, 0xDEADBEEFu);
}

struct ByteTextsCase {
    const char* name;
    void (*convert)(std::string_view, StringList&);
    std::string text;
    StringList bytes;  // empty: must raise
};

class ByteTextsTest : public testing::TestWithParam<ByteTextsCase> {};

TEST_P(ByteTextsTest, AppendsLowByteFirstOrRaisesNamingTheText) {
    const ByteTextsCase& c = GetParam();
    // The entry already in the list shows that bytes are appended after what the caller has put
    // there.
    StringList list{"cmd"};
    if (c.bytes.empty()) {
        try {
            c.convert(c.text, list);
            FAIL() << "no exception for " << c.text;
        } catch (const ConversionError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + c.text + "\""), std::string::npos) << e.what();
        }
        // A failed conversion must not leave some of its bytes behind.
        EXPECT_EQ(list, StringList{"cmd"});
        return;
    }
    c.convert(c.text, list);
    StringList expected{"cmd"};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(list, expected);
}

// The Word form also takes negative numbers as two's complement, so "-2" becomes 0xFFFE, that is
// 254, 255, while the DWord form refuses "-1". 3000000000 is 0xB2D05E00, which gives 0, 94, 208,
// 178. The TooBig cases lie one above the largest value of their type. A leading blank is refused
// as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteTextsTest,
    testing::Values(ByteTextsCase{"Word", WordToByteTexts, "4660", {"52", "18"}},
                    ByteTextsCase{"WordMax", WordToByteTexts, "65535", {"255", "255"}},
                    ByteTextsCase{"WordNegative", WordToByteTexts, "-2", {"254", "255"}},
                    ByteTextsCase{"WordTooBig", WordToByteTexts, "65536", {}},
                    ByteTextsCase{"WordNotANumber", WordToByteTexts, "12a", {}},
                    ByteTextsCase{"WordEmpty", WordToByteTexts, "", {}},
                    ByteTextsCase{"Long", LongIntToByteTexts, "305419896", {"120", "86", "52", "18"}},
                    ByteTextsCase{
                        "LongNegativeIsTwosComplement", LongIntToByteTexts, "-2", {"254", "255", "255", "255"}},
                    ByteTextsCase{"LongTooBig", LongIntToByteTexts, "2147483648", {}},
                    ByteTextsCase{"DWordMax", DWordToByteTexts, "4294967295", {"255", "255", "255", "255"}},
                    ByteTextsCase{"DWordAboveLong", DWordToByteTexts, "3000000000", {"0", "94", "208", "178"}},
                    ByteTextsCase{"DWordNegative", DWordToByteTexts, "-1", {}},
                    ByteTextsCase{"DWordTooBig", DWordToByteTexts, "4294967296", {}},
                    ByteTextsCase{"DWordBlank", DWordToByteTexts, " 1", {}}),
    [](const testing::TestParamInfo<ByteTextsCase>& info) { return info.param.name; });

TEST(DigitsToBcdTextTest, PacksOneOrTwoDigits) {
    EXPECT_EQ(DigitsToBcdText("7"), "7");
    // Each digit fills four bits: 5 * 16 + 9 = 89. A single digit is its own value.
    EXPECT_EQ(DigitsToBcdText("59"), "89");
    EXPECT_EQ(DigitsToBcdText("00"), "0");
    EXPECT_EQ(DigitsToBcdText("09"), "9");
    EXPECT_EQ(DigitsToBcdText("99"), "153");
    // "-1" has an allowed length, so it is the sign that must be refused.
    for (const char* bad : {"", "x", "5a", "a5", "123", "-1"}) {
        EXPECT_THROW(DigitsToBcdText(bad), ConversionError) << bad;
    }
}

// The first byte is skipped as the command, and the next two must be exactly 'K', 'o' to refuse;
// what follows them is ignored. "Ko!" is accepted because its 'K' is in the command's place, and
// replies too short to hold both letters are accepted too. In the literals \x12 ends before the
// 'K' or 'O' because neither is a hex digit; a letter from A to F there would become part of the
// escape.
TEST(ReplyAcceptedTest, OnlyAnExactKoAfterTheCommandByteRefuses) {
    EXPECT_FALSE(IsNotKo('K', 'o'));
    EXPECT_TRUE(IsNotKo('K', 'O'));
    EXPECT_FALSE(ReplyAccepted("\x12Ko"));
    EXPECT_FALSE(ReplyAccepted("\x12Ko and more"));
    for (const char* accepted : {"\x12KO", "\x12ko", "\x12Ok", "Ko!", "\x12K", ""}) {
        EXPECT_TRUE(ReplyAccepted(accepted)) << accepted;
    }
}

}  // namespace
}  // namespace ondalink

/*
 * Checks the text helpers shared by the programs: cutting and joining lists, framing and reading
 * message lines, filling placeholders, and parsing numbers and times. Message lines build on the
 * list helpers: fields are joined by bars between "<|" and "|>", and splitting such a line gives
 * the fields back. Most cases are tables of input and expected result, so a new edge case is one
 * more row. Many rows pin how bad input is answered, which differs by function: a zero, a false,
 * an empty optional or an exception.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "common/GlobalUtils.h"

namespace ondalink {
namespace {

// ---- SplitString --------------------------------------------------------

struct SplitCase {
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    std::string separator;
    std::string text;
    StringList expected;
};

class SplitStringTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTest, CutsTrimsAndDropsOnlyABlankLastPiece) {
    const SplitCase& c = GetParam();
    // The old item must vanish, since the call asks for the list to be cleared first.
    StringList list{"stale"};
    SplitString(c.separator, c.text, list, true);
    EXPECT_EQ(list, c.expected);
}

// Only the last piece is dropped when blank: ",," cuts into three empty pieces and leaves two.
// Blanks are trimmed from the pieces, but the byte A0 is not taken for one. An empty separator
// cuts nothing and just trims the text.
INSTANTIATE_TEST_SUITE_P(Cases, SplitStringTest,
                         testing::Values(SplitCase{"BlankLastPieceDropped", "|", " a | b |", {"a", "b"}},
                                         SplitCase{"EmptyFirstPieceKept", "|", "|a", {"", "a"}},
                                         SplitCase{"EmptyTextGivesNothing", "|", "", {}},
                                         SplitCase{"BlankTextGivesNothing", "|", " \t ", {}},
                                         SplitCase{"EmptyInnerPieceKept", "|", "a||b", {"a", "", "b"}},
                                         SplitCase{"ControlCharactersTrimmed", "|", "\ta\r|b\r\n", {"a", "b"}},
                                         SplitCase{"HighBytesAreNotBlanks", "|", "\xA0x\xA0|", {"\xA0x\xA0"}},
                                         SplitCase{"MultiCharacterSeparator", "||", "a||b|c||", {"a", "b|c"}},
                                         SplitCase{"OnlySeparators", ",", ",,", {"", ""}},
                                         SplitCase{"EmptySeparatorKeepsOnePiece", "", " a|b ", {"a|b"}}),
                         [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(SplitStringTest, WithoutClearAppendsToTheList) {
    StringList list{"x"};
    SplitStringByChar("a,b", ',', list, false);
    EXPECT_EQ(list, (StringList{"x", "a", "b"}));
    SplitStringByChar("c", ',', list, true);
    EXPECT_EQ(list, (StringList{"c"}));
}

TEST(JoinStringsTest, JoinsWithTheSeparatorOnly) {
    EXPECT_EQ(JoinStrings({}, '|'), "");
    EXPECT_EQ(JoinStrings({"a"}, '|'), "a");
    EXPECT_EQ(JoinStrings({"a", "", "b"}, ','), "a,,b");
}

// ---- Message lines ------------------------------------------------------

TEST(FrameTest, FramesTextNumbersAndLists) {
    EXPECT_EQ(FrameMessage("3|1|text"), "<|3|1|text|>");
    EXPECT_EQ(FrameNumber(5), "<|5|>");
    EXPECT_EQ(FrameNumber(-12), "<|-12|>");
    EXPECT_EQ(FrameList({"102", "230", "&"}), "<|102|230|&|>");
    // Only a list whose joined text is not blank gets a frame: no items give the empty text and a
    // single blank item comes back bare. Two empty items are framed, since the bar between them
    // counts as text.
    EXPECT_EQ(FrameList({}), "");
    EXPECT_EQ(FrameList({" "}), " ");
    EXPECT_EQ(FrameList({"", ""}), "<|||>");
}

struct CodeCase {
    std::string line;
    int code;
};

class GetMessageCodeTest : public testing::TestWithParam<CodeCase> {};

TEST_P(GetMessageCodeTest, ReadsTheCodeOrGivesZero) {
    EXPECT_EQ(GetMessageCode(GetParam().line), GetParam().code) << GetParam().line;
}

// The code counts only if the line starts with "<|" and a bar follows the number, so "<|7" gives
// 0. Nothing is trimmed, and a number too large for the type gives 0 as well. A caller cannot tell
// these cases from a real code 0.
INSTANTIATE_TEST_SUITE_P(Cases, GetMessageCodeTest,
                         testing::Values(CodeCase{"<|102|230|>", 102}, CodeCase{"<|5|>", 5}, CodeCase{"<|ok|>", 0},
                                         CodeCase{"<|7", 0}, CodeCase{"102|", 0}, CodeCase{"<||>", 0}, CodeCase{"", 0},
                                         CodeCase{"<|", 0}, CodeCase{"<|-4|x|>", -4}, CodeCase{"<|99999999999|>", 0},
                                         CodeCase{" <|5|>", 0}, CodeCase{"<|5 |>", 0}));

struct SplitMessageCase {
    const char* name;
    std::string line;
    bool ok;
    StringList items;  // checked only when ok
};

class SplitMessageTest : public testing::TestWithParam<SplitMessageCase> {};

TEST_P(SplitMessageTest, LeavesCodeAndFieldsOrFails) {
    const SplitMessageCase& c = GetParam();
    StringList list{"stale"};
    EXPECT_EQ(SplitMessage(c.line, list), c.ok);
    // After a failure the content of the list is left open, so callers must not use it.
    if (c.ok) {
        EXPECT_EQ(list, c.items);
    }
}

// The line is cut at its bars, and the first and last pieces must be "<" and ">". "<|>" gives just
// these two, which is too few. Trimming lets a "\r" after the closing mark pass, and "<|3|1||>"
// keeps its empty last field.
INSTANTIATE_TEST_SUITE_P(Cases, SplitMessageTest,
                         testing::Values(SplitMessageCase{"CodeAlone", "<|5|>", true, {"5"}},
                                         SplitMessageCase{"WordInCodePlace", "<|ok|>", true, {"ok"}},
                                         SplitMessageCase{"EmptyLastField", "<|3|1||>", true, {"3", "1", ""}},
                                         SplitMessageCase{"FieldsTrimmed", "<|3| a b |\t|>\r", true, {"3", "a b", ""}},
                                         SplitMessageCase{"TwoItemsFail", "<|>", false, {}},
                                         SplitMessageCase{"NoOpeningMark", "5|>", false, {}},
                                         SplitMessageCase{"NoClosingMark", "<|5|", false, {}},
                                         SplitMessageCase{"GarbageBeforeMark", "x<|5|>", false, {}},
                                         SplitMessageCase{"Empty", "", false, {}}),
                         [](const testing::TestParamInfo<SplitMessageCase>& info) { return info.param.name; });

TEST(SplitMessageTest, UndoesFrameList) {
    // The empty item in the middle shows that fields keep their positions through both directions.
    const StringList items{"102", "230", "", "&", "@"};
    StringList back;
    ASSERT_TRUE(SplitMessage(FrameList(items), back));
    EXPECT_EQ(back, items);
}

// ---- Placeholders and small text helpers --------------------------------

TEST(ExpandTextTest, LineBreaksThenFirstDollar) {
    // A "^" becomes a carriage return alone, without a line feed.
    EXPECT_EQ(ExpandLineBreaks("a^b^"), "a\rb\r");
    EXPECT_EQ(ExpandText("a^b $", "c"), "a\rb c");
    // An empty argument still uses up the first "$"; the second one stays.
    EXPECT_EQ(ExpandText("x$y$", ""), "xy$");
    EXPECT_EQ(ExpandText("none", "c"), "none");
}

struct ArgsCase {
    std::string text;
    StringList arguments;
    std::string expected;
};

class ExpandTextArgsTest : public testing::TestWithParam<ArgsCase> {};

// Arguments are filled in one at a time, each into the first "$" of the text as it then stands.
// With "A$" and "B", "$ and $" becomes "A$ and $" and then "AB and $". Marks without an argument
// stay, and arguments without a mark are ignored.
TEST_P(ExpandTextArgsTest, FillsDollarsInOrderFromTheStart) {
    EXPECT_EQ(ExpandTextArgs(GetParam().text, GetParam().arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpandTextArgsTest,
                         testing::Values(ArgsCase{"$ and $", {"A", "B"}, "A and B"},
                                         ArgsCase{"$ and $", {"A"}, "A and $"},
                                         // B takes the "$" that A brought in.
                                         ArgsCase{"$ and $", {"A$", "B"}, "AB and $"},
                                         ArgsCase{"one $^", {"1", "2"}, "one 1\r"}, ArgsCase{"none", {}, "none"}));

TEST(TextHelpersTest, StripAmpersandsAndCapitalizeFirst) {
    // A doubled "&" is removed entirely rather than turned into one, which leaves two blanks in a
    // row.
    EXPECT_EQ(StripAmpersands("&File && E&xit"), "File  Exit");
    EXPECT_EQ(CapitalizeFirst("abc"), "Abc");
    EXPECT_EQ(CapitalizeFirst("z"), "Z");
    EXPECT_EQ(CapitalizeFirst("1bc"), "1bc");
    // A byte above 127 is no letter here and stays as it is.
    EXPECT_EQ(CapitalizeFirst("\xE0x"), "\xE0x");
    // The text must not be empty; callers have to check that first.
    EXPECT_THROW(CapitalizeFirst(""), std::invalid_argument);
}

// Feeds the keys one by one and returns one digit per key: 1 when it
// completed the sequence.
std::string TypeKeys(std::string& buffer, const std::string& keys) {
    // The buffer belongs to the caller and carries the keys typed so far from one call to the
    // next.
    std::string results;
    for (char key : keys) {
        results += CheckAboutSequence(buffer, key) ? '1' : '0';
    }
    return results;
}

TEST(CheckAboutSequenceTest, DetectsTheWordInEitherCase) {
    std::string buffer;
    EXPECT_EQ(TypeKeys(buffer, "about"), "00001");
    // A completed word empties the buffer, so the sequence can be typed again at once.
    EXPECT_EQ(buffer, "");
    EXPECT_EQ(TypeKeys(buffer, "AbOuT"), "00001");
}

TEST(CheckAboutSequenceTest, AWrongKeyStartsAgain) {
    std::string buffer;
    EXPECT_EQ(TypeKeys(buffer, "ABA"), "000");
    // "ABA" is not part of "ABOUT", so everything is dropped, including the last "A", which does
    // not start a new try.
    EXPECT_EQ(buffer, "");
    // "BOUT" still lies inside the word, but it never becomes "ABOUT".
    EXPECT_EQ(TypeKeys(buffer, "BOUT"), "0000");
    EXPECT_EQ(buffer, "BOUT");
    // The "x" makes "BOUTX", which is not part of the word, so the buffer empties and the full
    // word then counts.
    EXPECT_EQ(TypeKeys(buffer, "xABOUT"), "000001");
}

struct BatchCase {
    std::string name;
    bool batch;
};

class IsBatchScriptTest : public testing::TestWithParam<BatchCase> {};

TEST_P(IsBatchScriptTest, ByExtensionWithoutRegardToCase) {
    EXPECT_EQ(IsBatchScript(GetParam().name), GetParam().batch) << GetParam().name;
}

// Only the last extension of the file name itself counts: a dot in a folder name or an earlier
// ".bat" does not.
INSTANTIATE_TEST_SUITE_P(Cases, IsBatchScriptTest,
                         testing::Values(BatchCase{"rsdown.bat", true}, BatchCase{"custom.Cmd", true},
                                         BatchCase{"/opt/x/script/system/lcldown.sh", true}, BatchCase{"RUN.SH", true},
                                         BatchCase{"prog.exe", false}, BatchCase{"prog", false},
                                         BatchCase{"/dir.bat/prog", false}, BatchCase{"notes.bat.txt", false},
                                         BatchCase{"", false}));

TEST(FindListKeyTest, MatchesTrimmedKeyBeforeTheFirstBar) {
    // Both the second and the third item have the key 3; the first match wins, and the result is
    // its index from 0.
    EXPECT_EQ(FindListKey({"12|x", " 3 |y", "3|z"}, "3"), 1);
    EXPECT_EQ(FindListKey({"12|x", " 3 |y"}, "4"), -1);
    // An item without a bar has no key, even if its whole text is equal.
    EXPECT_EQ(FindListKey({"3", "3|a"}, "3"), 1);
    // Unlike the script extensions above, keys are compared with regard to case.
    EXPECT_EQ(FindListKey({"Model A|1"}, "model a"), -1);
    EXPECT_EQ(FindListKey({"Model A  |1|2"}, "Model A"), 0);
    EXPECT_EQ(FindListKey({}, "x"), -1);
}

// ---- Numbers and times --------------------------------------------------

TEST(TryParseIntTest, AcceptsOnlyPlainDecimalIntegers) {
    EXPECT_EQ(TryParseInt64("0"), 0);
    EXPECT_EQ(TryParseInt64("-17"), -17);
    EXPECT_EQ(TryParseInt64("+17"), 17);
    EXPECT_EQ(TryParseInt64("9223372036854775807"), INT64_MAX);
    // One above the largest 64-bit value is refused rather than wrapped or cut to the limit.
    EXPECT_EQ(TryParseInt64("9223372036854775808"), std::nullopt);
    for (const char* bad : {"", "+", "-", "+-1", " 1", "1 ", "0x10", "$10", "1.5", "abc"}) {
        EXPECT_EQ(TryParseInt64(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(TryParseInt32("2147483647"), INT32_MAX);
    // Fits 64 bits but not 32, so the narrower form needs a range check of its own.
    EXPECT_EQ(TryParseInt32("2147483648"), std::nullopt);
    EXPECT_EQ(TryParseInt32("-2147483648"), INT32_MIN);
}

struct TimeCase {
    std::string seconds;
    std::optional<TimeOfDay> time;  // nothing: out of range
};

class SecondsToTimeTest : public testing::TestWithParam<TimeCase> {};

// The same input goes through both forms: where one gives no value, the other must throw.
TEST_P(SecondsToTimeTest, BothFormsAgree) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(TrySecondsToTime(c.seconds), c.time) << c.seconds;
    if (c.time) {
        EXPECT_EQ(SecondsToTime(c.seconds), *c.time);
    } else {
        EXPECT_THROW(SecondsToTime(c.seconds), std::out_of_range);
    }
}

// 3661 is 3600 + 60 + 1, so one of each unit. A day ends at 86399; 86400 is refused and does not
// wrap to midnight. Text that is not a number reads as 0 and gives midnight, so it is not treated
// like a number out of range.
INSTANTIATE_TEST_SUITE_P(Cases, SecondsToTimeTest,
                         testing::Values(TimeCase{"0", TimeOfDay{0, 0, 0}}, TimeCase{"3661", TimeOfDay{1, 1, 1}},
                                         TimeCase{"86399", TimeOfDay{23, 59, 59}}, TimeCase{"abc", TimeOfDay{0, 0, 0}},
                                         TimeCase{"", TimeOfDay{0, 0, 0}}, TimeCase{"86400", std::nullopt},
                                         TimeCase{"-1", std::nullopt}, TimeCase{"99999999999", std::nullopt}));

TEST(SecondsToTimeTest, ErrorNamesTheValue) {
    try {
        SecondsToTime("90000");
        // Reached only when nothing was thrown, which would otherwise let the test pass without
        // checking anything.
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("90000"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace ondalink

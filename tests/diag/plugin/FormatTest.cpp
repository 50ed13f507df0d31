// The value texts of the data windows, the bars, the event lines and the
// menu tables, each against a table of cases.

#include <gtest/gtest.h>

#include <algorithm>

#include "common/Constants.h"
#include "common/DiagTextKeys.h"
#include "diag/plugin/DllUtils.h"
#include "diag/plugin/EventLines.h"
#include "diag/plugin/FamilyFormat.h"
#include "diag/plugin/MenuTables.h"
#include "diag/plugin/PluginTexts.h"
#include "diag/plugin/RowTables.h"

namespace ondalink::plugin {
namespace {

// The words stand in the order none, unknown, unavailable, overrange, and the initialiser fills
// them by position. Four different short words let a failed expectation show which branch the
// formatter took.
const ValueWords kWords{"NONE", "UNK", "UNAV", "OVER"};

// Holds the same four words as kWords, for the formatters that look them up in a table. The two
// must agree, because Row() passes both to FormatRow and a test can't tell which one a word came
// from. Each call builds a new table, so a test can add keys without changing another test.
TableTexts WordTexts() {
    TableTexts texts;
    texts.Set(kTeskalSection, "None", "NONE");
    texts.Set(kTeskalSection, "Unknown", "UNK");
    texts.Set(kTeskalSection, "Unavailable", "UNAV");
    texts.Set(kTeskalSection, "Overrange", "OVER");
    return texts;
}

// One raw reply field and how it is to be shown. When scaled is set, the integer is divided by ten
// to the power of decimals: "1205" with 2 decimals reads 12.05. The rows that aren't scaled give 0
// decimals.
struct ValueCase {
    const char* text;
    const char* unit;
    bool scaled;
    int decimals;
    char separator;
    const char* expected;
};

class FormatValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FormatValueTest, GivesTheShownText) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(FormatValue(c.text, c.unit, c.scaled, c.decimals, kWords, c.separator), c.expected)
        << "text \"" << c.text << "\"";
}

// Trailing zeros go together with the separator, so "60" becomes "6 A" and not "6.0 A". "-5" has
// to keep its sign although its whole part is 0. The smallest 64-bit integer has no positive
// counterpart in that type, so it catches a formatter that simply negates the value. Words come
// without the unit, and "12.5" is unknown because raw fields are integers.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatValueTest,
    ::testing::Values(ValueCase{"2305", " V", false, 0, '.', "2305 V"}, ValueCase{"57", " A", true, 1, '.', "5.7 A"},
                      ValueCase{"60", " A", true, 1, '.', "6 A"}, ValueCase{"0", " W", false, 0, '.', "0 W"},
                      ValueCase{"-5", " V", true, 1, '.', "-0.5 V"}, ValueCase{"-57", " A", true, 1, '.', "-5.7 A"},
                      ValueCase{"1205", " A", true, 2, '.', "12.05 A"}, ValueCase{"555", "", true, 1, ',', "55,5"},
                      ValueCase{"-9223372036854775808", "", true, 1, '.', "-922337203685477580.8"},
                      ValueCase{"@", " V", false, 0, '.', "OVER"}, ValueCase{"&", " V", true, 1, '.', "UNAV"},
                      ValueCase{"", " V", false, 0, '.', "UNK"}, ValueCase{"abc", " W", false, 0, '.', "UNK"},
                      ValueCase{"12.5", " V", false, 0, '.', "UNK"}));

// Every non-zero integer in the cases is on, negative ones too. "@" isn't an integer and falls to
// the unknown word here, whereas FormatValue has an overrange word for it.
TEST(FormatOnOff, IntegersAreFlagsAndTheRestMissing) {
    EXPECT_EQ(FormatOnOff("2", kWords), "On");
    EXPECT_EQ(FormatOnOff("0", kWords), "Off");
    EXPECT_EQ(FormatOnOff("-1", kWords), "On");
    EXPECT_EQ(FormatOnOff("@", kWords), "UNK");
    EXPECT_EQ(FormatOnOff("&", kWords), "UNAV");
}

struct DurationCase {
    int64_t seconds;
    const char* expected;
};

class FormatDurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(FormatDurationTest, GivesHoursMinutesSeconds) {
    EXPECT_EQ(FormatDuration(GetParam().seconds), GetParam().expected) << GetParam().seconds;
}

// Leading units that are zero are left out, while the units after the first are padded to two
// digits. Hours don't roll over into days: 25 * 3600 + 61 is 90061 seconds and reads "25 h  01 m
// 01 s". A negative duration is shown as 0 s.
INSTANTIATE_TEST_SUITE_P(Table, FormatDurationTest,
                         ::testing::Values(DurationCase{45, "45 s"}, DurationCase{59, "59 s"},
                                           DurationCase{60, "1 m  00 s"}, DurationCase{75, "1 m  15 s"},
                                           DurationCase{3600, "1 h  00 m  00 s"}, DurationCase{3725, "1 h  02 m  05 s"},
                                           DurationCase{25 * 3600 + 61, "25 h  01 m  01 s"},
                                           DurationCase{5400, "1 h  30 m  00 s"}, DurationCase{0, "0 s"},
                                           DurationCase{-3, "0 s"}));

// TwoDigits keeps the last two digits, so 123 gives "23". PadWithBlanks adds a blank only on a
// side that lacks one, which makes a second call harmless, and it leaves an empty text empty.
TEST(SmallFormatters, TwoDigitsAndPadding) {
    EXPECT_EQ(TwoDigits(7), "07");
    EXPECT_EQ(TwoDigits(59), "59");
    EXPECT_EQ(TwoDigits(123), "23");
    EXPECT_EQ(PadWithBlanks("5 V"), " 5 V ");
    EXPECT_EQ(PadWithBlanks(" 5 V "), " 5 V ");
    EXPECT_EQ(PadWithBlanks(" 5 V"), " 5 V ");
    EXPECT_EQ(PadWithBlanks(""), "");
}

TEST(TimeOfDayConversion, SecondsBelowADayOnly) {
    EXPECT_EQ(SecondsToDateTime(0), (TimeOfDay{0, 0, 0}));
    EXPECT_EQ(SecondsToDateTime(3725), (TimeOfDay{1, 2, 5}));
    EXPECT_EQ(SecondsToDateTime(86399), (TimeOfDay{23, 59, 59}));
    // A day or more is no time of day: nothing, so the control is disabled.
    EXPECT_FALSE(SecondsToDateTime(86400).has_value());
    // The largest unsigned 32-bit value would turn into -1 if it were narrowed to a signed int,
    // and so pass a check that only looks for values below a day.
    EXPECT_FALSE(SecondsToDateTime(4294967295u).has_value());
    EXPECT_EQ(TimeToSeconds({23, 59, 59}), 86399);
    // The conversion back must return the same second; 45296, for example, is 12:34:56.
    // Dereferencing the optional is allowed because each value in the list is below 86400.
    for (uint32_t s : {0u, 1u, 59u, 3600u, 45296u, 86399u}) EXPECT_EQ(TimeToSeconds(*SecondsToDateTime(s)), s);
}

// Text and colour are looked up separately. Status 1 has no text in this table and shows its
// number behind the unknown word, yet it keeps its own colour. Status 7 has neither, so it gets
// the number and gray. A field that isn't a number has nothing to quote and shows the bare word.
TEST(FamilyFormat, StatusTextAndColour) {
    TableTexts texts = WordTexts();
    texts.Set(kUpsCustomSection, "UpsStatus0", "On mains");
    StatusView s = FormatUpsStatus("0", texts);
    EXPECT_EQ(s.text, "On mains");
    EXPECT_EQ(s.color, 0x00FF00u);
    s = FormatUpsStatus("1", texts);  // key missing
    EXPECT_EQ(s.text, "UNK = <1>");
    EXPECT_EQ(s.color, 0xFFFF00u);
    s = FormatUpsStatus("7", texts);
    EXPECT_EQ(s.text, "UNK = <7>");
    EXPECT_EQ(s.color, kStatusGray);
    s = FormatUpsStatus("&", texts);
    EXPECT_EQ(s.text, "UNK");
    EXPECT_EQ(s.color, kStatusGray);
}

// The table holds no fault texts, which shows that the picture depends on the number alone: 0
// gives Ok and 3 gives Alarm even so. For 9 and for "x" there is no picture, and only the numeric
// one is quoted in the text.
TEST(FamilyFormat, FaultPictures) {
    TableTexts texts = WordTexts();
    EXPECT_EQ(FormatUpsFault("0", texts).picture, FaultPicture::Ok);
    EXPECT_EQ(FormatUpsFault("3", texts).picture, FaultPicture::Alarm);
    EXPECT_EQ(FormatUpsFault("9", texts).picture, FaultPicture::None);
    EXPECT_EQ(FormatUpsFault("9", texts).text, "UNK = <9>");
    EXPECT_EQ(FormatUpsFault("x", texts).picture, FaultPicture::None);
    EXPECT_EQ(FormatUpsFault("x", texts).text, "UNK");
}

TEST(FamilyFormat, RowWords) {
    TableTexts texts = WordTexts();
    texts.Set(kTeskalSection, "Unlimited", "Unlimited");
    texts.Set(kUpsCustomSection, "IODip2", "Medium");
    EXPECT_EQ(FormatFrequency("1", kWords), "60 Hz");
    EXPECT_EQ(FormatFrequency("0", kWords), "50 Hz");
    // Only 0 and 1 stand for a frequency. Another number gives the plain unknown word, without the
    // quoted number that the dip level shows.
    EXPECT_EQ(FormatFrequency("2", kWords), "UNK");
    EXPECT_EQ(FormatFrequency("&", kWords), "UNAV");
    // Autonomy shows "&" as unknown, while frequency, battery time and run time show it as
    // unavailable. A shared helper for these formatters would have to keep that difference.
    EXPECT_EQ(FormatAutonomy("&", kWords), "UNK");
    EXPECT_EQ(FormatAutonomy("75", kWords), "1 m  15 s");
    EXPECT_EQ(FormatDipLevel("2", texts, kWords), "Medium");
    // A level without a text in the table is shown by its number, so the user can still report it.
    EXPECT_EQ(FormatDipLevel("3", texts, kWords), "UNK = <3>");
    EXPECT_EQ(FormatDipLevel("5", texts, kWords), "UNK = <5>");
    EXPECT_EQ(FormatDipLevel("@", texts, kWords), "UNK");
    EXPECT_EQ(FormatThresholdsMode("2", texts, kWords), "UNK = <2>");
    // Zero means no limit here, not a duration of "0 s"; other numbers go through the duration
    // format, 5400 giving one hour and a half.
    EXPECT_EQ(FormatBatteryTime("0", texts, kWords), "Unlimited");
    EXPECT_EQ(FormatBatteryTime("5400", texts, kWords), "1 h  30 m  00 s");
    EXPECT_EQ(FormatBatteryTime("&", texts, kWords), "UNAV");
    EXPECT_EQ(FormatRunTime("90061", kWords), "25 h  01 m  01 s");
    EXPECT_EQ(FormatRunTime("&", kWords), "UNAV");
}

// The first argument says whether there is a fault and the second which module it is. With "0"
// first, the 5 is ignored. Module 17 takes its name from ModuleFaultNames, while 18 is shown as a
// bare number, so the table must not be indexed with it. "&" in either place counts as no fault.
TEST(FamilyFormat, HardwareRows) {
    EXPECT_EQ(FormatFaultyModule("0", "5", kWords), "NONE");
    EXPECT_EQ(FormatFaultyModule("2", "17", kWords), std::string(ModuleFaultNames[17]));
    EXPECT_EQ(FormatFaultyModule("2", "18", kWords), "18");
    EXPECT_EQ(FormatFaultyModule("2", "&", kWords), "NONE");
    EXPECT_EQ(FormatFaultyModule("&", "3", kWords), "NONE");
    // The reply carries the magnitude and the formatter turns the sign round: 380 reads -380 V,
    // and -5 reads 5 V.
    EXPECT_EQ(FormatNegativeBus("380", kWords), "-380 V");
    EXPECT_EQ(FormatNegativeBus("-5", kWords), "5 V");
    EXPECT_EQ(FormatNegativeBus("&", kWords), "UNAV");
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores. The two cover fields are in pixels.
struct BarCase {
    const char* name;
    BarSpec spec;
    const char* text;
    char separator;
    const char* valueText;
    int coverLeft;
    int coverWidth;
};

class BarTest : public ::testing::TestWithParam<BarCase> {};

// A parent of client width 200 and bevel 2: the cover spans 202 pixels when
// the bar is empty and shrinks to the bevel when it is full.
TEST_P(BarTest, ValueTextAndCover) {
    const BarCase& c = GetParam();
    BarView view = UpdateBar(c.spec, c.text, c.separator, 200, 2);
    EXPECT_EQ(view.valueText, c.valueText);
    EXPECT_EQ(view.cover.left, c.coverLeft);
    EXPECT_EQ(view.cover.width, c.coverWidth);
}

// In each case left and width add up to 202. A load of 555 is 55.5 %, so the cover starts at 111,
// which is 55.5 % of 200, and is 91 wide. Values beyond the scale move the cover no further than
// its ends, but the text still shows them: 1500 reads 150 % and -5 reads -0.5 %. The temperature
// scale ends at 80, since 40 lands on 100.
INSTANTIATE_TEST_SUITE_P(Table, BarTest,
                         ::testing::Values(BarCase{"LoadFull", LoadBar(), "1000", '.', " 100 % ", 200, 2},
                                           BarCase{"LoadFraction", LoadBar(), "555", ',', " 55,5 % ", 111, 91},
                                           BarCase{"LoadNotAvailable", LoadBar(), "&", '.', " ??? ", 0, 202},
                                           BarCase{"LoadAboveTop", LoadBar(), "1500", '.', " 150 % ", 200, 2},
                                           BarCase{"LoadNegativeSignAndMagnitude", LoadBar(), "-5", '.', " -0.5 % ", 0,
                                                   202},
                                           BarCase{"TemperatureHalf", TemperatureBar(), "40", '.',
                                                   " 40 \u00BA"
                                                   "C ",
                                                   100, 102},
                                           BarCase{"TemperatureNegative", TemperatureBar(), "-3", '.',
                                                   " -3 \u00BA"
                                                   "C ",
                                                   0, 202}),
                         [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

// The text of the row with that caption key in a window's table.
std::string Row(const RowWindowSpec& spec, std::string_view key, const StringList& items, char separator = '.') {
    TableTexts texts = WordTexts();
    texts.Set(kTeskalSection, "Unlimited", "Unlimited");
    // Rows are found by caption key and not by position, so the order of a window's rows can
    // change without touching the tests.
    for (const ValueRow& row : spec.rows) {
        if (row.captionKey == key) return FormatRow(row, items, texts, kWords, separator);
    }
    // An ASSERT macro can't be used in a function that returns a value. This records the failure
    // and goes on, and the empty text returned then fails the caller's comparison too.
    ADD_FAILURE() << "no row " << key;
    return {};
}

TEST(RowTables, RowsShowTheirFieldsInTheirUnits) {
    // The first item is the reply's number, so the fields count from 1. The voltage is item 1, the
    // current is item 4 (35 shown as 3,5 A), and the frequency is item 6, where 1 means 60 Hz.
    const StringList output{"102", "230", "700", "800", "35", "120", "1", "0", "1", "2", "0", "1", "50"};
    EXPECT_EQ(Row(OutputWindowSpec(), "IOOutputVoltage", output), " 230 V ");
    EXPECT_EQ(Row(OutputWindowSpec(), "IOOutputApPower", output), " 800 VA ");
    EXPECT_EQ(Row(OutputWindowSpec(), "IOOutputAcPower", output), " 700 W ");
    EXPECT_EQ(Row(OutputWindowSpec(), "IOOutputCurrent", output, ','), " 3,5 A ");
    EXPECT_EQ(Row(OutputWindowSpec(), "IOOutFrequency", output), " 60 Hz ");
    EXPECT_EQ(Row(OutputWindowSpec(), "IOBypass", output), " Off ");
    EXPECT_EQ(Row(OutputWindowSpec(), "IONoLoadThresold", output), " 50 W ");
    EXPECT_EQ(Row(OutputWindowSpec(), "IOOutFrequency", {"102", "1", "2", "3", "4", "5", "2"}), " UNK ");

    // The voltages come in tenths, so 2712 reads 271.2 V. The 0 just before 5400 is the battery
    // time, shown as unlimited, and 5400 is the reserve time.
    const StringList battery{"106", "2712", "2350", "2100", "1", "0", "0", "5400", "1"};
    EXPECT_EQ(Row(BatteryWindowSpec(), "BattValue", battery), " 271.2 V ");
    EXPECT_EQ(Row(BatteryWindowSpec(), "BattMaxBatteryTime", battery), " Unlimited ");
    EXPECT_EQ(Row(BatteryWindowSpec(), "BattMaxReserveTime", battery), " 1 h  30 m  00 s ");

    EXPECT_EQ(Row(HardwareWindowSpec(), "HwIdFaultMod", {"108", "0", "5", "", "", "", "", "380", "380"}), " NONE ");
    // Three items are enough for this row: a row reads only its own fields and does not need the
    // whole reply.
    EXPECT_EQ(Row(HardwareWindowSpec(), "HwIdFaultMod", {"108", "2", "18"}), " 18 ");
    EXPECT_EQ(Row(HardwareWindowSpec(), "HwBusNegVoltage", {"108", "0", "0", "1", "2", "3", "4", "380", "380"}),
              " -380 V ");
    EXPECT_EQ(Row(HistoryWindowSpec(), "HistTotalTime", {"107", "90061", "0", "&"}), " 25 h  01 m  01 s ");
    EXPECT_EQ(Row(HistoryWindowSpec(), "HistBoosterNum", {"107", "90061", "0", "&"}), " UNAV ");
}

TEST(RowTables, ShortRepliesShowUnavailable) {
    // A field past the end of the reply is treated like "&" and gives the unavailable word, while
    // the fields that did arrive are shown as usual.
    EXPECT_EQ(Row(InputWindowSpec(), "IOPllLockRange", {"103", "230"}), " UNAV ");
    EXPECT_EQ(Row(InputWindowSpec(), "IOInputVoltage", {"103", "230"}), " 230 V ");
    // The input window leaves field 6 (stabiliser level) out.
    for (const ValueRow& row : InputWindowSpec().rows) EXPECT_NE(row.field, 6u) << row.captionKey;
    // Every caption key is in the language file's key table.
    for (const RowWindowSpec* spec :
         {&InputWindowSpec(), &OutputWindowSpec(), &BatteryWindowSpec(), &HardwareWindowSpec(), &HistoryWindowSpec()}) {
        for (const ValueRow& row : spec->rows) {
            EXPECT_NE(std::find(kUpsCustomTextKeys.begin(), kUpsCustomTextKeys.end(), row.captionKey),
                      kUpsCustomTextKeys.end())
                << row.captionKey;
        }
    }
}

TEST(EventLines, LinesOfTheReply) {
    // The second item is the number of events, and each item after it holds date, time and code
    // separated by commas. In "&,&,5" both date and time are missing, and the line is then the
    // event's text alone, with no leading blank.
    StringList items{"109", "2", "01/02/09,10:30,3", "&,&,5"};
    std::vector<std::string> lines = BuildEventLines(items, kWords);
    // This has to stop the test on a wrong size, because the next lines index into the result.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "01/02/09 10:30 " + std::string(EventCodeText(3)));
    EXPECT_EQ(lines[1], std::string(EventCodeText(5)));
}

TEST(EventLines, BadItemsAndCounts) {
    // A count of zero, or one that can't be read, still gives one line with the fitting word, so
    // the user doesn't face an empty list.
    EXPECT_EQ(BuildEventLines({"109", "0"}, kWords), std::vector<std::string>{"NONE"});
    EXPECT_EQ(BuildEventLines({"109", "&"}, kWords), std::vector<std::string>{"UNAV"});
    EXPECT_EQ(BuildEventLines({"109", "x"}, kWords), std::vector<std::string>{"UNK"});
    EXPECT_EQ(BuildEventLines({"109"}, kWords), std::vector<std::string>{"UNK"});
    // Code 40, a missing code, a non-numeric code: no line; the date alone
    // when the time is "&".
    std::vector<std::string> lines =
        BuildEventLines({"109", "5", "01/02/09,10:30,40", "01/02/09,10:30", "a,b,c", "01/02/09,&,39"}, kWords);
    // The count says 5 but only four items follow, so the loop must also stop at the end of the
    // items. Of the four, just the one with code 39 makes a line.
    EXPECT_EQ(lines, std::vector<std::string>{"01/02/09 " + std::string(EventCodeText(39))});
}

TEST(EventLines, CountFromTheNetworkIsCapped) {
    // The count is the largest signed 32-bit integer and must not be used to size or index
    // anything. The 2000 items all make valid lines, so it is the cap that ends the list; raising
    // kMaxEventLines above 2000 would need more items here.
    StringList items{"109", "2147483647"};
    for (int i = 0; i < 2000; ++i) items.push_back("&,&,1");
    EXPECT_EQ(BuildEventLines(items, kWords).size(), kMaxEventLines);
}

TEST(MenuTables, ItemsWithoutLanguageFile) {
    TableTexts none;
    // Positions start at 1, so 0 and 12 lie just outside the eleven items. They give no text at
    // all, unlike position 6, a separator that gives "-".
    EXPECT_FALSE(MenuText(MenuTag::Ups, 0, none).has_value());
    EXPECT_FALSE(MenuText(MenuTag::Ups, 12, none).has_value());
    EXPECT_EQ(MenuText(MenuTag::Ups, 6, none), "-");
    EXPECT_EQ(MenuText(MenuTag::Ups, 2, none), "UPS Input Data");
    EXPECT_EQ(MenuText(MenuTag::Tools, 11, none), "Setup");
    EXPECT_FALSE(MenuText(MenuTag::FileCommands, 2, none).has_value()) << "the host's menu has no entries here";
    TableTexts texts;
    // The number in a key isn't the menu position: item 2 is named by "Ups3". The text comes back
    // whole, with its hint, and overrides the built-in one.
    texts.Set(kUpsCustomSection, "Ups3", "UPS &Input Data,Measures");
    EXPECT_EQ(MenuText(MenuTag::Ups, 2, texts), "UPS &Input Data,Measures");
}

TEST(MenuTables, KeysAndPasswords) {
    std::vector<std::string> ups, tools;
    for (int i = 1; i <= kMenuItems; ++i) {
        ups.push_back(MenuKey(MenuTag::Ups, *FindMenuEntry(MenuTag::Ups, i)));
        tools.push_back(MenuKey(MenuTag::Tools, *FindMenuEntry(MenuTag::Tools, i)));
        EXPECT_FALSE(IsPasswordRequired(MenuTag::Ups, i)) << i;
    }
    // An empty key marks a position without a text in the language file, such as the separator at
    // 6.
    EXPECT_EQ(ups, (std::vector<std::string>{"Ups1", "Ups3", "Ups4", "Ups5", "Ups6", "", "Ups7", "Ups8", "", "Ups9",
                                             "Ups10"}));
    EXPECT_EQ(tools, (std::vector<std::string>{"Tools1", "", "Tools2", "", "Tools3", "Tools4", "", "Tools5", "Tools6",
                                               "", "Tools7"}));
    std::vector<int> protectedTools;
    // The range runs past both ends of the menu to show that a position without an entry needs no
    // password and isn't looked up out of bounds.
    for (int i = -1; i <= 13; ++i) {
        if (IsPasswordRequired(MenuTag::Tools, i)) protectedTools.push_back(i);
    }
    // Of the tool positions that have a key, only 3 is free of a password. It is the item that a
    // buzzer reply checks.
    EXPECT_EQ(protectedTools, (std::vector<int>{1, 5, 6, 8, 9, 11}));
    EXPECT_FALSE(IsPasswordRequired(MenuTag::FileCommands, 1));
    // Every key the tables name is in the language file's key table.
    for (const std::string& key : ups) {
        if (key.empty()) continue;
        EXPECT_NE(std::find(kUpsCustomTextKeys.begin(), kUpsCustomTextKeys.end(), key), kUpsCustomTextKeys.end())
            << key;
    }
}

// The text is split at its first comma, so a hint may contain commas itself. Without a comma
// everything is caption and the hint is empty. The "&" stays in the caption, and blanks alone
// count as no caption.
TEST(MenuTables, CaptionAndHint) {
    EXPECT_EQ(MenuCaption("&Events,Events stored, in the UPS"), "&Events");
    EXPECT_EQ(MenuHint("&Events,Events stored, in the UPS"), "Events stored, in the UPS");
    EXPECT_EQ(MenuCaption("Setup"), "Setup");
    EXPECT_EQ(MenuHint("Setup"), "");
    EXPECT_EQ(MenuCaption("  "), "");
}

}  // namespace
}  // namespace ondalink::plugin

/*
 * Checks the plain functions between the UPS's text fields and the setup pages: what a control
 * shows for a field, what it writes back, whether a page counts as changed and whether a set of
 * fields may be sent. The text "&" runs through them as the unknown value: it keeps what was read
 * before, disables a control or leaves a setting alone. The functions are tested apart from the
 * model, with tables of inputs and expected results and no state shared between tests.
 */
#include <gtest/gtest.h>

#include <optional>

#include "diag/plugin/setup/FamilySetup.h"
#include "diag/plugin/setup/SetupRecords.h"

namespace ondalink::plugin {
namespace {

// Turns numbers into the texts a combo box holds, so that a case can list its items as plain
// integers.
StringList Items(std::initializer_list<int> values) {
    StringList items;
    for (int v : values) items.push_back(std::to_string(v));
    return items;
}

struct NearestCase {
    const char* name;
    StringList items;
    const char* field;
    int expected;
};

class NearestComboItem : public ::testing::TestWithParam<NearestCase> {};

// The result is an index into the items, not a value, and -1 means that nothing is selected.
TEST_P(NearestComboItem, SelectsTheExactOrNearestItem) {
    const NearestCase& c = GetParam();
    const int index = ComboIndexFromField(c.items, c.field);
    ASSERT_EQ(index, c.expected);
}

// The voltage list rises by one volt from 201 to 246, so 229 is at index 229 - 201 = 28 and the
// last item at 45. Values outside the list get its nearer end. 225 is 5 away from both 220 and
// 230, and the lower index wins. An item that is no number ends the search with the last index, 2,
// while a field that is no number selects nothing.
INSTANTIATE_TEST_SUITE_P(Vectors, NearestComboItem,
                         ::testing::Values(NearestCase{"Exact229", OutputVoltageItems(), "229", 28},
                                           NearestCase{"Above246GivesLast", OutputVoltageItems(), "250", 45},
                                           NearestCase{"Below201GivesFirst", OutputVoltageItems(), "200", 0},
                                           NearestCase{"TieGivesLower", Items({220, 230}), "225", 0},
                                           NearestCase{"NearerUpper", Items({220, 230}), "226", 1},
                                           NearestCase{"UnknownGivesNone", Items({220, 230}), "&", -1},
                                           NearestCase{"TextGivesNone", Items({220, 230}), "abc", -1},
                                           NearestCase{"ItemNotANumberStopsAtLast", StringList{"220", "x", "240"},
                                                       "235", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StoreField, UnknownKeepsTheValueReadBefore) {
    std::string target = "230";
    // Blanks are ignored when looking for "&" but are not removed from a value that is stored, as
    // the next field shows.
    StoreField(target, " & ");
    EXPECT_EQ(target, "230");
    StoreField(target, " 231");
    EXPECT_EQ(target, " 231") << "stored as received";
}

TEST(FieldRoutines, CheckBoxAndEdit) {
    struct Case {
        const char* field;
        bool checked, enabled, ok;
    } cases[] = {
        {"&", false, false, true}, {"0", false, true, true}, {"7", true, true, true}, {"@", false, false, false}};
    // Unknown and unreadable both leave the box unchecked and disabled; Ok alone tells them apart.
    // A number other than 0 counts as checked, here 7.
    for (const Case& c : cases) {
        CheckView v = CheckFromField(c.field);
        EXPECT_EQ(v.Checked, c.checked) << c.field;
        EXPECT_EQ(v.Enabled, c.enabled) << c.field;
        EXPECT_EQ(v.Ok, c.ok) << c.field;
    }
    EXPECT_EQ(CheckToField(false, true), "0") << "a box disabled by \"&\" is written as 0";
    EXPECT_EQ(CheckToField(true, true), "1");

    // A negative number is a valid field, so the edit stays enabled, but there is no text to put
    // into it. Callers have to look at HasText before they use Text.
    EditView negative = EditFromField("-5");
    EXPECT_TRUE(negative.Enabled);
    EXPECT_FALSE(negative.HasText) << "a negative value leaves the text as it was";
    EditView bad = EditFromField("@");
    EXPECT_FALSE(bad.Enabled);
    EXPECT_FALSE(bad.Ok);
    EXPECT_EQ(EditFromField("750").Text, "750");
}

TEST(FieldRoutines, DurationsOfADayOrMoreAreNotNumbers) {
    // 86399 is the last second of a day and the largest duration accepted. 4294968 seconds would
    // be 4294968000 milliseconds, more than an unsigned 32-bit number holds (4294967295), and it
    // gets the same answer as 86400. A refused field reports 0 seconds, the same number as "0",
    // which means unlimited, so Ok and Unlimited have to be read before Seconds.
    struct Case {
        const char* field;
        bool changes, unlimited, ok;
        int seconds;
    } cases[] = {{"&", false, false, true, 0},      {"0", true, true, true, 0},
                 {"600", true, false, true, 600},   {"86399", true, false, true, 86399},
                 {"86400", false, false, false, 0}, {"4294968", false, false, false, 0},
                 {"-1", false, false, false, 0},    {"x", false, false, false, 0}};
    for (const Case& c : cases) {
        DurationView v = DurationFromField(c.field);
        EXPECT_EQ(v.Changes, c.changes) << c.field;
        EXPECT_EQ(v.Unlimited, c.unlimited) << c.field;
        EXPECT_EQ(v.Ok, c.ok) << c.field;
        EXPECT_EQ(v.Seconds, c.seconds) << c.field;
    }
    // The first flag stands for unlimited and wins with "0" whatever the seconds are. The second
    // writes the seconds, and with neither flag set the field goes out as unknown.
    EXPECT_EQ(DurationToField(true, false, 99), "0");
    EXPECT_EQ(DurationToField(false, true, 99), "99");
    EXPECT_EQ(DurationToField(false, false, 99), "&");
}

TEST(FieldRoutines, ThresholdsAndDates) {
    // The first field is the mode: "0" means fixed thresholds, "&" changes nothing and "2" is
    // refused. The other two are tenths of a volt, so "330" becomes 33.0 and "295" becomes 29.5.
    ThresholdsView t = ThresholdsFromFields("0", "330", "295");
    EXPECT_TRUE(t.Changes);
    EXPECT_FALSE(t.Automatic);
    EXPECT_DOUBLE_EQ(t.Reserve, 33.0);
    EXPECT_DOUBLE_EQ(t.Exhaust, 29.5);
    EXPECT_FALSE(ThresholdsFromFields("2", "330", "295").Ok);
    EXPECT_FALSE(ThresholdsFromFields("&", "330", "295").Changes);

    // Day 30 is within 1 to 31 but February does not have it, so the date is checked as a whole
    // and not field by field.
    DateView feb30 = DateFromFields("9", "2", "30");
    EXPECT_FALSE(feb30.Enabled);
    EXPECT_FALSE(feb30.Ok);
    DateView march = DateFromFields("9", "3", "5");
    EXPECT_TRUE(march.Valid);
    // The year field counts from 2000, so "9" is 2009.
    EXPECT_EQ(march.Year, 2009);
    // 31 December 2010 was a Friday, so the result 5 means that Sunday is 0.
    EXPECT_EQ(WeekdayOf(2010, 12, 31), 5);
    // Hours run from 0 to 23. Three unknown fields are still a readable reply, hence Ok.
    EXPECT_FALSE(TimeFromFields("24", "0", "0").Ok);
    EXPECT_TRUE(TimeFromFields("&", "&", "&").Ok);
}

TEST(CalendarReply, StepsByIndexWithinABoundedCount) {
    TProgrData data;
    // The items are the reply's code, the enabled flag, the count and then the steps. Each step
    // goes to the place named by its own first number, not by its position in the reply. With a
    // count of 3 the places are 0 to 2, so the step numbered 3 is dropped.
    ParseCalendarReply(data, {"112", "1", "3", "0,*,*,*,22,00,1", "2,*,*,1,07,05,2", "3,*,*,*,00,00,0"});
    ASSERT_EQ(data.Steps.size(), 3u);
    EXPECT_EQ(data.Steps[0], "0,*,*,*,22,00,1");
    EXPECT_EQ(data.Steps[1], "") << "a step the reply does not give stays empty";
    EXPECT_EQ(data.Steps[2], "2,*,*,1,07,05,2");

    // The record still holds three steps from the reply before, so this also shows that an
    // unreadable count removes the old ones. 4000000000 is more than a signed 32-bit number holds.
    ParseCalendarReply(data, {"112", "1", "4000000000"});
    EXPECT_TRUE(data.Steps.empty()) << "a count above the step limit is unreadable";
    EXPECT_FALSE(ProgrammingCount(data.Count).has_value());
    EXPECT_EQ(ProgrammingCount("255"), 255);
}

TEST(FamilyLimits, ThresholdsAndRangeCaptions) {
    // The separator changes the decimals of the limits and nothing else in the caption; the
    // no-load range has whole watts and takes no separator.
    EXPECT_EQ(ThresholdRangeCaption(kReserveLimits, '.'), "V  ->  Range: [32.0 : 34.0]");
    EXPECT_EQ(ThresholdRangeCaption(kExhaustLimits, ','), "V  ->  Range: [28,0 : 31,9]");
    EXPECT_EQ(NoLoadRangeCaption(700), "W  ->  Range: [0 : 700]");
    // Volts come back as whole tenths, or as nothing when they are outside the limits. The limits
    // themselves are allowed: 28.0 is the lowest exhaust threshold and gives 280. 31.95 passes
    // although the caption ends at 31.9, because cut to tenths it is 319.
    EXPECT_EQ(ThresholdTenths(32.9, kReserveLimits), 329);
    EXPECT_EQ(ThresholdTenths(28.0, kExhaustLimits), 280);
    EXPECT_FALSE(ThresholdTenths(34.1, kReserveLimits).has_value());
    EXPECT_EQ(ThresholdTenths(31.95, kExhaustLimits), 319) << "truncated, not rounded";
}

// One Save of a threshold edit. The answer depends on whether the text is still the one the edit
// was given: then the value read goes back untouched, otherwise the text is parsed and held to the
// limits. An empty written means that the value is refused.
struct ThresholdCase {
    const char* name;
    const char* text;                  // what the edit holds at Save
    std::optional<std::string> shown;  // what it was given for the fixed threshold read
    const char* read;                  // the threshold read, in tenths
    char separator;
    ThresholdLimits limits;
    std::optional<std::string> written;
};

class ThresholdFields : public ::testing::TestWithParam<ThresholdCase> {};

// Comparing texts and not numbers is what separates a value left alone from one that was typed:
// with "23.0" shown for 230, "23.0" goes back as "230", but "23" is a typed value below 32.0 and
// is refused.
TEST_P(ThresholdFields, OnlyTypedValuesAreHeldToTheLimits) {
    const ThresholdCase& c = GetParam();
    EXPECT_EQ(ThresholdField(c.text, c.shown, c.read, c.separator, c.limits), c.written);
}

// No text given is not the same as an empty text given: the automatic case uses this empty
// optional, the unreadable one uses "".
const std::optional<std::string> kNothingShown;

// "230." is what four characters hold of 230.0, the text for 2300, and it still counts as
// unchanged. In the last case the edit also holds what it was given, but the value read is "&" and
// no number, so there is nothing to send back.
INSTANTIATE_TEST_SUITE_P(
    Battery, ThresholdFields,
    ::testing::Values(
        // The UPS's own values outside the family's limits go back as read.
        ThresholdCase{"ReserveLeftAsReadBelowTheLimits", "23.0", "23.0", "230", '.', kReserveLimits, "230"},
        ThresholdCase{"ExhaustLeftAsReadBelowTheLimits", "21.0", "21.0", "210", '.', kExhaustLimits, "210"},
        ThresholdCase{"LeftAsReadWithTheLocaleSeparator", "23,0", "23,0", "230", ',', kReserveLimits, "230"},
        ThresholdCase{"LeftAsReadWithBlanks", " 23.0 ", "23.0", "230", '.', kReserveLimits, "230"},
        ThresholdCase{"LeftAsReadAboveTheLimits", "35.5", "35.5", "355", '.', kReserveLimits, "355"},
        ThresholdCase{"LeftAsReadCutToTheEditsLength", "230.", "230.", "2300", '.', kReserveLimits, "2300"},
        ThresholdCase{"LeftAsReadInside", "33.0", "33.0", "330", '.', kReserveLimits, "330"},
        // What the user typed is checked.
        ThresholdCase{"TypedInside", "32.5", "23.0", "230", '.', kReserveLimits, "325"},
        ThresholdCase{"TypedWholeVolts", "33", "23.0", "230", '.', kReserveLimits, "330"},
        ThresholdCase{"TypedBelow", "23.5", "23.0", "230", '.', kReserveLimits, std::nullopt},
        ThresholdCase{"TypedAbove", "34.1", "33.0", "330", '.', kReserveLimits, std::nullopt},
        ThresholdCase{"TypedTheReadValueOtherwiseWritten", "23", "23.0", "230", '.', kReserveLimits, std::nullopt},
        ThresholdCase{"TypedDecimalsCutOff", "31.95", "30.0", "300", '.', kExhaustLimits, "319"},
        ThresholdCase{"TypedWithTheLocaleSeparator", "32,9", "33,0", "330", ',', kReserveLimits, "329"},
        ThresholdCase{"OtherSeparatorIsNoNumber", "32.9", "33,0", "330", ',', kReserveLimits, std::nullopt},
        ThresholdCase{"EmptiedEdit", "", "33.0", "330", '.', kReserveLimits, std::nullopt},
        ThresholdCase{"NoNumber", "3x.0", "33.0", "330", '.', kReserveLimits, std::nullopt},
        ThresholdCase{"NoExponent", "3e1", "33.0", "330", '.', kReserveLimits, std::nullopt},
        ThresholdCase{"TwoSeparators", "3.3.", "33.0", "330", '.', kReserveLimits, std::nullopt},
        // Thresholds the UPS chose itself (automatic mode) are no fixed
        // values to keep: choosing fixed thresholds needs values within the
        // limits.
        ThresholdCase{"AutomaticReadIsNoFixedValue", "0.0", kNothingShown, "0", '.', kReserveLimits, std::nullopt},
        ThresholdCase{"UnreadableReadIsNoFixedValue", "", "", "&", '.', kReserveLimits, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// built holds the fields as the page made them and lastRead the ones the UPS gave last, which fill
// the gaps. badField is an index into built starting at 0, and it is compared only for cases that
// are refused.
struct WriteCase {
    const char* name;
    int code;
    StringList built;
    StringList lastRead;
    bool ok;
    StringList sent;
    int badField;
    // The box that names a refused field: the user can correct it, or its
    // value came from the UPS and its control cannot change it.
    const char* message = nullptr;
};

class WriteFieldChecks : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteFieldChecks, NothingTheServerRefusesIsSent) {
    const WriteCase& c = GetParam();
    WriteCheck check = CheckWriteFields(c.code, c.built, c.lastRead);
    EXPECT_EQ(check.Ok, c.ok);
    // A check gives either the fields to send or the index of the refused one, so each side is
    // looked at only when it applies.
    if (c.ok) {
        EXPECT_EQ(check.Fields, c.sent);
    } else {
        EXPECT_EQ(check.BadField, c.badField);
        EXPECT_EQ(RefusedFieldMessageKey(check), c.message);
    }
}

// A field left empty or "&" takes the value last read, and the result must still be valid. The
// empty no-load field 7 becomes "450". Dip "&" becomes "4", which is refused at index 4. The
// clock's date takes month 13 and is refused at index 1. These last two name the UPS as the
// source, since the bad value was not typed. An emptied edit with nothing read, or a step with
// hour -1, gets the other message.
INSTANTIATE_TEST_SUITE_P(Pages, WriteFieldChecks,
                         ::testing::Values(WriteCase{"OutputAsBuilt",
                                                     301,
                                                     {"230", "0", "1", "0", "2", "0", "1", "500"},
                                                     {},
                                                     true,
                                                     {"230", "0", "1", "0", "2", "0", "1", "500"},
                                                     -1},
                                           WriteCase{"EmptyNoLoadKeepsTheValueRead",
                                                     301,
                                                     {"230", "0", "1", "0", "2", "0", "1", ""},
                                                     {"230", "0", "1", "0", "2", "0", "1", "450"},
                                                     true,
                                                     {"230", "0", "1", "0", "2", "0", "1", "450"},
                                                     -1},
                                           WriteCase{"UnknownDipWithoutAValidReadRefuses",
                                                     301,
                                                     {"230", "0", "1", "0", "&", "0", "1", "500"},
                                                     {"230", "0", "1", "0", "4", "0", "1", "500"},
                                                     false,
                                                     {},
                                                     4,
                                                     "SetupFieldFromUpsMsg"},
                                           WriteCase{"EmptiedNoLoadNeverReadRefuses",
                                                     301,
                                                     {"230", "0", "1", "0", "2", "0", "1", ""},
                                                     {},
                                                     false,
                                                     {},
                                                     7,
                                                     "SetupFieldRefusedMsg"},
                                           WriteCase{"ClockMonthFromTheUpsRefuses",
                                                     307,
                                                     {"&", "&", "&", "10", "20", "30", "4"},
                                                     {"9", "13", "5", "10", "20", "30", "4"},
                                                     false,
                                                     {},
                                                     1,
                                                     "SetupFieldFromUpsMsg"},
                                           WriteCase{"DisabledClockRefuses",
                                                     307,
                                                     {"&", "&", "&", "&", "&", "&", "&"},
                                                     {"&", "&", "&", "&", "&", "&", "&"},
                                                     false,
                                                     {},
                                                     0,
                                                     "SetupFieldFromUpsMsg"},
                                           WriteCase{"CalendarWithAMinusOneStepRefuses",
                                                     308,
                                                     {"1", "0,*,*,*,-1,00,1"},
                                                     {"1"},
                                                     false,
                                                     {},
                                                     1,
                                                     "SetupFieldRefusedMsg"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FamilyLimits, FieldNamesForTheWarning) {
    // The index is the one CheckWriteFields reports as BadField, counted within the slot's own
    // fields: for the output slot 4 is the dip speed and 7 the no-load threshold.
    EXPECT_EQ(FieldNameKey(SlotOutput, 4), "SetupODip");
    EXPECT_EQ(FieldNameKey(SlotOutput, 7), "SetupONoLoadThresold");
    EXPECT_EQ(FieldNameKey(SlotClock, 0), "SetupCDate");
}

TEST(PageChanges, UnknownCheckBoxAlwaysCountsAsChanged) {
    TInputData read;  // all "&"
    TInputData built;
    // The boxes were unknown when read but would be written as "0", so the page differs from what
    // was read although the user touched nothing.
    built.NeutralSense = built.NeutralSenseRunning = built.Pll = built.PllExtendedLockRange = "0";
    EXPECT_TRUE(InputChanged(built, read));
    EXPECT_FALSE(InputChanged(read, read));

    TOutputData out;
    // The last two arguments are the autoselect value built and the one read. The box belongs to
    // another write, so the output record alone cannot show that it changed.
    EXPECT_TRUE(OutputChanged(out, out, "1", "0")) << "the autoselect box alone changes the page";
    EXPECT_FALSE(OutputChanged(out, out, "0", "0"));

    TClockData a, b;
    b.Weekday = "3";
    EXPECT_FALSE(ClockChanged(a, b)) << "the weekday is not compared";

    TProgrData p, q;
    p.Enabled = q.Enabled = "1";
    // Both sides mean an empty step, one spelled out and one without text. The texts are compared
    // as they are, so the page counts as changed.
    p.Steps = {"0,*,*,*,00,00,0"};
    q.Steps = {""};
    EXPECT_TRUE(ProgrammingChanged(p, q));
}

}  // namespace
}  // namespace ondalink::plugin

/*
 * Checks the path of a programming step from the UPS's comma-separated text to a grid row, to the
 * words shown for it and back to text. DecodeStep accepts a text only for the index it is asked
 * for, and EncodeStep writes the spelled-out empty step whenever a row is not complete.
 * ProgrammingGrid holds one row per step and applies the editing rules between Load and
 * BuildSteps.
 */
#include <gtest/gtest.h>

#include "diag/plugin/setup/StepCodec.h"

namespace ondalink::plugin {
namespace {

struct RoundTrip {
    const char* name;
    const char* read;
    int index;
    int action, type;
    const char* written;
};

class StepRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Action and type are checked before writing back because a row can decode with an action and
// still be written as the empty step.
TEST_P(StepRoundTrip, DecodesAndWritesBack) {
    const RoundTrip& c = GetParam();
    ProgrRow row = DecodeStep(c.read, c.index);
    EXPECT_EQ(row.Action, c.action);
    EXPECT_EQ(row.Type, c.type);
    EXPECT_EQ(EncodeStep(c.index, row), c.written);
}

// The items are index, month, day, weekday, hour, minute and action. The stars decide the type:
// month and day give 1 (yearly), neither of them nor a weekday 2 (daily), a weekday 3 (weekly), a
// day alone 4 (monthly). "1,12,25,*,8,30,3" is 25 December at 8:30 with action 3, and its hour is
// written back as "08".
INSTANTIATE_TEST_SUITE_P(
    Vectors, StepRoundTrip,
    ::testing::Values(RoundTrip{"Weekly", "0,*,*,1,07,05,2", 0, 2, 3, "0,*,*,1,07,05,2"},
                      RoundTrip{"MonthlyDropsWeekday", "1,*,15,3,06,00,2", 1, 2, 4, "1,*,15,*,06,00,2"},
                      RoundTrip{"MonthWithoutDayIsNoType", "0,5,*,*,10,00,1", 0, 1, 0, "0,*,*,*,00,00,0"},
                      RoundTrip{"Daily", "0,*,*,*,22,00,1", 0, 1, 2, "0,*,*,*,22,00,1"},
                      RoundTrip{"YearlyTwoDigits", "1,12,25,*,8,30,3", 1, 3, 1, "1,12,25,*,08,30,3"},
                      RoundTrip{"OtherIndexIsEmpty", "2,*,*,*,22,00,1", 0, 0, 0, "0,*,*,*,00,00,0"},
                      RoundTrip{"NoActionIsEmpty", "3,*,*,*,00,00,0", 3, 0, 0, "3,*,*,*,00,00,0"},
                      RoundTrip{"SixItemsIsEmpty", "0,*,*,*,22,00", 0, 0, 0, "0,*,*,*,00,00,0"},
                      RoundTrip{"OutOfRangeHourWrittenEmpty", "0,*,*,*,25,00,1", 0, 1, 2, "0,*,*,*,00,00,0"},
                      RoundTrip{"Blank", "  ", 4, 0, 0, "4,*,*,*,00,00,0"}),
    [](const auto& info) { return std::string(info.param.name); });

StepTexts EnglishTexts() {
    StepTexts t;
    t.AtTime = "at";
    t.Every = "every";
    // Sunday comes first because weekday 0 is Sunday; month 1 takes the first name in Months.
    t.Days = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    t.Months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    t.Year = 2026;
    return t;
}

TEST(StepValueText, ShowsEachType) {
    const StepTexts t = EnglishTexts();
    EXPECT_EQ(StepValueText(DecodeStep("0,*,*,*,22,00,1", 0).Step, 2, t), "at - 22:00");
    EXPECT_EQ(StepValueText(DecodeStep("1,12,25,*,08,30,3", 1).Step, 1, t), "25 Dec - 8:30");
    EXPECT_EQ(StepValueText(DecodeStep("0,*,*,1,07,05,2", 0).Step, 3, t), "Monday - 7:05");
    EXPECT_EQ(StepValueText(DecodeStep("1,*,15,*,06,00,2", 1).Step, 4, t), "every 15 - 6:00");
    EXPECT_EQ(StepValueText(DecodeStep("1,2,30,*,06,00,2", 1).Step, 1, t), "") << "30 February";
    EXPECT_EQ(StepValueText(ProgrStep{}, 2, t), "");
}

TEST(ProgrammingGrid, EditingRulesAndSave) {
    TProgrData data;
    data.Enabled = "1";
    data.Count = "3";
    data.Steps = {"0,*,*,*,22,00,1", "1,12,25,*,08,30,3", ""};
    ProgrammingGrid grid;
    ASSERT_TRUE(grid.Load(data));
    EXPECT_EQ(grid.ProgrammedCount(), 2);
    EXPECT_FALSE(grid.CanEditType(2));
    EXPECT_FALSE(grid.CanEditValue(2));

    // The action has to come first: row 2 was loaded empty, and without an action its type cannot
    // be edited.
    grid.SetAction(2, 4);
    grid.SetType(2, 3);
    EXPECT_TRUE(grid.CanEditValue(2));
    EXPECT_EQ(grid.BuildSteps()[2], "2,*,*,*,00,00,0") << "a type without its numbers is the empty step";
    // The numbers are month, day, weekday, hour and minute; -1 is written as "*".
    grid.SetStep(2, {-1, -1, 6, 23, 59});
    EXPECT_EQ(grid.BuildSteps()[2], "2,*,*,6,23,59,4");

    grid.SetAction(0, 0);
    EXPECT_EQ(grid.Row(0).Type, 0) << "no action clears the type";
    EXPECT_EQ(grid.BuildSteps(), (StringList{"0,*,*,*,00,00,0", "1,12,25,*,08,30,3", "2,*,*,6,23,59,4"}));
}

TEST(ProgrammingGrid, CountsBeyondTheLimitAreUnreadable) {
    TProgrData data;
    data.Count = "256";
    ProgrammingGrid grid;
    EXPECT_FALSE(grid.Load(data));
    EXPECT_EQ(grid.RowCount(), 0);
    data.Count = "255";
    // Steps is still empty here: the rows come from Count, and each is written with its own index,
    // so the last of 255 is 254.
    ASSERT_TRUE(grid.Load(data));
    EXPECT_EQ(grid.RowCount(), 255);
    EXPECT_EQ(grid.BuildSteps().back(), "254,*,*,*,00,00,0");
}

}  // namespace
}  // namespace ondalink::plugin

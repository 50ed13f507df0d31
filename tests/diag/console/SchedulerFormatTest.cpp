/*
 * Checks how schedule entries, day numbers and set-up values become screen text, and how typed
 * dates and times become numbers. A table of entries goes through FormatScheduleItem, which gives
 * one finished line, or a fixed text for an entry it cannot use. The date and time tests use the
 * same units as the entries, days counted from 30/12/1899 and seconds since midnight, so what is
 * typed and what is listed agree.
 */
#include <gtest/gtest.h>

#include "diag/console/ActionScreens.h"
#include "diag/console/SchedulerScreens.h"
#include "tests/diag/console/ConsoleTestSupport.h"

namespace ondalink::console {
namespace {

// An entry holds kind, repetition, day, seconds since midnight, restart day and restart seconds.
// In SR|D|0|79200|0|21600 the time is 79200 / 3600 = 22:00:00 and the restart 06:00:00; -1 in both
// restart fields means no restart.
struct ItemCase {
    const char* name;
    const char* entry;
    std::string line;
};

class ScheduleItems : public testing::TestWithParam<ItemCase> {};

TEST_P(ScheduleItems, AreListedWithTheirTexts) {
    EXPECT_EQ(FormatScheduleItem(GetParam().entry, 3), GetParam().line);
}

// The repetition decides how the day is read: a weekday for W (1 is Monday), a day number for O.
// Weekday 9 spoils just its own word, while a time of 86400 or more replaces the whole line.
INSTANTIATE_TEST_SUITE_P(
    Entries, ScheduleItems,
    testing::Values(
        ItemCase{"daily shutdown with restart", "SR|D|0|79200|0|21600",
                 "3 - Shutdown every day at 22:00:00 (restart every day at 06:00:00)"},
        ItemCase{"daily shutdown without restart", "SR|D|0|79200|-1|-1",
                 "3 - Shutdown every day at 22:00:00 (no restart)"},
        ItemCase{"weekly battery test", "BT|W|1|3600|-1|-1", "3 - Battery Test every Monday at 01:00:00"},
        ItemCase{"battery test never gets a restart", "BT|D|0|3600|0|7200", "3 - Battery Test every day at 01:00:00"},
        ItemCase{"one-time autonomy test", "AT|O|46023|45296|-1|-1", "3 - Autonomy Test on 01/01/2026 at 12:34:56"},
        ItemCase{"one-time shutdown with restart", "SR|O|46023|82800|46024|25200",
                 "3 - Shutdown on 01/01/2026 at 23:00:00 (restart on 02/01/2026 at 07:00:00)"},
        ItemCase{"weekly shutdown with restart", "SR|W|5|72000|1|28800",
                 "3 - Shutdown every Friday at 20:00:00 (restart every Monday at 08:00:00)"},
        ItemCase{"weekly day out of range", "BT|W|9|3600|-1|-1",
                 "3 - Battery Test every Invalid parameter at 01:00:00"},
        ItemCase{"unknown kind", "XX|D|0|3600|-1|-1", "3 - Bad item !"},
        ItemCase{"unknown repetition", "SR|X|0|3600|-1|-1", "3 - Bad item !"},
        ItemCase{"time beyond the day", "BT|D|0|90000|-1|-1", "3 - Bad item !"},
        ItemCase{"restart time beyond the day", "SR|D|0|3600|0|86400", "3 - Bad item !"},
        ItemCase{"negative time", "BT|D|0|-5|-1|-1", "3 - Bad item !"},
        ItemCase{"restart day below -1", "SR|D|0|3600|-2|-1", "3 - Bad item !"},
        ItemCase{"not a number", "SR|D|x|3600|-1|-1", "3 - Bad item !"},
        ItemCase{"date beyond the calendar", "AT|O|99999999|3600|-1|-1", "3 - Bad item !"},
        ItemCase{"missing fields", "SR|D|0", "3 - Bad item !"}),
    test::CaseName());

TEST(ScheduleDates, DayNumbersAndTypedDatesAgree) {
    EXPECT_EQ(DayNumberText(0), "30/12/1899");
    EXPECT_EQ(DayNumberText(46023), "01/01/2026");
    EXPECT_EQ(ParseDate("01/01/2026"), 46023);
    EXPECT_EQ(ParseDate("1/1/2026"), 46023);
    EXPECT_EQ(ParseDate("29/02/2024"), 45351);
    EXPECT_EQ(DayNumberText(45351), "29/02/2024");
    // Days the month lacks are refused, not carried into the next month, and the year needs four
    // digits although day and month may have one.
    for (const char* bad :
         {"29/02/2025", "31/04/2026", "00/01/2026", "1/13/2026", "1/1/26", "2026-01-01", "a/b/cdef", ""}) {
        EXPECT_EQ(ParseDate(bad), std::nullopt) << bad;
    }
}

// Seconds may be left out: 6:00 is 6 * 3600 = 21600. The last valid value is 86399, so 24:00 is
// refused.
TEST(ScheduleTimes, TypedTimesOfDay) {
    EXPECT_EQ(ParseTimeOfDay("22:00:00"), 79200);
    EXPECT_EQ(ParseTimeOfDay("6:00"), 21600);
    EXPECT_EQ(ParseTimeOfDay("23:59:59"), 86399);
    for (const char* bad : {"24:00", "12:60", "12:00:60", "12", "1:2:3:4", "-1:00", "ab:cd", ""}) {
        EXPECT_EQ(ParseTimeOfDay(bad), std::nullopt) << bad;
    }
}

// The input counts ten-thousandths, so 1000 of them make a tenth: 122500 is 122.5 tenths and goes
// to the even 122, 123500 to the even 124.
TEST(SetupFields, ThresholdsInTenthsAndTwoDigitYears) {
    EXPECT_EQ(TenthsFromDecimal(125000), 125);  // 12.5
    EXPECT_EQ(TenthsFromDecimal(123400), 123);  // 12.34
    EXPECT_EQ(TenthsFromDecimal(123600), 124);  // 12.36
    EXPECT_EQ(TenthsFromDecimal(122500), 122);  // 12.25, halves to even
    EXPECT_EQ(TenthsFromDecimal(123500), 124);  // 12.35
    EXPECT_EQ(YearField(2026), "26");
    EXPECT_EQ(YearField(26), "26");
    EXPECT_EQ(YearField(123), "123");
}

}  // namespace
}  // namespace ondalink::console

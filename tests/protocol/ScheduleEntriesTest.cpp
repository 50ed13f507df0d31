/*
 * Checks schedule records as text: which lines are accepted, how day numbers map to dates and
 * back, and how a list of entries is packed into an upload block and read again. Records and dates
 * share one day count, whose upper limit is also the last date tested.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "common/DeCrypt.h"
#include "common/protocol/ScheduleEntries.h"

namespace ondalink::protocol {
namespace {

TEST(ScheduleRecordTest, ValidityRefusesWhatTheLoadCannotUse) {
    // Times are seconds of the day, so 79200 is 22:00 and 86400 is already refused. Weekdays run
    // from 0 to 6, and 2958466 is one day past the last allowed date. In the second day and time,
    // -1 stands for none, but -2 is refused.
    const std::pair<const char*, bool> cases[] = {
        {"SR|D|0|79200|-1|21600", true},
        {"BT|W|6|0|-1|-1", true},
        {"AT|O|46090|86399|-1|-1", true},
        {"SR|O|46090|79200|46091|21600", true},
        {"SR|W|5|79200|1|21600", true},
        {"SR|D|-7|79200|99|21600", true},  // a daily entry has no day
        {"BT|D|0|0|-1|-1|extra", true},    // fields after the sixth are ignored
        {"BT|D|0|0|-1", false},
        {"XX|D|0|0|-1|-1", false},
        {"BT|X|0|0|-1|-1", false},
        {"BT|D|0|8h|-1|-1", false},
        {"BT|D|0|86400|-1|-1", false},
        {"BT|D|0|-1|-1|-1", false},
        {"SR|D|0|79200|-1|86400", false},
        {"SR|D|0|79200|-1|-2", false},
        {"BT|W|7|0|-1|-1", false},
        {"BT|W|-1|0|-1|-1", false},
        {"SR|W|5|79200|7|21600", false},
        {"BT|O|-1|0|-1|-1", false},
        {"BT|O|2958466|0|-1|-1", false},
        {"SR|O|46090|0|-5|0", false},
        {"", false},
    };
    for (auto [line, valid] : cases) EXPECT_EQ(IsValidScheduleRecord(line), valid) << line;
}

TEST(ScheduleRecordTest, DayNumbersCountFromTheThirtiethOfDecember1899) {
    EXPECT_EQ(DayNumber(1899, 12, 30), 0);
    // January 1 is day 2, February 1 day 33, and 28 days later comes 61, as 1900 was no leap year.
    EXPECT_EQ(DayNumber(1900, 3, 1), 61);
    EXPECT_EQ(DayNumber(1970, 1, 1), 25569);
    EXPECT_EQ(DayNumber(2000, 1, 1), 36526);
    EXPECT_EQ(DayNumber(9999, 12, 31), kMaxScheduleDayNumber);
}

TEST(ScheduleRecordTest, DatesOfDayNumbersComeBackToTheirNumbers) {
    // The fourth number is the weekday counted from Sunday as 0, so Saturday, December 30, 1899
    // gives 6.
    const std::tuple<int, int, int, int> dates[] = {
        {1899, 12, 30, 6}, {1900, 3, 1, 4}, {2024, 2, 29, 4}, {2026, 3, 9, 1}, {9999, 12, 31, 5},
    };
    for (auto [year, month, day, weekday] : dates) {
        const platform::LocalTime t = DateOfDayNumber(DayNumber(year, month, day));
        EXPECT_EQ(t.year, year);
        EXPECT_EQ(t.month, month);
        EXPECT_EQ(t.day, day);
        EXPECT_EQ(t.weekday, weekday) << year << "-" << month << "-" << day;
    }
}

TEST(ScheduleUploadTest, BlockCarriesEachEntryScrambledOnItsOwnLine) {
    const StringList entries = {"SR|D|0|79200|-1|21600", "AT|W|3|36000|-1|-1"};
    const std::string block = BuildScheduleUpload(entries);
    // Each line ends with CR LF, the last one included.
    EXPECT_EQ(block, ScrambleText(entries[0]) + "\r\n" + ScrambleText(entries[1]) + "\r\n");
    StringList parsed;
    // Parsing also undoes the scrambling, so the result compares equal to the plain entries.
    ASSERT_TRUE(ParseScheduleUpload(block, parsed));
    EXPECT_EQ(parsed, entries);
}

}  // namespace
}  // namespace ondalink::protocol

/*
 * Checks schedule entries from the single record up to the whole upload. A record is text with
 * fields split by "|", and IsValidScheduleRecord decides whether it can be used; DayNumber and
 * DateOfDayNumber convert the dates that some records carry as day numbers. BuildScheduleUpload
 * scrambles the entries into a block of lines, ScheduleUploadBytes puts the request line before
 * it, and ParseScheduleUpload takes the block back apart. That parser must refuse entries holding
 * line ends or NUL, as one of them could otherwise turn into several.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "common/DeCrypt.h"
#include "common/protocol/ScheduleEntries.h"

namespace ondalink::protocol {
namespace {

// Times are seconds of a day, so 86399 passes and 86400 does not. The sixth field may also be -1,
// the fourth may not. The second field decides how the day is read: ignored for D, 0 to 6 for W, a
// day number for O.
TEST(ScheduleRecordTest, ValidityRefusesWhatTheLoadCannotUse) {
    using namespace std::string_literals;
    // The lines are std::string and some use the s suffix, because a const char* would end at the
    // embedded NUL and the row would test a shorter line.
    const std::pair<std::string, bool> cases[] = {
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
        // Integers are an optional sign and digits, nothing else.
        {"BT|D|0|+60|-1|-1", true},
        {"BT|D|0| 60|-1|-1", false},
        {"BT|D|0|60 |-1|-1", false},
        {"BT|D|0|60\t|-1|-1", false},
        {"BT|D|0|0x10|-1|-1", false},
        {"BT|D|0|6e1|-1|-1", false},
        {"BT|D|0|+-60|-1|-1", false},
        {"BT|D|0|--1|-1|-1", false},
        {"BT|D|0|\xef\xbc\x91|-1|-1", false},  // a full-width digit
        // A line end or NUL anywhere, also in the ignored fields, would split
        // or cut the entry in the file.
        {"BT|D|0|0|-1|-1|x\rSR|D|0|60|-1|-1", false},
        {"BT|D|0|0|-1|-1|x\nSR|D|0|60|-1|-1", false},
        {"BT|D|0|0|-1|-1\r", false},
        {"BT|D|0|0|-1|-1\n", false},
        {"BT|D|0|0|-1|-1|\0"s, false},
        {"BT|D|0\0|0|-1|-1"s, false},
    };
    for (auto [line, valid] : cases) EXPECT_EQ(IsValidScheduleRecord(line), valid) << line;
}

// Fixes the zero day and the upper limit. 1900 was no leap year, so 1 March is 2 + 31 + 28 = 61,
// with 1 January being day 2. The last date is the highest number a record may hold; 2958466,
// refused above, is one past it.
TEST(ScheduleRecordTest, DayNumbersCountFromTheThirtiethOfDecember1899) {
    EXPECT_EQ(DayNumber(1899, 12, 30), 0);
    EXPECT_EQ(DayNumber(1900, 3, 1), 61);
    EXPECT_EQ(DayNumber(1970, 1, 1), 25569);
    EXPECT_EQ(DayNumber(2000, 1, 1), 36526);
    EXPECT_EQ(DayNumber(9999, 12, 31), kMaxScheduleDayNumber);
}

// Weekdays count from Sunday as 0. Day 0 was a Saturday, 6, so day 61 gives (61 + 6) % 7 = 4, a
// Thursday.
TEST(ScheduleRecordTest, DatesOfDayNumbersComeBackToTheirNumbers) {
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
    // The last line has its line end too, so the block is a plain sequence of terminated lines.
    EXPECT_EQ(block, ScrambleText(entries[0]) + "\r\n" + ScrambleText(entries[1]) + "\r\n");
    StringList parsed;
    ASSERT_TRUE(ParseScheduleUpload(block, parsed));
    EXPECT_EQ(parsed, entries);
}

// Each scrambled line of a block may unscramble to any bytes: an entry that
// holds a line end is refused, so an upload can neither smuggle more entries
// into the file than it declares nor pass the limit of entries.
TEST(ScheduleUploadTest, TheUploadIsItsRequestLineThenItsBlock) {
    struct Case {
        StringList entries;
        const char* requestLine;
    };
    const StringList two = {"SR|O|46000|3600|-1|-1", "BT|W|1|7200|-1|-1"};
    const std::string twoBlock = BuildScheduleUpload(two);
    // The announced size is that of the scrambled block with its line ends; the request line
    // itself is not counted.
    const std::string twoLine = "<|203|" + std::to_string(twoBlock.size()) + "|>";
    const Case cases[] = {
        {{}, "<|203|0|>"},  // an empty schedule: the request alone
        {two, twoLine.c_str()},
    };
    for (const Case& c : cases) {
        const std::string bytes = ScheduleUploadBytes(c.entries);
        const std::string line = ScrambleText(c.requestLine) + "\r\n";
        // Stops the test when the bytes are too short, since substr throws if it starts beyond the
        // end.
        ASSERT_GE(bytes.size(), line.size()) << c.requestLine;
        EXPECT_EQ(bytes.substr(0, line.size()), line) << c.requestLine;
        const std::string block = bytes.substr(line.size());
        EXPECT_EQ(block, BuildScheduleUpload(c.entries)) << c.requestLine;
        StringList parsed;
        if (!c.entries.empty()) {
            ASSERT_TRUE(ParseScheduleUpload(block, parsed));
            EXPECT_EQ(parsed, c.entries);
        }
    }
}

TEST(ScheduleUploadTest, EntriesHoldingLineEndsAreRefused) {
    StringList parsed;
    // The third entry is given its length, 15 characters and the NUL, as the constructor would
    // otherwise stop before the NUL.
    for (const std::string& entry :
         {std::string("BT|D|0|0|-1|-1|\r\nSR|D|0|60|-1|-1"), std::string("BT|D|0|0|-1|-1\rSR|D|0|60|-1|-1|"),
          std::string("BT|D|0|0|-1|-1|\0", 16)}) {
        SCOPED_TRACE(entry);
        EXPECT_FALSE(ParseScheduleUpload(ScrambleText(entry), parsed));
        // The bad entry follows a valid one here, so one good line must not be enough to accept
        // the block.
        EXPECT_FALSE(ParseScheduleUpload(BuildScheduleUpload({"AT|D|0|0|-1|-1", entry}), parsed));
    }
    StringList full(kMaxScheduleEntries, "BT|D|0|0|-1|-1");
    // A block with exactly the highest number of entries is accepted, so the refusal below is due
    // to the line end added to the last entry and not to the count.
    ASSERT_TRUE(ParseScheduleUpload(BuildScheduleUpload(full), parsed));
    full.back() += "|\nBT|D|0|60|-1|-1";
    EXPECT_FALSE(ParseScheduleUpload(BuildScheduleUpload(full), parsed));
}

}  // namespace
}  // namespace ondalink::protocol

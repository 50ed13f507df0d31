#pragma once

// The entries of the server's weekly schedule as the diagnostic protocol
// carries them: the checks of one entry line, the day numbers its dates use,
// and the block of request 203 that uploads a whole schedule.
//
// One entry a line, six fields joined by "|": kind (SR, BT, AT), repetition
// (O, D, W), day, time of day in seconds, restart day, restart time ("-1"
// for none). A one-time entry's day is a day number (days since
// 30/12/1899); a weekly entry's the weekday, 0 Sunday to 6 Saturday.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"
#include "platform/Clock.h"

namespace ondalink::protocol {

// Most entries a schedule holds; lines beyond are not loaded, and an upload
// with more is refused.
inline constexpr size_t kMaxScheduleEntries = 1000;
// Day number of 31/12/9999, the last date a one-time entry may name.
inline constexpr int64_t kMaxScheduleDayNumber = 2958465;

// The numbers of a valid entry.
struct ScheduleEntryNumbers {
    int64_t Day = 0;
    int64_t Time = 0;
    int64_t RestartDay = 0;
    int64_t RestartTime = 0;
};

// Splits line into its "|" fields and reads its numbers; true when it is an
// entry the scheduler can run: at least six fields, kind SR, BT or AT,
// repetition O, D or W, fields 3 to 6 integers (an optional sign and
// digits, nothing else); no CR, LF or NUL anywhere in the line; the time of day 0..86399;
// the day 0..6 for W and 0..kMaxScheduleDayNumber for O; a restart day of
// -1 or as the day (any integer for D), a restart time of -1 or 0..86399.
bool SplitScheduleEntry(std::string_view line, StringList& fields, ScheduleEntryNumbers& numbers);

// SplitScheduleEntry without its results.
bool IsValidScheduleRecord(std::string_view line);

// The day number (days since 30/12/1899) of a proleptic Gregorian date.
int64_t DayNumber(int year, int month, int day);
// The date and weekday of a day number (time of day 00:00:00).
platform::LocalTime DateOfDayNumber(int64_t dayNumber);

// The block of an upload: each entry scrambled and ended by CR LF. Request
// 203 carries its size in bytes; the block follows the request line.
std::string BuildScheduleUpload(const StringList& entries);

// Everything a client writes for an upload, in one piece: the request line
// <|203|n|> as ScrambledLine, then the block of n bytes; without entries the
// request <|203|0|> alone.
std::string ScheduleUploadBytes(const StringList& entries);

// The unscrambled entries of an upload block (lines ended by CR LF; a last
// line without one counts). False when a line is not a valid entry or there
// are more entries than a schedule holds.
bool ParseScheduleUpload(std::string_view block, StringList& entries);

}  // namespace ondalink::protocol

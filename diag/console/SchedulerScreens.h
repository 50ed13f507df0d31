#pragma once

// Editing the server's weekly schedule from the console: the list is read
// with the transfer MsgScheduleFile, edited locally (view, insert, delete)
// and sent back whole with the upload MsgScheduleUpload.

#include <optional>
#include <string>
#include <string_view>

#include "diag/console/MonitorContext.h"

namespace ondalink::console {

// The date and time formats of the schedule screens.
inline constexpr std::string_view kDateHint = "dd/MM/yyyy";
inline constexpr std::string_view kTimeHint = "hh:mm:ss";

void SchedulerMenu(MonitorContext& context);

// The printable line of one entry ("kind|repetition|day|time|restart day|
// restart time"); an entry that cannot be read, or whose times are not times
// of day, gives "<index> - Bad item !".
std::string FormatScheduleItem(std::string_view entry, int index);
// A day number (days since 30 December 1899) as dd/MM/yyyy; nothing for a
// day outside the years 1 to 9999.
std::optional<std::string> DayNumberText(int64_t dayNumber);
// A typed date (d/M/yyyy) as its day number; nothing when it is no date.
std::optional<int64_t> ParseDate(std::string_view text);
// A typed time of day (h:mm or h:mm:ss) in seconds; nothing when invalid.
std::optional<int> ParseTimeOfDay(std::string_view text);

}  // namespace ondalink::console

/*
 * Checks schedule entries, converts between dates and day numbers, and packs a whole schedule into
 * an upload block or unpacks it. SplitScheduleEntry is the one place that decides what a valid
 * entry is, and ParseScheduleUpload applies it to each unscrambled line. The functions share no
 * state.
 */
#include "common/protocol/ScheduleEntries.h"

#include <chrono>

#include "common/DeCrypt.h"
#include "common/protocol/DiagCodes.h"
#include "common/protocol/DiagLineClient.h"

namespace ondalink::protocol {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool InRange(int64_t value, int64_t low, int64_t high) {
    return value >= low && value <= high;
}

}  // namespace

bool SplitScheduleEntry(std::string_view line, StringList& fields, ScheduleEntryNumbers& n) {
    // An entry is one line of the file: a line end inside it would become
    // further entries past these checks at the next load, a NUL would cut it.
    fields.clear();
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    // The split trims its pieces; the numbers must not need it.
    size_t start = 0;
    // Walks the raw text beside the later split, because that split would hide blanks: in "SR|D|0|
    // 60|-1|-1" the fourth field would trim to a valid 60, but its space is refused here.
    for (size_t field = 0; field < 6; ++field) {
        const size_t bar = line.find('|', start);
        if (field >= 2 &&
            line.substr(start, bar == std::string_view::npos ? bar : bar - start).find_first_not_of("0123456789+-") !=
                std::string_view::npos) {
            return false;
        }
        // Too few fields is not decided here; the size test after the split refuses the line.
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    SplitStringByChar(line, '|', fields, true);
    if (fields.size() < 6) return false;
    const std::string& kind = fields[0];
    const std::string& repetition = fields[1];
    if (kind != "SR" && kind != "BT" && kind != "AT") return false;
    if (repetition != "O" && repetition != "D" && repetition != "W") return false;
    // The order must stay that of the fields, since target i receives field i + 2.
    int64_t* targets[] = {&n.Day, &n.Time, &n.RestartDay, &n.RestartTime};
    for (size_t i = 0; i < 4; ++i) {
        // The numbers are stored as they are read, so after a false return n may hold part of a
        // refused entry.
        std::optional<int64_t> value = TryParseInt64(fields[i + 2]);
        if (!value) return false;
        *targets[i] = *value;
    }
    // Values the load and the restart computation cannot use are refused
    // here, so that no stored entry can break a later load.
    if (!InRange(n.Time, 0, kSecondsPerDay - 1)) return false;
    if (n.RestartTime != -1 && !InRange(n.RestartTime, 0, kSecondsPerDay - 1)) return false;
    // A D entry takes neither branch, so both of its day fields may hold any integer.
    if (repetition == "W") {
        if (!InRange(n.Day, 0, 6)) return false;
        if (n.RestartDay != -1 && !InRange(n.RestartDay, 0, 6)) return false;
    } else if (repetition == "O") {
        if (!InRange(n.Day, 0, kMaxScheduleDayNumber)) return false;
        if (n.RestartDay != -1 && !InRange(n.RestartDay, 0, kMaxScheduleDayNumber)) return false;
    }
    return true;
}

bool IsValidScheduleRecord(std::string_view line) {
    StringList fields;
    ScheduleEntryNumbers numbers;
    return SplitScheduleEntry(line, fields, numbers);
}

int64_t DayNumber(int year, int month, int day) {
    // Days from civil (proleptic Gregorian), shifted so 30/12/1899 is day 0.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first: -1 gives -400 / 400 =
    // -1 and not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Counts months from March as 0, which puts the leap day at the end of the counted year.
    const int64_t mp = (month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t daysSinceEpoch = era * 146097 + doe - 719468;
    // 25569 is the day number of 1/1/1970. For 1/1/1900 the sum before it is -25567, which gives
    // day 2.
    return daysSinceEpoch + 25569;
}

platform::LocalTime DateOfDayNumber(int64_t dayNumber) {
    using namespace std::chrono;
    sys_days day = sys_days{year{1899} / December / 30} + days{dayNumber};
    year_month_day ymd{day};
    platform::LocalTime t;
    t.year = static_cast<int>(ymd.year());
    t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    // c_encoding counts from 0 for Sunday, as the weekly entries do.
    t.weekday = static_cast<int>(weekday{day}.c_encoding());
    return t;
}

std::string BuildScheduleUpload(const StringList& entries) {
    std::string block;
    for (const std::string& entry : entries) {
        block += ScrambledLine(entry);
    }
    return block;
}

std::string ScheduleUploadBytes(const StringList& entries) {
    const std::string block = BuildScheduleUpload(entries);
    // The block is built first because the request announces its size after scrambling, line ends
    // included.
    std::string bytes = ScrambledLine(FrameList({std::to_string(MsgScheduleUpload), std::to_string(block.size())}));
    bytes += block;
    return bytes;
}

bool ParseScheduleUpload(std::string_view block, StringList& entries) {
    entries.clear();
    size_t start = 0;
    while (start < block.size()) {
        size_t lf = block.find('\n', start);
        size_t end = lf == std::string_view::npos ? block.size() : lf;
        std::string_view scrambled = block.substr(start, end - start);
        if (!scrambled.empty() && scrambled.back() == '\r') scrambled.remove_suffix(1);
        std::string line = UnscrambleText(scrambled);
        // On failure entries keeps the lines accepted so far, so a caller must not use it. An
        // empty block succeeds with no entries.
        if (!IsValidScheduleRecord(line) || entries.size() >= kMaxScheduleEntries) return false;
        entries.push_back(std::move(line));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return true;
}

}  // namespace ondalink::protocol

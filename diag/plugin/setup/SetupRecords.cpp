/*
 * Converts between the text fields of requests and replies and the values the setup controls work
 * with. Incoming fields go through ReplyField and StoreField into a record, and the view functions
 * then turn them into flags and numbers. A field equal to kUnknownField is handled apart from one
 * that cannot be parsed, and the flags of the view carry that difference. The functions keep no
 * state; failures come back as -1, an empty optional or cleared flags.
 */
#include "diag/plugin/setup/SetupRecords.h"

#include <chrono>

namespace ondalink::plugin {

int SlotOfReadCode(int code) {
    for (int slot = 0; slot < kSetupSlotCount; ++slot)
        if (kSlotInfo[slot].ReadCode == code) return slot;
    return -1;
}

int SlotOfWriteCode(int code) {
    for (int slot = 0; slot < kSetupSlotCount; ++slot)
        if (kSlotInfo[slot].WriteCode == code) return slot;
    return -1;
}

void StoreField(std::string& target, std::string_view field) {
    // An unknown field keeps the earlier value, so a partial reply updates just the fields it
    // carries.
    if (Trim(field) == kUnknownField) return;
    target = std::string(field);
}

std::string_view ReplyField(const StringList& reply, size_t n) {
    // A reply that is too short yields the unknown mark, which StoreField then ignores, so callers
    // need no length check.
    return n < reply.size() ? std::string_view(reply[n]) : kUnknownField;
}

std::optional<int> ProgrammingCount(std::string_view count) {
    std::optional<int64_t> n = TryParseInt64(Trim(count));
    // Bounds the count before ParseCalendarReply sizes the step list with it; both 0 and
    // kMaxProgrSteps are accepted.
    if (!n || *n < 0 || *n > kMaxProgrSteps) return std::nullopt;
    return static_cast<int>(*n);
}

void ParseCalendarReply(TProgrData& data, const StringList& reply) {
    // Steps are dropped before anything is checked, so an unreadable count leaves none rather than
    // those of an earlier reply.
    data.Steps.clear();
    using protocol::MsgCalendar, protocol::ReplyItemIndex;
    StoreField(data.Enabled, ReplyField(reply, ReplyItemIndex(MsgCalendar, "Enabled")));
    StoreField(data.Count, ReplyField(reply, ReplyItemIndex(MsgCalendar, "StepCount")));
    // Taken from the record, not the reply: if the reply's count is unknown, the count stored
    // earlier applies.
    std::optional<int> count = ProgrammingCount(data.Count);
    if (!count) return;
    data.Steps.assign(*count, std::string());
    for (size_t n = ReplyItemIndex(MsgCalendar, "Step"); n < reply.size(); ++n) {
        StringList pieces;
        SplitStringByChar(reply[n], ',', pieces, true);
        if (pieces.empty()) continue;
        std::optional<int64_t> k = TryParseInt64(pieces[0]);
        // Step numbers start at 0 and choose the place, whatever the order of arrival. With a
        // count of 3, a step starting "2," fills the last place and "3," is dropped; a repeated
        // number overwrites, and places without a step stay empty.
        if (k && *k >= 0 && *k < *count) data.Steps[*k] = Trim(reply[n]);
    }
}

CheckView CheckFromField(std::string_view text) {
    if (text == kUnknownField) return {false, false, true};
    std::optional<int64_t> v = TryParseInt64(text);
    if (!v) return {false, false, false};
    // Any non-zero number counts as checked, though CheckToField writes back just "1" or "0".
    return {*v != 0, true, true};
}

std::string CheckToField(bool enabled, bool checked) {
    return enabled && checked ? "1" : "0";
}

// Expects the items in ascending order, since the search stops at the first one above v. For 10,
// 20, 30 a value of 15 is equally far from both neighbours and takes the lower, index 0, while 16
// gives index 1. Values below the first item give 0, values above the last give the last.
int NearestItem(const StringList& items, int64_t v) {
    if (items.empty()) return -1;
    const int last = static_cast<int>(items.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        std::optional<int64_t> item = TryParseInt64(Trim(items[i]));
        // An item that is no number ends the search and is answered with the last index; the list
        // may hold a text entry.
        if (!item) return last;
        if (*item > v) {
            if (i == 0) return 0;
            std::optional<int64_t> below = TryParseInt64(Trim(items[i - 1]));
            if (!below) return last;
            return (v - *below) <= (*item - v) ? i - 1 : i;
        }
    }
    return last;
}

int ComboIndexFromField(const StringList& items, std::string_view text) {
    std::optional<int64_t> v = TryParseInt64(Trim(text));
    if (!v) return -1;
    // Comparing with the number written out again finds an exact item anywhere in the list, before
    // the nearest one is looked for.
    const std::string decimal = std::to_string(*v);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == decimal) return static_cast<int>(i);
    return NearestItem(items, *v);
}

EditView EditFromField(std::string_view text) {
    if (text == kUnknownField) return {false, true, true, {}};
    std::optional<int64_t> v = TryParseInt64(text);
    if (!v) return {false, false, true, {}};
    // A negative number parses but has no text to show, so it gets flags of its own, different
    // from both unknown and unreadable.
    if (*v < 0) return {true, true, false, {}};
    return {true, true, true, std::to_string(*v)};
}

DurationView DurationFromField(std::string_view text) {
    if (text == kUnknownField) return {};
    std::optional<int64_t> v = TryParseInt64(text);
    // Limited to less than a day: 86399 is the largest duration accepted.
    if (!v || *v < 0 || *v >= 86400) return {false, false, 0, false};
    // Zero stands for unlimited, the same meaning DurationToField writes.
    return {true, *v == 0, static_cast<int>(*v), true};
}

std::string DurationToField(bool unlimitedChecked, bool limitedChecked, int seconds) {
    // Unlimited wins if both are checked; with neither, the unknown mark is returned instead of a
    // made-up duration.
    if (unlimitedChecked) return "0";
    if (limitedChecked) return std::to_string(seconds);
    return std::string(kUnknownField);
}

ThresholdsView ThresholdsFromFields(std::string_view mode, std::string_view reserve, std::string_view exhaust) {
    if (mode == kUnknownField || reserve == kUnknownField || exhaust == kUnknownField) return {};
    std::optional<int64_t> m = TryParseInt64(mode);
    std::optional<int64_t> r = TryParseInt64(reserve);
    std::optional<int64_t> e = TryParseInt64(exhaust);
    if (!m || !r || !e || (*m != 0 && *m != 1)) return {false, false, 0, 0, false};
    // The fields count in tenths, so "125" becomes 12.5. Mode must be 0 or 1, and one unreadable
    // field rejects all three.
    return {true, *m == 1, static_cast<double>(*r) / 10.0, static_cast<double>(*e) / 10.0, true};
}

bool IsValidDate(int year, int month, int day) {
    using namespace std::chrono;
    return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                          std::chrono::day{static_cast<unsigned>(day)}}
               .ok() &&
           month >= 1 && day >= 1;
}

int WeekdayOf(int year, int month, int day) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // Counts from Sunday as 0 to Saturday as 6, so 1 January 2024, a Monday, gives 1. The date
    // must be valid, as sys_days does not check it.
    return static_cast<int>(weekday{sys_days{date}}.c_encoding());
}

DateView DateFromFields(std::string_view year, std::string_view month, std::string_view day) {
    // All three parts must be unknown to count as unknown; a mix of known and unknown parts fails
    // in the parsing below.
    if (year == kUnknownField && month == kUnknownField && day == kUnknownField) return {false, true, false};
    std::optional<int32_t> y = TryParseInt32(year);
    std::optional<int32_t> m = TryParseInt32(month);
    std::optional<int32_t> d = TryParseInt32(day);
    if (!y || !m || !d) return {false, false, false};
    // Short years are moved into this century: 24 becomes 2024, while 2024 stays as it is.
    int fullYear = *y < 2000 ? *y + 2000 : *y;
    // Month and day are bounded before IsValidDate because the chrono types hold them in small
    // unsigned fields; that call then rejects dates such as 30 February.
    if (fullYear > 9999 || *m < 1 || *m > 12 || *d < 1 || *d > 31 || !IsValidDate(fullYear, *m, *d))
        return {false, false, false};
    return {true, true, true, fullYear, *m, *d};
}

TimeView TimeFromFields(std::string_view hour, std::string_view minute, std::string_view second) {
    if (hour == kUnknownField && minute == kUnknownField && second == kUnknownField) return {false, true, false};
    std::optional<int32_t> h = TryParseInt32(hour);
    std::optional<int32_t> m = TryParseInt32(minute);
    std::optional<int32_t> s = TryParseInt32(second);
    if (!h || !m || !s) return {false, false, false};
    // Second 60 is refused, so a leap second does not pass as a time.
    if (*h < 0 || *h > 23 || *m < 0 || *m > 59 || *s < 0 || *s > 59) return {false, false, false};
    return {true, true, true, *h, *m, *s};
}

}  // namespace ondalink::plugin

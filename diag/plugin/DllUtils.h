#pragma once

// Turning reply fields into the texts of the data windows: numbers with
// decimals and units, the "@"/"&" markers, on/off flags and durations, and
// the time-of-day conversions of the setup pages. Nothing here raises for a
// field that is not a number: it becomes one of the value words.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"

namespace ondalink::plugin {

// The four value words of the language file (TESKAL None, Unknown,
// Unavailable, Overrange), read once by the caller.
struct ValueWords {
    std::string none = "???";
    std::string unknown = "???";
    std::string unavailable = "???";
    std::string overrange = "???";
};

// The display text of one numeric field. An integer V is written as it is,
// or, when scaled, as V / 10^decimals with the decimal separator and exactly
// `decimals` digits of the remainder (left out when the remainder is 0); a
// negative V as "-" and its magnitude. The unit is appended unchanged.
// "@" gives the Overrange word, "&" Unavailable, anything else Unknown, all
// without unit. decimals outside 0..18 are taken as 0.
std::string FormatValue(std::string_view text, std::string_view unit, bool scaled, int decimals,
                        const ValueWords& words, char decimalSeparator);
// "&" gives the Unavailable word, every other text the Unknown word.
std::string FormatMissingValue(std::string_view text, const ValueWords& words);
// An integer other than 0 "On", 0 "Off"; any other text FormatMissingValue.
std::string FormatOnOff(std::string_view text, const ValueWords& words);
// "1 h  02 m  05 s": seconds, then minutes and hours in front while any are
// left; hours are not wrapped at 24. 0 and below give "0 s".
std::string FormatDuration(int64_t seconds);
// The last two characters of "00" + the decimal n ("7" -> "07").
std::string TwoDigits(int64_t n);
// One blank in front unless the text starts with one, one behind unless it
// ends with one; the empty text stays empty.
std::string PadWithBlanks(std::string_view text);

// The time of day that many seconds after midnight. Nothing for 86400 and
// above: such a value cannot be a time of day, so its control is disabled
// instead of failing.
std::optional<TimeOfDay> SecondsToDateTime(uint32_t seconds);
// Hours, minutes and seconds of the time of day in seconds.
int32_t TimeToSeconds(const TimeOfDay& time);

}  // namespace ondalink::plugin

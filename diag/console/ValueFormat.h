#pragma once

// Formatters that turn one field of a server reply into the text a screen
// shows. "&" (not available) and "@" (out of range) become words; numbers are
// written with '.' as the decimal point whatever the locale.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "diag/console/MonitorData.h"

namespace ondalink::console {

inline constexpr std::string_view kNotAvailable = "Not available";
inline constexpr std::string_view kOverrange = "Overrange";
inline constexpr std::string_view kUnknown = "Unknown";
// The degree sign, in the terminal's UTF-8.
inline constexpr std::string_view kDegreeCelsius =
    "\xC2\xB0"
    "C";

// True when the field is a real value (neither "&" nor "@").
bool IsRealValue(std::string_view field);

// "&" "Not available", "@" "Overrange"; any other field unchanged, followed
// by a blank and the unit when one is given.
std::string ValueText(std::string_view field, std::string_view unit = {});
// ValueText's words, else the integer divided by 10 (at most one decimal, no
// trailing zeros) with a blank and the unit; "Unknown" for a non-integer.
std::string TenthsText(std::string_view field, std::string_view unit);
// The same divided by 100 (at most two decimals).
std::string HundredthsText(std::string_view field, std::string_view unit);
// The seconds (minutes with the flag) as "1 hour 0 minutes 0 seconds ";
// "Unknown" for a non-integer, empty for a negative number.
std::string DurationText(std::string_view field, bool minutes);
std::string DurationSecondsText(int64_t seconds);
// ValueText's words, else DurationText.
std::string DurationFieldText(std::string_view field, bool minutes);
// "&" "Not available", "@" "Overrange", "0" "Disabled", else the value and " %".
std::string MinChargeText(std::string_view field);
// "Not limited" for "0", else the duration; ValueText's words first.
std::string TimeLimitText(std::string_view field);

// A field whose values name states: the text of the first pair whose value
// equals the field, else "Unknown". With valueWords, "&" and "@" give
// ValueText's words first.
using ValueNames = std::initializer_list<std::pair<std::string_view, std::string_view>>;
std::string MappedText(std::string_view field, ValueNames names, bool valueWords = true);

std::string YesNoText(std::string_view field);
std::string ExecutedText(std::string_view field);
std::string FrequencySelectorText(std::string_view field);
std::string StabiliserLevelText(std::string_view field);
std::string DipSpeedText(std::string_view field);
std::string ThresholdsModeText(std::string_view field);
std::string PhaseConfigText(std::string_view field, bool input);
std::string OnOffText(std::string_view field);
std::string ContactText(std::string_view field);

// "Sunday" .. "Saturday" for 0..6, else "Invalid parameter".
std::string_view WeekdayName(int day);
// "ALL", "CRITICAL", "WARNING", "INFO" for "0".."3", else "UNKNOWN".
std::string_view EventListName(std::string_view selector);
// "hh:mm:ss dd/mm/yy (Weekday)" from the parts the UPS gave; "Not available"
// when none.
std::string UpsClockText(std::string_view year, std::string_view month, std::string_view day, std::string_view hour,
                         std::string_view minute, std::string_view second, std::string_view weekday);
// The description of the first entry whose code equals code; empty if none.
std::string LookupTableText(std::string_view code, const TUpsAlarmsEventsTableData& table);

}  // namespace ondalink::console

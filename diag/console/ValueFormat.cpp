/*
 * Turns raw UPS field texts into the words, numbers and units shown to the user. Scaled numbers
 * and duration fields first let ValueText answer for the two special field values, then parse the
 * rest and fall back to kUnknown when it is no integer. Coded fields go through MappedText with a
 * small table of codes and names, and durations end up in DurationSecondsText. Nothing is
 * remembered between calls apart from constant texts.
 */
#include "diag/console/ValueFormat.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>

#include "common/GlobalUtils.h"

namespace ondalink::console {

namespace {

// A scaled integer: the whole part, then up to `digits` decimals without
// trailing zeros.
std::string ScaledText(int32_t value, int divisor, int digits) {
    // Widened to 64 bits first, because the magnitude of the smallest int32_t does not fit into 32
    // bits.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(value));
    // The sign is written separately, since -5 with divisor 10 has the whole part 0 and would
    // otherwise lose it; the result is -0.5.
    std::string text = fmt::format("{}{}", value < 0 ? "-" : "", magnitude / divisor);
    // Padding keeps the leading zeros of the decimals: 1205 with divisor 100 leaves 5, written as
    // 05, which gives 12.05. The divisor must therefore be 10 to the power of digits.
    std::string decimals = fmt::format("{:0{}}", magnitude % divisor, digits);
    while (!decimals.empty() && decimals.back() == '0') {
        decimals.pop_back();
    }
    if (!decimals.empty()) {
        text += '.';
        text += decimals;
    }
    return text;
}

std::string ScaledFieldText(std::string_view field, std::string_view unit, int divisor, int digits) {
    if (!IsRealValue(field)) {
        return ValueText(field);
    }
    const auto value = TryParseInt32(field);
    if (!value) {
        return std::string(kUnknown);
    }
    return fmt::format("{} {}", ScaledText(*value, divisor, digits), unit);
}

struct DurationPart {
    int64_t seconds;
    std::string_view name;
};
// Largest unit first, as each step works on what the one before left over. A year counts as 365
// days and a month as 30.
constexpr std::array<DurationPart, 5> kLongParts = {{
    {31536000, "year"},
    {2592000, "month"},
    {86400, "day"},
    {3600, "hour"},
    {60, "minute"},
}};

}  // namespace

bool IsRealValue(std::string_view field) {
    return field != kFieldNotAvailable && field != kFieldNotApplicable;
}

std::string ValueText(std::string_view field, std::string_view unit) {
    if (field == kFieldNotAvailable) {
        return std::string(kNotAvailable);
    }
    if (field == kFieldNotApplicable) {
        return std::string(kOverrange);
    }
    if (unit.empty()) {
        return std::string(field);
    }
    return fmt::format("{} {}", field, unit);
}

std::string TenthsText(std::string_view field, std::string_view unit) {
    return ScaledFieldText(field, unit, 10, 1);
}

std::string HundredthsText(std::string_view field, std::string_view unit) {
    return ScaledFieldText(field, unit, 100, 2);
}

std::string DurationSecondsText(int64_t seconds) {
    if (seconds < 0) {
        return {};
    }
    std::string text;
    int64_t remaining = seconds;
    bool yearWritten = false;
    auto tryPart = [&](int64_t size, std::string_view name) {
        // A unit larger than the remainder is skipped, but once the remainder is 0 the smaller
        // units are still written: 3600 gives "1 hour 0 minutes 0 seconds ", while 3605 gives "1
        // hour 5 seconds ". The text ends with a blank.
        if (remaining < size && remaining != 0) {
            return false;
        }
        const int64_t count = remaining / size;
        // The remainder is still the one before the division; it is 0 only when the count is 0,
        // which takes the plural as well.
        text += fmt::format("{} {}{} ", count, name, (count > 1 || remaining == 0) ? "s" : "");
        remaining %= size;
        return true;
    };
    // Without this test 0 would list every unit with a zero; so it gives just "0 seconds ".
    if (seconds > 59) {
        for (const DurationPart& part : kLongParts) {
            // After a year the months are left out and the rest is counted in days: 396 days start
            // with "1 year 31 days".
            if (part.name == "month" && yearWritten) {
                continue;
            }
            const bool written = tryPart(part.seconds, part.name);
            if (part.name == "year") {
                yearWritten = written;
            }
        }
    }
    tryPart(1, "second");
    return text;
}

std::string DurationText(std::string_view field, bool minutes) {
    const auto value = TryParseInt32(field);
    if (!value) {
        return std::string(kUnknown);
    }
    // Multiplied in 64 bits, since a large number of minutes times 60 would overflow int32_t.
    return DurationSecondsText(static_cast<int64_t>(*value) * (minutes ? 60 : 1));
}

std::string DurationFieldText(std::string_view field, bool minutes) {
    if (!IsRealValue(field)) {
        return ValueText(field);
    }
    return DurationText(field, minutes);
}

std::string MinChargeText(std::string_view field) {
    if (!IsRealValue(field)) {
        return ValueText(field);
    }
    // Compared as text; any other field is shown as it stands, without being parsed.
    if (field == "0") {
        return "Disabled";
    }
    return fmt::format("{} %", field);
}

std::string TimeLimitText(std::string_view field) {
    if (!IsRealValue(field)) {
        return ValueText(field);
    }
    // Zero is caught here because DurationText would turn it into "0 seconds ".
    if (field == "0") {
        return "Not limited";
    }
    return DurationText(field, false);
}

std::string MappedText(std::string_view field, ValueNames names, bool valueWords) {
    // Without valueWords the two special values are looked up like any other code and end as
    // kUnknown unless the table lists them.
    if (valueWords && !IsRealValue(field)) {
        return ValueText(field);
    }
    for (const auto& [value, name] : names) {
        if (field == value) {
            return std::string(name);
        }
    }
    return std::string(kUnknown);
}

std::string YesNoText(std::string_view field) {
    return MappedText(field, {{"1", "Yes"}, {"0", "No"}});
}

std::string ExecutedText(std::string_view field) {
    return MappedText(field, {{"1", "Executed"}, {"0", "Not executed"}});
}

std::string FrequencySelectorText(std::string_view field) {
    return MappedText(field, {{"0", "50 Hz"}, {"1", "60 Hz"}});
}

std::string StabiliserLevelText(std::string_view field) {
    return MappedText(field, {{"1", "220 V"}, {"2", "230 V"}, {"3", "240 V"}});
}

std::string DipSpeedText(std::string_view field) {
    return MappedText(field, {{"1", "Fast"}, {"2", "Normal"}, {"3", "Low"}});
}

std::string ThresholdsModeText(std::string_view field) {
    return MappedText(field, {{"0", "Manual"}, {"1", "Automatic"}});
}

std::string PhaseConfigText(std::string_view field, bool input) {
    // Built once, at the first call; the conditional below yields a view of it, not a copy.
    static const std::string kThreePhaseOutput = fmt::format("Three Phase (120{})", "\xC2\xB0");
    return MappedText(field, {{"0", "Single Phase"},
                              {"1", input ? std::string_view("Three Phase") : kThreePhaseOutput},
                              {"2", "Three Single Phases"}});
}

std::string OnOffText(std::string_view field) {
    return MappedText(field, {{"0", "Off"}, {"1", "On"}});
}

std::string ContactText(std::string_view field) {
    return MappedText(field, {{"1", "Normally Opened"}, {"0", "Normally Closed"}});
}

std::string_view WeekdayName(int day) {
    static constexpr std::array<std::string_view, 7> kNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                               "Thursday", "Friday", "Saturday"};
    // Days count from Sunday as 0, and the test keeps the index inside the array.
    if (day < 0 || day > 6) {
        return "Invalid parameter";
    }
    return kNames[static_cast<std::size_t>(day)];
}

std::string_view EventListName(std::string_view selector) {
    if (selector == "0") return "ALL";
    if (selector == "1") return "CRITICAL";
    if (selector == "2") return "WARNING";
    if (selector == "3") return "INFO";
    return "UNKNOWN";
}

std::string UpsClockText(std::string_view year, std::string_view month, std::string_view day, std::string_view hour,
                         std::string_view minute, std::string_view second, std::string_view weekday) {
    std::string text;
    // One special value among the three drops the whole time, and the date below works the same
    // way. The fields are not padded: 7, 5 and 9 give "7:5:9 ".
    if (IsRealValue(hour) && IsRealValue(minute) && IsRealValue(second)) {
        text += fmt::format("{}:{}:{} ", hour, minute, second);
    }
    if (IsRealValue(year) && IsRealValue(month) && IsRealValue(day)) {
        text += fmt::format("{}/{}/{} ", day, month, year);
    }
    if (IsRealValue(weekday)) {
        // A weekday that does not parse becomes -1 and so reads "(Invalid parameter)".
        text += fmt::format("({})", WeekdayName(TryParseInt32(weekday).value_or(-1)));
    }
    if (text.empty()) {
        return std::string(kNotAvailable);
    }
    return text;
}

std::string LookupTableText(std::string_view code, const TUpsAlarmsEventsTableData& table) {
    // The first entry with the code wins. An empty result means either no entry or an entry with
    // an empty description.
    for (const auto& entry : table.entries) {
        if (entry.code == code) {
            return entry.description;
        }
    }
    return {};
}

}  // namespace ondalink::console

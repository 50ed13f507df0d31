/*
 * Turns numeric reply text into display text and converts times of day. FormatValue, FormatOnOff
 * and FormatMissingValue share one pattern: parse as a 64-bit integer, and fall back to a value
 * word when that fails. The functions keep no state, so call order does not matter.
 */
#include "diag/plugin/DllUtils.h"

#include <cstdint>

namespace ondalink::plugin {
namespace {

// Integer division keeps each digit exact, where floating point would round large values.
std::string Magnitude(uint64_t magnitude, bool scaled, int decimals, char decimalSeparator) {
    if (!scaled || decimals == 0) return std::to_string(magnitude);
    uint64_t divisor = 1;
    for (int i = 0; i < decimals; ++i) divisor *= 10;
    std::string text = std::to_string(magnitude / divisor);
    const uint64_t rest = magnitude % divisor;
    if (rest != 0) {
        std::string digits = std::to_string(rest);
        text += decimalSeparator;
        // Restores the leading zeros to_string drops from the remainder: 1005 with 2 decimals
        // leaves rest 5, padded to "05", giving "10.05".
        text.append(static_cast<size_t>(decimals) - digits.size(), '0');
        text += digits;
    }
    return text;
}

}  // namespace

std::string FormatValue(std::string_view text, std::string_view unit, bool scaled, int decimals,
                        const ValueWords& words, char decimalSeparator) {
    std::optional<int64_t> value = TryParseInt64(text);
    if (!value) {
        if (text == kFieldNotApplicable) return words.overrange;
        if (text == kFieldNotAvailable) return words.unavailable;
        return words.unknown;
    }
    // Keeps the power of ten in Magnitude within uint64_t; 0 makes it print the plain integer.
    if (decimals < 0 || decimals > 18) decimals = 0;
    const bool negative = *value < 0;
    // The magnitude of INT64_MIN does not fit in an int64_t.
    const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(*value) : static_cast<uint64_t>(*value);
    // The sign is written separately so that -5 with 1 decimal becomes "-0.5"; its quotient 0
    // would carry no sign.
    std::string result = negative ? "-" : "";
    result += Magnitude(magnitude, scaled, decimals, decimalSeparator);
    result += unit;
    return result;
}

std::string FormatMissingValue(std::string_view text, const ValueWords& words) {
    return text == kFieldNotAvailable ? words.unavailable : words.unknown;
}

std::string FormatOnOff(std::string_view text, const ValueWords& words) {
    std::optional<int64_t> value = TryParseInt64(text);
    if (!value) return FormatMissingValue(text, words);
    return *value != 0 ? "On" : "Off";
}

std::string TwoDigits(int64_t n) {
    std::string text = "00" + std::to_string(n);
    return text.substr(text.size() - 2);
}

// Builds the text from the right: 3725 gives "05 s", then "02 m" from the remaining 62 minutes,
// then "1 h". Only the leading unit goes unpadded.
std::string FormatDuration(int64_t seconds) {
    if (seconds <= 0) return "0 s";
    std::string text = (seconds < 60 ? std::to_string(seconds) : TwoDigits(seconds % 60)) + " s";
    int64_t rest = seconds / 60;
    if (rest > 0) {
        text = (rest < 60 ? std::to_string(rest) : TwoDigits(rest % 60)) + " m  " + text;
        rest /= 60;
        if (rest > 0) text = std::to_string(rest) + " h  " + text;
    }
    return text;
}

std::string PadWithBlanks(std::string_view text) {
    if (text.empty()) return {};
    std::string result;
    if (text.front() != ' ') result += ' ';
    result += text;
    if (text.back() != ' ') result += ' ';
    return result;
}

std::optional<TimeOfDay> SecondsToDateTime(uint32_t seconds) {
    // The limit also makes the cast to int below lossless; 86399 gives 23:59:59.
    if (seconds >= 86400) return std::nullopt;
    const int s = static_cast<int>(seconds);
    return TimeOfDay{s / 3600, (s / 60) % 60, s % 60};
}

int32_t TimeToSeconds(const TimeOfDay& time) {
    return time.hour * 3600 + time.minute * 60 + time.second;
}

}  // namespace ondalink::plugin

/*
 * Formats the fields of the data windows as text, colours, pictures and bar geometry. Most
 * functions parse the field first, then pick a language text by a key built from the number, or
 * pass the number to the helpers in DllUtils. A text that does not parse becomes a value word, and
 * an unexpected number is usually shown with its value. UpdateBar takes its scale from a BarSpec
 * and returns positions without touching a widget.
 */
#include "diag/plugin/FamilyFormat.h"

#include <algorithm>
#include <optional>

#include "common/Constants.h"
#include "common/GlobalUtils.h"

namespace ondalink::plugin {
namespace {

// Keeps the raw number visible: with the word "Unknown", 7 gives "Unknown = <7>".
std::string UnknownWithValue(const ValueWords& words, int64_t value) {
    return words.unknown + " = <" + std::to_string(value) + ">";
}

// An integer V: the text of prefix + V when V is in [low, high] (the default
// being Unknown + " = <V>"); any other text FormatMissingValue.
std::string KeyedWord(std::string_view text, std::string_view prefix, int low, int high, const PluginTexts& texts,
                      const ValueWords& words) {
    std::optional<int64_t> value = TryParseInt64(text);
    if (!value) return FormatMissingValue(text, words);
    std::string fallback = UnknownWithValue(words, *value);
    // The range is checked before the lookup, so an out-of-range number never forms a key. In
    // range, the fallback still serves as the default for a key without text.
    if (*value < low || *value > high) return fallback;
    return texts.Custom(std::string(prefix) + std::to_string(*value), fallback);
}

}  // namespace

StatusView FormatUpsStatus(std::string_view text, const PluginTexts& texts) {
    const ValueWords words = texts.Words();
    std::optional<int64_t> value = TryParseInt64(text);
    if (!value) return {words.unknown, kStatusGray};
    std::string fallback = UnknownWithValue(words, *value);
    // This check also guards the index into kStatusColors below, which has four entries.
    if (*value < 0 || *value > 3) return {fallback, kStatusGray};
    return {texts.Custom("UpsStatus" + std::to_string(*value), fallback), kStatusColors[static_cast<size_t>(*value)]};
}

FaultView FormatUpsFault(std::string_view text, const PluginTexts& texts) {
    const ValueWords words = texts.Words();
    std::optional<int64_t> value = TryParseInt64(text);
    if (!value) return {words.unknown, FaultPicture::None};
    std::string fallback = UnknownWithValue(words, *value);
    if (*value < 0 || *value > 5) return {fallback, FaultPicture::None};
    return {texts.Custom("UpsFault" + std::to_string(*value), fallback),
            *value == 0 ? FaultPicture::Ok : FaultPicture::Alarm};
}

std::string FormatAutonomy(std::string_view text, const ValueWords& words) {
    std::optional<int64_t> value = TryParseInt64(text);
    return value ? FormatDuration(*value) : words.unknown;
}

std::string FormatFrequency(std::string_view text, const ValueWords& words) {
    std::optional<int64_t> value = TryParseInt64(text);
    if (!value) return FormatMissingValue(text, words);
    if (*value == 0) return "50 Hz";
    if (*value == 1) return "60 Hz";
    return words.unknown;
}

std::string FormatDipLevel(std::string_view text, const PluginTexts& texts, const ValueWords& words) {
    return KeyedWord(text, "IODip", 1, 3, texts, words);
}

std::string FormatThresholdsMode(std::string_view text, const PluginTexts& texts, const ValueWords& words) {
    return KeyedWord(text, "BattAutothresholds", 0, 1, texts, words);
}

std::string FormatBatteryTime(std::string_view text, const PluginTexts& texts, const ValueWords& words) {
    std::optional<int64_t> value = TryParseInt64(text);
    if (!value) return FormatMissingValue(text, words);
    // Here 0 means no limit, whereas FormatRunTime shows the same 0 as "0 s".
    if (*value == 0) return texts.Teskal("Unlimited", "???");
    return FormatDuration(*value);
}

std::string FormatRunTime(std::string_view text, const ValueWords& words) {
    std::optional<int64_t> value = TryParseInt64(text);
    return value ? FormatDuration(*value) : FormatMissingValue(text, words);
}

std::string FormatFaultyModule(std::string_view count, std::string_view id, const ValueWords& words) {
    std::optional<int64_t> modules = TryParseInt64(count);
    std::optional<int64_t> module = TryParseInt64(id);
    // A count of 0 wins over whatever id is sent, so a leftover id shows no module.
    if (!modules || *modules == 0 || !module) return words.none;
    if (*module >= 0 && *module <= 17) return std::string(ModuleFaultName(static_cast<int>(*module)));
    // An id outside the named range is shown as its bare number.
    return std::to_string(*module);
}

std::string FormatNegativeBus(std::string_view text, const ValueWords& words) {
    std::optional<int64_t> value = TryParseInt64(text);
    // FormatValue picks the word here, so "@" still gives Overrange, which FormatMissingValue
    // would not.
    if (!value) return FormatValue(text, " V", false, 0, words, '.');
    // Negating INT64_MIN overflows; such a bus voltage is no measure anyway.
    if (*value == INT64_MIN) return words.overrange;
    // The field is turned back into text to reuse FormatValue: "400" becomes "-400 V". The
    // separator has no effect on an unscaled value.
    return FormatValue(std::to_string(-*value), " V", false, 0, words, '.');
}

BarSpec LoadBar() {
    return {0, 100, 10, "%"};
}

BarSpec TemperatureBar() {
    // The degree-like sign of the design, in UTF-8 as every shown text.
    return {0, 80, 1,
            "\u00BA"
            "C"};
}

BarSpec BatteryChargeBar() {
    return {0, 100, 10, "%", true};
}

// Example with the load bar, client width 200 and bevel 2: "255" reads "25.5 %", the range is
// 1000, 51 pixels stay visible, and the cover gets left 51 and width 151.
BarView UpdateBar(const BarSpec& bar, std::string_view text, char decimalSeparator, int clientWidth, int bevel) {
    const int64_t fullWidth = int64_t{clientWidth} + bevel;
    std::optional<int64_t> value = TryParseInt64(text);
    // A divisor of 0 or below is replaced by 1, which keeps the divisions below defined.
    const int64_t divisor = bar.divisor > 0 ? bar.divisor : 1;
    const int64_t range = (int64_t{bar.maxValue} - bar.minValue) * divisor;
    // An empty or reversed range would make the width division fail, so it is treated like a
    // missing value, with the cover over the full width.
    if (!value || range <= 0) {
        return {PadWithBlanks("???"), {0, static_cast<int>(fullWidth)}};
    }
    const int64_t v = *value;
    // Sign and magnitude: the remainder of a negative value is negative too,
    // and writing both parts as they come would give "0.-5".
    const uint64_t magnitude = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    std::string valueText = v < 0 ? "-" : "";
    valueText += std::to_string(magnitude / static_cast<uint64_t>(divisor));
    if (magnitude % static_cast<uint64_t>(divisor) != 0) {
        valueText += decimalSeparator;
        valueText += std::to_string(magnitude % static_cast<uint64_t>(divisor));
    }
    valueText += ' ';
    valueText += bar.unit;

    // Clamped before the multiplication, so an extreme V can neither overflow it nor push the
    // cover outside the bar.
    const int64_t filled = std::clamp<int64_t>(v, 0, range);
    const int64_t width = fullWidth - (int64_t{clientWidth} * filled) / range;
    // Left and width add up to the client width plus the bevel, so the cover's right edge stays
    // put while its left edge moves.
    const int64_t left = clientWidth - width + bevel;
    return {PadWithBlanks(valueText), {static_cast<int>(left), static_cast<int>(width)}};
}

}  // namespace ondalink::plugin

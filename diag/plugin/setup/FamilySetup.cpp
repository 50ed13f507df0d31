/*
 * Turns what the setup pages hold into request fields, and decides whether a page changed and may
 * be written. Threshold volts travel as whole tenths: ThresholdField checks the typed text,
 * ThresholdTenths converts and limits it, and the captions show the same limits through
 * FormatTenths. CheckWriteFields is the last step: it tests the built fields one by one, puts in
 * last read values where needed and makes the checked request line. The functions keep no state;
 * everything they compare comes in as arguments.
 */
#include "diag/plugin/setup/FamilySetup.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "common/GlobalUtils.h"
#include "diag/plugin/setup/ProtocolChecks.h"

namespace ondalink::plugin {

StringList OutputVoltageItems() {
    StringList items;
    // Both ends are included, so the list has 246 - 201 + 1 = 46 items and item 0 is 201.
    for (int v = kOutputVoltageFirst; v <= kOutputVoltageLast; ++v) items.push_back(std::to_string(v));
    return items;
}

// The sign is written apart from the digits because -5 / 10 is 0 and would lose it: -5 gives
// "-0.5", 329 gives "32.9".
std::string FormatTenths(int tenths, char decimalSeparator) {
    const int whole = std::abs(tenths) / 10;
    const int fraction = std::abs(tenths) % 10;
    std::string text = (tenths < 0 ? "-" : "") + std::to_string(whole);
    text += decimalSeparator;
    text += static_cast<char>('0' + fraction);
    return text;
}

std::string ThresholdRangeCaption(ThresholdLimits limits, char decimalSeparator) {
    return "V  ->  Range: [" + FormatTenths(limits.Min, decimalSeparator) + " : " +
           FormatTenths(limits.Max, decimalSeparator) + "]";
}

std::string NoLoadRangeCaption(int nominalActivePower) {
    return "W  ->  Range: [0 : " + std::to_string(nominalActivePower) + "]";
}

std::optional<int32_t> NominalActivePowerOf(std::string_view field) {
    const std::optional<int32_t> watts = TryParseInt32(field);
    // A negative power would put every threshold above the bound in NoLoadThresholdAllowed;
    // returned as unknown, it lifts the bound instead.
    if (!watts || *watts < 0) return std::nullopt;
    return watts;
}

bool NoLoadThresholdAllowed(std::string_view typed, std::optional<int32_t> nominalActivePower) {
    const std::optional<int64_t> watts = TryParseInt64(typed);
    if (!watts || *watts < 0) return false;
    return !nominalActivePower || *watts <= *nominalActivePower;
}

std::optional<int> ThresholdTenths(double volts, ThresholdLimits limits) {
    // NaN compares false with both limits below and would get through to the cast, so it has to go
    // first.
    if (!std::isfinite(volts)) return std::nullopt;
    // The edit holds one decimal: rounding away the binary error of 32.9
    // keeps it 329 and not 328.
    const double tenths = std::trunc(volts * 10.0 + (volts >= 0 ? 1e-6 : -1e-6));
    // The limits are compared while the value is still a double, because casting one outside the
    // range of int is undefined. Truncation has already happened: with a maximum of 340, 34.05 V
    // gives 340 and passes, 34.1 V gives 341 and fails.
    if (tenths < limits.Min || tenths > limits.Max) return std::nullopt;
    return static_cast<int>(tenths);
}

std::optional<std::string> ThresholdField(std::string_view text, const std::optional<std::string>& shown,
                                          std::string_view readTenths, char decimalSeparator, ThresholdLimits limits) {
    const std::string typed = Trim(text);
    // The shortcut needs a read value that is a number. Without one, even unchanged text is parsed
    // and limited like typed text.
    if (shown && typed == Trim(*shown) && TryParseInt32(readTenths)) return Trim(readTenths);
    // Volts as the edit takes them: a sign, digits and one decimal separator;
    // no exponent, no grouping.
    std::string number = typed;
    bool separatorSeen = false;
    // from_chars knows only the point, whatever the locale. With ',' as separator "32,9" becomes
    // "32.9", while a typed "32.9" is refused at its point.
    for (size_t i = 0; i < number.size(); ++i) {
        char& ch = number[i];
        if (ch == decimalSeparator && !separatorSeen) {
            separatorSeen = true;
            ch = '.';
        } else if (!(std::isdigit(static_cast<unsigned char>(ch)) || (i == 0 && ch == '-'))) {
            return std::nullopt;
        }
    }
    double volts = 0;
    const char* first = number.data();
    const char* last = number.data() + number.size();
    const auto [end, ec] = std::from_chars(first, last, volts, std::chars_format::fixed);
    // from_chars stops at the first character it cannot use, so end must reach last for the whole
    // text to count. A lone "-" or separator fails through ec.
    if (number.empty() || ec != std::errc() || end != last) return std::nullopt;
    const std::optional<int> tenths = ThresholdTenths(volts, limits);
    if (!tenths) return std::nullopt;
    return std::to_string(*tenths);
}

std::string_view FieldNameKey(int slot, size_t index) {
    static constexpr std::array<std::string_view, 5> kInput{"Setup", "SetupINeutral", "SetupIIgnoreNeutral",
                                                            "SetupIPll", "SetupIPllLockRange"};
    static constexpr std::array<std::string_view, 8> kOutput{
        "SetupOVoltage", "SetupOFrequency", "SetupOBypass",          "SetupOForcedBypass",
        "SetupODip",     "SetupOOffLine",   "SetupOLoadWaitingMode", "SetupONoLoadThresold"};
    static constexpr std::array<std::string_view, 7> kBattery{
        "SetupBReserve",      "SetupBExhaust",      "SetupBThresholds", "SetupBAutoTest",
        "BattMaxBatteryTime", "BattMaxReserveTime", "SetupBAutorestart"};
    static constexpr std::array<std::string_view, 7> kClock{"SetupCDate", "SetupCDate", "SetupCDate", "SetupCTime",
                                                            "SetupCTime", "SetupCTime", "SetupCDate"};
    // An index past the end of a table gives the general key "Setup", so a refused field can still
    // be named.
    auto pick = [index](const auto& names) -> std::string_view {
        return index < names.size() ? names[index] : std::string_view("Setup");
    };
    switch (slot) {
        case SlotInput:
            return pick(kInput);
        case SlotOutput:
            return pick(kOutput);
        case SlotBattery:
            return pick(kBattery);
        case SlotClock:
            return pick(kClock);
        case SlotProgramming:
            return "SetupPProgrEnabled";
        case SlotFrequencyAutoselect:
            return "SetupOAutoselect";
        default:
            return "Setup";
    }
}

// On failure the result carries built as it came in, without the replacements made so far, and
// BadField tells where the check stopped.
WriteCheck CheckWriteFields(int code, const StringList& built, const StringList& lastRead) {
    WriteCheck result{true, built, -1};
    const RequestSpec* spec = FindRequestSpec(code);
    if (spec == nullptr) return {false, built, 0};
    for (size_t i = 0; i < result.Fields.size(); ++i) {
        if (spec->Fields.empty()) break;
        // Fields past the end of the specification are tested with its last check, but only if it
        // repeats. With three checks and Repeat, fields 3, 4 and on use check 2; without Repeat,
        // field 3 fails.
        const auto& check = i < spec->Fields.size() ? spec->Fields[i] : spec->Fields.back();
        if (i >= spec->Fields.size() && !spec->Repeat) {
            return {false, built, static_cast<int>(i)};
        }
        if (FieldPasses(check, result.Fields[i])) continue;
        if (i < lastRead.size() && FieldPasses(check, lastRead[i])) {
            result.Fields[i] = lastRead[i];
            continue;
        }
        return {false, built, static_cast<int>(i), built[i] == kUnknownField};
    }
    // The line is made from the fields after replacement. If it is refused as a whole, no single
    // field is known to be the cause and field 0 is reported.
    result.Line = CheckRequestLine(code, result.Fields);
    if (!result.Line) return {false, built, 0};
    return result;
}

std::string_view RefusedFieldMessageKey(const WriteCheck& check) {
    return check.BadFieldFromUps ? "SetupFieldFromUpsMsg" : "SetupFieldRefusedMsg";
}

namespace {

// last is included. The comparison ends with the shorter list, so items that only one list has do
// not count as a difference.
bool DiffersFrom(const StringList& a, const StringList& b, size_t first, size_t last) {
    for (size_t i = first; i <= last && i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return true;
    return false;
}

}  // namespace

// Item 0 is left out: a difference there alone does not make the page changed.
bool InputChanged(const TInputData& built, const TInputData& read) {
    return DiffersFrom(RecordTexts(built), RecordTexts(read), 1, 4);
}

// The autoselect value is not part of the record, so it is compared beside it; changing it alone
// counts as a change.
bool OutputChanged(const TOutputData& built, const TOutputData& read, std::string_view builtAutoselect,
                   std::string_view readAutoselect) {
    return DiffersFrom(RecordTexts(built), RecordTexts(read), 0, 7) || builtAutoselect != readAutoselect;
}

bool BatteryChanged(const TBatteryData& built, const TBatteryData& read) {
    return DiffersFrom(RecordTexts(built), RecordTexts(read), 0, 6);
}

bool ClockChanged(const TClockData& built, const TClockData& read) {
    return DiffersFrom(RecordTexts(built), RecordTexts(read), 0, 5);
}

bool ProgrammingChanged(const TProgrData& built, const TProgrData& read) {
    if (built.Enabled != read.Enabled) return true;
    for (size_t i = 0; i < built.Steps.size(); ++i) {
        // A step with no counterpart in read is compared with an empty text, so an added empty
        // step is no change. The reference keeps the temporary alive for this pass of the loop.
        const std::string& before = i < read.Steps.size() ? read.Steps[i] : std::string();
        if (built.Steps[i] != before) return true;
    }
    return false;
}

}  // namespace ondalink::plugin

/*
 * Decides which diagnostic request lines are acceptable and how an accepted one is to be handled.
 * A constant catalogue gives each code its field checks and routing. ParseDiagRequest splits a
 * line, finds the row through an index built on first use, and runs the row's checks over the
 * fields. CheckRequestLine frames a request and passes it through that same parser, so sender and
 * receiver share one set of rules. RouteNow then combines a row's route with the current settings
 * and UPS data.
 */
#include "common/protocol/DiagRequests.h"

#include <algorithm>
#include <array>

#include "common/ModelTypes.h"

namespace ondalink::protocol {

bool IsBadInteger(std::string_view text, int64_t minimum, int64_t maximum) {
    // Text that does not parse is bad whatever the bounds are.
    std::optional<int64_t> value = TryParseInt64(text);
    if (!value) return true;
    // Both bounds are inclusive: with 1 and 12, "0" and "13" are bad while "1" and "12" pass.
    // Because kNoBound is -1, a real limit of -1 cannot be expressed; it would leave that side
    // open.
    if (minimum != kNoBound && *value < minimum) return true;
    if (maximum != kNoBound && *value > maximum) return true;
    return false;
}

bool IsBadIntegerOrUnknown(std::string_view text, int64_t minimum, int64_t maximum) {
    // The placeholder is accepted whatever the bounds are, since it is compared as text and not as
    // a number.
    return IsBadInteger(text, minimum, maximum) && text != kFieldNotAvailable;
}

bool IsBadIntegerOrAny(std::string_view text, int64_t minimum, int64_t maximum) {
    // For "*" with bounds 1 and 12 the integer check fails, but the text comparison turns the
    // result to false, so the wildcard passes.
    return IsBadInteger(text, minimum, maximum) && text != "*";
}

bool IsBadFlag(std::string_view text) {
    // The comparison is on the exact text, so "01", "+1" and an empty text are all bad.
    return text != "0" && text != "1";
}

bool IsBadFlagOrUnknown(std::string_view text) {
    return IsBadFlag(text) && text != kFieldNotAvailable;
}

namespace {

bool IsOneOf(std::string_view text, std::string_view choices) {
    // The size is tested first, so text[0] is not read from an empty text. It also refuses "12"
    // against the choices "123&", although both characters are listed.
    return text.size() == 1 && choices.find(text[0]) != std::string_view::npos;
}

// A calendar step: exactly seven items joined by ",", read as they stand
// (no trimming, no empty item dropped), so "1,2,3,4,5,6,7," is not a step.
bool IsCalendarStep(std::string_view text) {
    // The items are views into text, so nothing is copied. A step such as "1,*,*,1,8,30,2" passes:
    // month and day are wildcards, weekday 1, 8:30, action 2.
    std::array<std::string_view, 7> items;
    size_t count = 0;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // This test must come before the store below: an eighth item would be written past the end
        // of the array. With a trailing comma after seven items, the empty eighth item is what
        // ends here.
        if (count == items.size()) return false;
        // When start equals the text's length, substr gives an empty item and does not throw, so a
        // trailing comma still counts as an item.
        items[count++] = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Too few items stop at the count test. The item number and the two time parts take no "*";
    // month, day and weekday do.
    return count == 7 && !IsBadInteger(items[0], kNoBound, kNoBound) && !IsBadIntegerOrAny(items[1], 1, 12) &&
           !IsBadIntegerOrAny(items[2], 1, 31) && !IsBadIntegerOrAny(items[3], 0, 6) &&
           !IsBadInteger(items[4], 0, 23) && !IsBadInteger(items[5], 0, 59) && IsOneOf(items[6], "01234");
}

}  // namespace

// Maps each kind to its check and inverts the IsBad results, so true means acceptable here.
bool FieldPasses(const FieldCheck& check, std::string_view text) {
    switch (check.Kind) {
        case FieldKind::Int:
            return !IsBadInteger(text, check.Min, check.Max);
        case FieldKind::IntOrUnknown:
            return !IsBadIntegerOrUnknown(text, check.Min, check.Max);
        case FieldKind::Flag:
            return !IsBadFlag(text);
        case FieldKind::FlagOrUnknown:
            return !IsBadFlagOrUnknown(text);
        case FieldKind::OneOf:
            return IsOneOf(text, check.Choices);
        case FieldKind::CalendarStep:
            return IsCalendarStep(text);
        case FieldKind::Text:
            // The content is not judged here; a field of this kind only has to be present, which
            // FieldsPass ensures through the count.
            return true;
    }
    // Reached only when Kind holds a value outside the enumerators; such a check refuses every
    // text.
    return false;
}

namespace {

// ---- The catalogue ----------------------------------------------------------

constexpr FieldCheck Int(int64_t min = kNoBound, int64_t max = kNoBound) {
    // With no arguments any 64-bit integer passes, negative ones included; Int(0) sets only the
    // lower limit.
    return {FieldKind::Int, min, max, {}};
}
constexpr FieldCheck IntU() {
    return {FieldKind::IntOrUnknown, kNoBound, kNoBound, {}};
}
constexpr FieldCheck Flag() {
    return {FieldKind::Flag, kNoBound, kNoBound, {}};
}
constexpr FieldCheck FlagU() {
    return {FieldKind::FlagOrUnknown, kNoBound, kNoBound, {}};
}
// FieldCheck keeps a view of choices, so the characters must outlive the check; the string
// literals used below do.
constexpr FieldCheck OneOf(std::string_view choices) {
    return {FieldKind::OneOf, kNoBound, kNoBound, choices};
}
constexpr FieldCheck Step() {
    return {FieldKind::CalendarStep, kNoBound, kNoBound, {}};
}
constexpr FieldCheck Text() {
    return {FieldKind::Text, kNoBound, kNoBound, {}};
}

// An empty list means the request must carry no fields at all, not that its fields go unchecked.
constexpr std::array<FieldCheck, 0> kNone{};
constexpr std::array kListSelector{Int(0, 3)};
// Only the integer form is checked; whether a module has that number is not decided by the
// catalogue.
constexpr std::array kModuleNumber{Int()};
constexpr std::array kByteCount{Int()};
constexpr std::array kProof{Text()};
// stabiliser level; neutral sense, neutral sense while running, PLL, PLL extended lock range
constexpr std::array kInputSetup{OneOf("123&"), FlagU(), FlagU(), FlagU(), FlagU()};
// voltage; frequency; bypass, forced bypass; dip speed (no "&"); off-line, load waiting; threshold
constexpr std::array kOutputSetup{IntU(), OneOf("01&"), FlagU(), FlagU(), OneOf("123"), FlagU(), FlagU(), IntU()};
// reserve, exhaust threshold; thresholds mode, automatic test; max time on battery, after reserve; autorestart
constexpr std::array kBatterySetup{IntU(), IntU(), FlagU(), FlagU(), IntU(), IntU(), FlagU()};
constexpr std::array kOneFlag{Flag()};
// Unlike kOneFlag, this also accepts "&".
constexpr std::array kOneFlagU{FlagU()};
// year; month; day; hour; minute; second; weekday (0 Sunday)
constexpr std::array kClock{Int(), Int(1, 12), Int(1, 31), Int(0, 23), Int(0, 59), Int(0, 59), Int(0, 6)};
// enable flag, then any number of steps
constexpr std::array kCalendar{Flag(), Step()};
// PLL enabled, PLL extended lock range, mains frequency autoselect
constexpr std::array kThreeFlags{Flag(), Flag(), Flag()};
// voltage; nominal frequency; bypass; dip speed; on with bypass, forced bypass, off-line, EPS mode
constexpr std::array kModularOutputSetup{Int(0), Flag(), Flag(), Int(1, 3), Flag(), Flag(), Flag(), Flag()};
// reserve time; autorestart, start-up on battery, charger with the UPS off; minimum charge
constexpr std::array kModularBatterySetup{Int(0), Flag(), Flag(), Flag(), Int(0, 100)};
constexpr std::array kFourFlags{Flag(), Flag(), Flag(), Flag()};
// Accepts the same two texts as Flag().
constexpr std::array kStartStop{OneOf("01")};

// The columns of a row: code, name, field checks, repeat; route and its
// rules; privileged; broadcast.
constexpr auto kAtOnce = RequestRoute::Immediate;
constexpr auto kQueued = RequestRoute::Queued;
constexpr uint8_t kUsb3 = kImmediateOnUsbType3;
constexpr uint8_t kTestRuns = kImmediateWhileBatteryTest;
// This and the next two names are all true and serve only to label columns. Rows are filled by
// position, so the compiler does not notice one used in the wrong column.
constexpr bool kRepeat = true;
constexpr bool kPrivileged = true;
constexpr bool kBroadcast = true;

// Columns left out at the end of a row take the defaults of RequestSpec: the MsgModuleList row is
// therefore queued, without route rules, not privileged and not broadcast. Each code must lie
// within kFirstCode..kLastCode below, because the index is filled without a range test.
constexpr RequestSpec kCatalogue[] = {
    {MsgIdentification, "MsgIdentification", kNone, false, kAtOnce},
    {MsgMainData, "MsgMainData", kNone, false, kAtOnce},
    {MsgOutputData, "MsgOutputData", kNone, false, kQueued, kUsb3},
    {MsgInputData, "MsgInputData", kNone, false, kQueued, kUsb3},
    {MsgOutputWaveform, "MsgOutputWaveform", kNone, false, kQueued, kUsb3},
    {MsgInputWaveform, "MsgInputWaveform", kNone, false, kQueued, kUsb3},
    {MsgBatteryData, "MsgBatteryData", kNone, false, kQueued, kUsb3},
    {MsgHistoryData, "MsgHistoryData", kNone, false, kQueued, kUsb3},
    {MsgHardwareData, "MsgHardwareData", kNone, false, kQueued, kUsb3},
    {MsgEventList, "MsgEventList", kNone, false, kQueued, kUsb3},
    {MsgBuzzerState, "MsgBuzzerState", kNone, false, kQueued, kUsb3},
    {MsgClock, "MsgClock", kNone, false, kQueued, kUsb3},
    {MsgCalendar, "MsgCalendar", kNone, false, kQueued, kUsb3},
    {MsgFrequencyAutoselect, "MsgFrequencyAutoselect", kNone, false, kQueued, kUsb3},
    {MsgModuleList, "MsgModuleList", kNone},
    {MsgModularMainData, "MsgModularMainData", kNone, false, kAtOnce},
    {MsgModularOutputData, "MsgModularOutputData", kNone},
    {MsgModularInputData, "MsgModularInputData", kNone},
    {MsgModularBatteryData, "MsgModularBatteryData", kNone},
    {MsgModularHistoryData, "MsgModularHistoryData", kNone},
    {MsgAlarmTextTable, "MsgAlarmTextTable", kNone},
    {MsgActiveAlarms, "MsgActiveAlarms", kNone},
    {MsgModularHardwareData, "MsgModularHardwareData", kNone},
    {MsgModularEventList, "MsgModularEventList", kListSelector},
    {MsgEventTextTable, "MsgEventTextTable", kNone},
    {MsgModuleInfo, "MsgModuleInfo", kModuleNumber},
    {MsgModuleMainData, "MsgModuleMainData", kModuleNumber},
    {MsgModuleInputData, "MsgModuleInputData", kModuleNumber},
    {MsgModuleOutputData, "MsgModuleOutputData", kModuleNumber},
    {MsgModuleHistoryData, "MsgModuleHistoryData", kModuleNumber},
    {MsgModuleHardwareData, "MsgModuleHardwareData", kModuleNumber},
    {MsgPasswordProof, "MsgPasswordProof", kProof, false, RequestRoute::PasswordProof},
    {MsgLogFile, "MsgLogFile", kNone, false, RequestRoute::FileTransfer},
    {MsgDataFile, "MsgDataFile", kNone, false, RequestRoute::FileTransfer},
    {MsgScheduleFile, "MsgScheduleFile", kNone, false, RequestRoute::FileTransfer},
    {MsgScheduleUpload, "MsgScheduleUpload", kByteCount, false, RequestRoute::ScheduleUpload, 0, kPrivileged},
    {MsgWriteInputSetup, "MsgWriteInputSetup", kInputSetup, false, kQueued, 0, kPrivileged, kBroadcast},
    {MsgWriteOutputSetup, "MsgWriteOutputSetup", kOutputSetup, false, kQueued, 0, kPrivileged, kBroadcast},
    {MsgWriteBatterySetup, "MsgWriteBatterySetup", kBatterySetup, false, kQueued, 0, kPrivileged, kBroadcast},
    {MsgSetBuzzer, "MsgSetBuzzer", kOneFlag, false, kQueued, 0, kPrivileged, kBroadcast},
    {MsgResetBatteryHistory, "MsgResetBatteryHistory", kNone, false, kQueued, kUsb3, kPrivileged},
    {MsgResetEventList, "MsgResetEventList", kNone, false, kQueued, kUsb3, kPrivileged},
    {MsgWriteFrequencyAutoselect, "MsgWriteFrequencyAutoselect", kOneFlagU, false, kQueued, 0, kPrivileged, kBroadcast},
    {MsgWriteClock, "MsgWriteClock", kClock, false, kQueued, 0, kPrivileged},
    {MsgWriteCalendar, "MsgWriteCalendar", kCalendar, kRepeat, kQueued, 0, kPrivileged, kBroadcast},
    {MsgServerShutdown, "MsgServerShutdown", kNone, false, RequestRoute::ServerShutdown, 0, kPrivileged},
    {MsgWriteModularInputSetup, "MsgWriteModularInputSetup", kThreeFlags, false, kQueued, 0, kPrivileged},
    {MsgWriteModularOutputSetup, "MsgWriteModularOutputSetup", kModularOutputSetup, false, kQueued, 0, kPrivileged},
    {MsgWriteModularBatterySetup, "MsgWriteModularBatterySetup", kModularBatterySetup, false, kQueued, 0, kPrivileged},
    {MsgResetModularEventList, "MsgResetModularEventList", kListSelector, false, kQueued, 0, kPrivileged},
    {MsgWriteRelayContacts, "MsgWriteRelayContacts", kFourFlags, false, kQueued, 0, kPrivileged},
    {MsgWriteOutputStates, "MsgWriteOutputStates", kThreeFlags, false, kQueued, 0, kPrivileged},
    {MsgBatteryTest, "MsgBatteryTest", kNone, false, kQueued, kUsb3, kPrivileged},
    {MsgAutonomyTest, "MsgAutonomyTest", kStartStop, false, RequestRoute::AutonomyTest, 0, kPrivileged},
    {MsgModularBatteryTest, "MsgModularBatteryTest", kNone, false, kQueued, kTestRuns, kPrivileged},
};

// Codes run from 100 to 402: an index by code makes the look-up of every
// request line one load.
constexpr int32_t kFirstCode = 100;
// Both ends are included, so the index has 402 - 100 + 1 = 303 slots. A row with a code outside
// the range needs these limits widened first.
constexpr int32_t kLastCode = 402;

// Slots without a row stay nullptr, which is how a gap in the codes is reported as unknown. Code
// 308, for example, sits in slot 208.
struct CatalogueIndex {
    std::array<const RequestSpec*, kLastCode - kFirstCode + 1> byCode{};
    CatalogueIndex() {
        // The loop variable must stay a reference: the stored address has to be that of the
        // catalogue row, which lives as long as the program. If two rows had the same code, the
        // later one would win.
        for (const RequestSpec& spec : kCatalogue) byCode[spec.Code - kFirstCode] = &spec;
    }
};

bool FieldsPass(const RequestSpec& spec, const StringList& fields) {
    const size_t fixed = spec.Fields.size();
    // A repeating row may leave out its last field: kCalendar has two checks, so the enable flag
    // alone is enough. Adding 1 on the left avoids an unsigned subtraction that could wrap.
    if (spec.Repeat) {
        if (fields.size() + 1 < fixed) return false;
    } else if (fields.size() != fixed) {
        return false;
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        // Indices past the end reuse the last check: for kCalendar, field 0 is tested as a flag
        // and fields 1, 2, 3 and so on as steps. A repeating row must have at least one check. For
        // a row with none, the loop does not run, so fixed - 1 is not evaluated.
        const FieldCheck& check = spec.Fields[std::min(i, fixed - 1)];
        if (!FieldPasses(check, fields[i])) return false;
    }
    return true;
}

}  // namespace

const RequestSpec* FindRequestSpec(int32_t code) {
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static const CatalogueIndex index;
    // The range is tested before the subtraction, since a code outside it would index beyond the
    // array.
    if (code < kFirstCode || code > kLastCode) return nullptr;
    return index.byCode[code - kFirstCode];
}

std::span<const RequestSpec> RequestCatalogue() {
    return kCatalogue;
}

std::optional<DiagRequest> ParseDiagRequest(std::string_view line) {
    StringList items;
    // SplitMessage insists on "<" and ">" as items of their own, so text
    // glued to the frame marks ("<x|101|>") is refused.
    if (!SplitMessage(line, items)) return std::nullopt;
    std::optional<int32_t> code = TryParseInt32(items[0]);
    if (!code) return std::nullopt;
    // The row has to be found before any field is looked at, because it supplies the number and
    // kind of the fields.
    const RequestSpec* spec = FindRequestSpec(*code);
    if (!spec) return std::nullopt;
    // With the code removed, item i lines up with check i of the row, and what remains is exactly
    // what DiagRequest::Fields holds.
    items.erase(items.begin());
    if (!FieldsPass(*spec, items)) return std::nullopt;
    return DiagRequest{*code, std::move(items)};
}

std::optional<CheckedRequestLine> CheckRequestLine(int32_t code, const StringList& fields) {
    StringList items{std::to_string(code)};
    items.insert(items.end(), fields.begin(), fields.end());
    std::string line = FrameList(items);
    // The framed text itself is parsed back, not the list that was passed in, so framing and
    // splitting are covered along with the field checks. Only success matters; the parsed request
    // is dropped.
    if (!ParseDiagRequest(line)) return std::nullopt;
    // The constructor is private and open to this function as a friend, so each line object built
    // here has passed the parse above.
    return CheckedRequestLine(code, std::move(line));
}

RequestRoute RouteNow(const RequestSpec& spec, const TSetupData& setup, const TUpsData& ups) {
    // The rules can only change a queued row; file transfers, the autonomy test and the other
    // routes come back as they are.
    if (spec.Route != RequestRoute::Queued) return spec.Route;
    // Both the link and the model type must match; either one alone leaves the request queued.
    const bool usbType3 = setup.ServerSetup.UpsLinkType == 1 && setup.UpsSetup.ProtocolSetup.ModelType == ModelMegatec3;
    // Each rule needs its bit in the row as well as its condition. MsgOutputData carries kUsb3 and
    // becomes immediate on such a link, while MsgWriteClock has no bits and stays queued.
    if ((spec.RouteRules & kImmediateOnUsbType3) && usbType3) return RequestRoute::Immediate;
    // This depends on live UPS data, so the same request can get a different route later; the
    // result holds only for the data passed in.
    if ((spec.RouteRules & kImmediateWhileBatteryTest) && ups.Test.BatteryTestRunning == kBatteryTestRunning) {
        return RequestRoute::Immediate;
    }
    return RequestRoute::Queued;
}

}  // namespace ondalink::protocol

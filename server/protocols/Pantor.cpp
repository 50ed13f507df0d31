/*
 * Turns a client request into protocol commands, frames them one at a time and matches the replies
 * to them. The expansion looks the request code up in a table and appends texts such as
 * "66,45,230" (command, then values) to the transaction's command queue. Building takes the front
 * text, lays its values out as parameter bytes and wraps them in a Korvane frame. Parsing compares
 * each reply with that same front text before it is decoded, so the text must stay at the front
 * until its answer has come. Expansion and parsing share one PantorState, whose counters restart
 * with each request.
 */
#include "server/protocols/Pantor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <vector>

#include "common/PrivUtils.h"
#include "common/protocol/DiagCodes.h"
#include "common/protocol/InternalRequests.h"
#include "server/protocols/Korvane.h"
#include "server/protocols/PantorDecoder.h"

namespace ondalink::server {
namespace {

using namespace protocol;  // NOLINT: the request codes the expansion is keyed by

constexpr size_t kResyncLength = 255;       // 255, not 256
constexpr uint32_t kNoDelay = 4294967295u;  // the UPS-off command's "never"

// An absent field reads as empty text, so each caller decides what a short request means. The view
// points into RequestParams and holds only while those texts are unchanged.
std::string_view Field(const ProtocolContext& ctx, size_t index) {
    const auto& params = ctx.Transaction.RequestParams;
    return index < params.size() ? std::string_view(params[index]) : std::string_view();
}

// A field written as a number: a 64-bit integer, sent as its low 32 bits.
std::optional<uint32_t> NumberOf(std::string_view text) {
    // A negative or oversized number is not refused but wraps: -1 is sent as 4294967295 and
    // 4294967296 as 0. Only text that is no 64-bit integer gives nothing.
    auto value = TryParseInt64(text);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(*value) & 0xFFFFFFFFu);
}

// Everything but "0" counts as set, so an absent (empty) field gives 1 here and 0 in
// InvertedFlagOf.
uint32_t FlagOf(std::string_view text) {
    return text != "0" ? 1 : 0;
}
uint32_t InvertedFlagOf(std::string_view text) {
    return text != "0" ? 0 : 1;
}

// The configuration is the one known when the request is expanded; replies to commands queued in
// the same expansion come too late to change the phases read. Any text but "0" asks for all three
// phases.
void QueueOutputPhases(const ProtocolContext& ctx, StringList& queue) {
    QueuePantorCommand1(queue, 33, 0);
    if (ctx.Ups.Output.OutputConfiguration != "0") {
        QueuePantorCommand1(queue, 33, 1);
        QueuePantorCommand1(queue, 33, 2);
    }
}

// Here only "1" asks for three phases, the reverse of the default for the output: a configuration
// that is neither "0" nor "1" reads one input phase but three output phases.
void QueueInputPhases(const ProtocolContext& ctx, StringList& queue) {
    QueuePantorCommand1(queue, 34, 0);
    if (ctx.Ups.Input.InputConfiguration == "1") {
        QueuePantorCommand1(queue, 34, 1);
        QueuePantorCommand1(queue, 34, 2);
    }
}

// One step of a setup write: a parameter write (66) whose value the
// parameter's kind takes from the field, or the forced-bypass write (162).
struct WriteStep {
    // For command 162 the parameter member is not used. The field member is an index into
    // RequestParams, and the tables start at 1.
    int32_t command;
    uint16_t parameter;
    size_t field;
};

// Writes are queued in table order. Fields "1", "0", "1" give "66,4,0", "66,5,0" and "66,10,1":
// parameter 4 is an inverted flag, the other two are plain ones.
constexpr std::array<WriteStep, 3> kInputSetup = {{{66, 4, 1}, {66, 5, 2}, {66, 10, 3}}};
constexpr std::array<WriteStep, 8> kOutputSetup = {{
    {66, 45, 1},
    {66, 3, 2},
    {66, 44, 3},
    {66, 25, 4},
    {66, 13, 5},
    {162, 0, 6},
    {66, 9, 7},
    {66, 67, 8},
}};
constexpr std::array<WriteStep, 5> kBatterySetup = {{
    {66, 29, 1},
    {66, 2, 2},
    {66, 22, 3},
    {66, 14, 4},
    {66, 34, 5},
}};

// Queues the steps, or nothing at all when a numeric field is not a number.
template <size_t N>
void QueueWrites(const ProtocolContext& ctx, const std::array<WriteStep, N>& steps, StringList& queue) {
    // The writes gather in a list of their own, so that a bad field found halfway leaves the real
    // queue untouched and the UPS never gets half a setup.
    StringList writes;
    for (const WriteStep& step : steps) {
        const std::string_view text = Field(ctx, step.field);
        if (step.command == 162) {
            // Only "1" gives 1 here, unlike FlagOf: an absent or unknown text writes 0.
            QueuePantorCommand1(writes, 162, text == "1" ? 1 : 0);
            continue;
        }
        // The result is used without a null test, so each parameter number in the setup tables for
        // command 66 must have a row in kParameters.
        const PantorParameter* parameter = FindPantorParameter(step.parameter);
        std::optional<uint32_t> value;
        switch (parameter->Kind) {
            case PantorParameterKind::kFlag:
                value = FlagOf(text);
                break;
            case PantorParameterKind::kInvertedFlag:
                value = InvertedFlagOf(text);
                break;
            default:
                // The remaining kinds in the setup tables, plain values and the dip speed, are
                // sent as the number in the field. These are the only kinds that can fail; flags
                // accept any text.
                value = NumberOf(text);
                break;
        }
        if (!value) {
            return;
        }
        QueuePantorCommand2(writes, 66, step.parameter, *value);
    }
    queue.insert(queue.end(), writes.begin(), writes.end());
}

void QueueClockWrite(const ProtocolContext& ctx, StringList& queue) {
    // The leading 1 marks a write; the clock read in the expansion table sends eight zeros
    // instead. With six date and time fields and the weekday, the list has the eight values the
    // layout of command 65 holds.
    TParamArray values = {1};
    try {
        for (size_t field = 1; field <= 6; ++field) {
            std::string_view digits = Field(ctx, field);
            // The UPS clock keeps two digits of the year.
            if (field == 1 && digits.size() == 4) {
                // "2024" becomes "24"; a year of any other length is passed on as it is.
                digits.remove_prefix(2);
            }
            values.push_back(NumberOf(DigitsToBcdText(digits)).value_or(0));
        }
    } catch (const ConversionError&) {
        // A field that cannot be converted cancels the whole write, as does a weekday that is not
        // a number, so a partly filled clock is never queued.
        return;
    }
    auto weekday = NumberOf(Field(ctx, 7));
    if (!weekday) {
        return;
    }
    values.push_back(*weekday);
    QueuePantorCommand(queue, 65, values);
}

// The UPS-off delays; "@" (and anything that is not a number) means never.
uint32_t DelayOf(std::string_view text) {
    // A text of "-1" gives the same value as "@", since NumberOf keeps the low 32 bits.
    return NumberOf(text).value_or(kNoDelay);
}

// How the values of a queued command become parameter bytes. v1 is the first value after the
// command number, and values wider than a byte go out low byte first.
enum class Layout {
    kZero,           // 0
    kZeroValue,      // 0, v1
    kValueDWord,     // v1, v2 as four bytes
    kEightValues,    // v1..v8, one byte each
    kZeroWordDWord,  // 0, v1 as two bytes, v2 as four bytes
    kZeroWord,       // 0, v1 as two bytes
    kZeroTwoValues,  // 0, v1, v2
};

struct LayoutRow {
    int32_t command;
    Layout layout;
};

// PantorParameterBytes takes the first row that matches, so a command belongs in one row only. A
// command without a row gets no parameter bytes at all, so a newly queued command needs its row
// here. The array size must equal the number of rows: spare elements would be zero-filled and
// match command 0.
constexpr std::array<LayoutRow, 26> kLayouts = {{
    {1, Layout::kZero},           {32, Layout::kZero},           {35, Layout::kZero},
    {96, Layout::kZero},          {164, Layout::kZero},          {8, Layout::kZeroValue},
    {33, Layout::kZeroValue},     {34, Layout::kZeroValue},      {40, Layout::kZeroValue},
    {41, Layout::kZeroValue},     {42, Layout::kZeroValue},      {43, Layout::kZeroValue},
    {44, Layout::kZeroValue},     {45, Layout::kZeroValue},      {68, Layout::kZeroValue},
    {97, Layout::kZeroValue},     {99, Layout::kZeroValue},      {100, Layout::kZeroValue},
    {162, Layout::kZeroValue},    {165, Layout::kZeroValue},     {64, Layout::kValueDWord},
    {65, Layout::kEightValues},   {66, Layout::kZeroWordDWord},  {67, Layout::kZeroWord},
    {98, Layout::kZeroTwoValues}, {163, Layout::kZeroTwoValues},
}};

// Bytes are written as decimal texts, lowest first: 3600 in four bytes gives "16", "14", "0", "0"
// (14 * 256 + 16). Bits above the asked count are dropped.
void PutBytes(StringList& out, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        out.push_back(std::to_string((value >> (8 * i)) & 0xFFu));
    }
}

// The kind decides how QueueWrites converts a field for the parameter, and the function picks the
// record's text that belongs to it. Parameter 12 has no such text, so its function is null and
// must not be called; its write goes through QueueRelayContacts instead of a setup table.
constexpr std::array<PantorParameter, 27> kParameters = {{
    {2, PantorParameterKind::kInvertedFlag, [](TUpsData& u) -> std::string& { return u.Battery.Autorestart; }},
    {3, PantorParameterKind::kFlag, [](TUpsData& u) -> std::string& { return u.Input.NominalFrequency; }},
    {4, PantorParameterKind::kInvertedFlag, [](TUpsData& u) -> std::string& { return u.Input.PllEnabled; }},
    {5, PantorParameterKind::kFlag, [](TUpsData& u) -> std::string& { return u.Input.PllExtendedRange; }},
    {9, PantorParameterKind::kFlag, [](TUpsData& u) -> std::string& { return u.Output.OffLine; }},
    {10, PantorParameterKind::kFlag, [](TUpsData& u) -> std::string& { return u.Input.ModularFrequencyAutoselect; }},
    {12, PantorParameterKind::kRelays, nullptr},
    {13, PantorParameterKind::kFlag, [](TUpsData& u) -> std::string& { return u.Output.StartOnBypass; }},
    {14, PantorParameterKind::kFlag, [](TUpsData& u) -> std::string& { return u.Battery.ChargerEnabledUpsOff; }},
    {22, PantorParameterKind::kFlag, [](TUpsData& u) -> std::string& { return u.Battery.StartupOnBattery; }},
    {25, PantorParameterKind::kDipSpeed, [](TUpsData& u) -> std::string& { return u.Output.DipSpeed; }},
    {29, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.MainData.ReserveTime; }},
    {34, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.Battery.MinChargeForRestart; }},
    {35, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.Battery.BatteryBoxes; }},
    {37, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.Battery.BoxCapacity; }},
    {44, PantorParameterKind::kInvertedFlag, [](TUpsData& u) -> std::string& { return u.Output.Bypass; }},
    {45, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.Output.NominalVoltage; }},
    {57, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.History.OperatingTime; }},
    {58, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.History.InverterTime; }},
    {59, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.History.ChargerTime; }},
    {60, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.History.BypassInterventions; }},
    {61, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.History.Interventions; }},
    {62, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.History.FullDischarges; }},
    {63, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.History.BatteryCalibrations; }},
    {64, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.History.BatteryFullCharges; }},
    {65, PantorParameterKind::kValue, [](TUpsData& u) -> std::string& { return u.History.BatteryEqualizations; }},
    {67, PantorParameterKind::kFlag, [](TUpsData& u) -> std::string& { return u.Output.EpsMode; }},
}};

// Whether a reply payload (CMD, P1..Pn, CHK) answers the item the command
// asked for: replies that name their working module, phase, parameter or
// table entry must name the asked one. Other replies answer whatever they
// are asked.
bool AnswersAskedItem(std::string_view payload, int32_t command, const TParamArray& values) {
    // A command queued without values names no item, so any reply with the right command byte will
    // do.
    if (values.empty()) {
        return true;
    }
    auto p = [&payload](size_t n) { return static_cast<uint8_t>(payload[n]); };
    // The command and check bytes are not parameters. The subtraction is unsigned, so the payload
    // must hold at least these two bytes.
    const size_t params = payload.size() - 2;
    switch (command) {
        case 8:
        case 40:
        case 41:
        case 42:
        case 43:
        case 44:
        case 45:
            // Only a working module (status 0) surely names itself; the reply
            // for an empty or failed slot is taken as it comes.
            return params < 3 || p(3) != 0 || p(2) == (values[0] & 0xFFu);
        case 33:
        case 34:
        case 97:
        case 100:
            // A reply too short to name its phase or table entry is refused, not taken on trust as
            // in the module case.
            return params >= 2 && p(2) == (values[0] & 0xFFu);
        case 66:
        case 67:
            // The parameter number comes back low byte first, as it was sent: 67 returns as 67, 0,
            // and 300 would return as 44, 1.
            return params >= 3 && static_cast<uint32_t>(p(2) | p(3) << 8) == (values[0] & 0xFFFFu);
        default:
            return true;
    }
}

// ---- Request expansion -------------------------------------------------------

// What a step of a request's expansion queues.
enum class StepKind : uint8_t {
    kSend,          // the command with all the values
    kEachValue,     // the command once per value, with that value
    kOutputPhases,  // the output phase reads (33) the output configuration asks for
    kInputPhases,   // the input phase reads (34) the input configuration asks for
};

// The phase steps leave command and values at their defaults, because the commands they queue are
// fixed in the phase functions.
struct Step {
    StepKind kind;
    int32_t command = 0;
    TParamArray values = {};
};

Step Send(int32_t command, TParamArray values = {}) {
    return {StepKind::kSend, command, std::move(values)};
}
Step EachValue(int32_t command, TParamArray values) {
    return {StepKind::kEachValue, command, std::move(values)};
}
Step OutputPhases() {
    return {StepKind::kOutputPhases};
}
Step InputPhases() {
    return {StepKind::kInputPhases};
}

// Send(67, {12}) queues the one text "67,12", while EachValue(67, {35, 37}) queues "67,35" and
// "67,37", each with a reply of its own.
void QueueStep(const ProtocolContext& ctx, const Step& step, StringList& queue) {
    switch (step.kind) {
        case StepKind::kSend:
            QueuePantorCommand(queue, step.command, step.values);
            break;
        case StepKind::kEachValue:
            for (uint32_t v : step.values) {
                QueuePantorCommand1(queue, step.command, v);
            }
            break;
        case StepKind::kOutputPhases:
            QueueOutputPhases(ctx, queue);
            break;
        case StepKind::kInputPhases:
            QueueInputPhases(ctx, queue);
            break;
    }
}

// The expansions that depend on the request's fields or the settings.

// A data sample: the server's own input request stands in for the input
// reads.
void QueueDataSample(const ProtocolContext& ctx, StringList& queue) {
    const TDataColumns& columns = ctx.Setup.DataColumns;
    // QueueInternalRequest is an optional hook and is tested before the call. Without it the input
    // columns cause no read.
    if ((columns.VinR || columns.VinS || columns.VinT) && ctx.QueueInternalRequest) {
        ctx.QueueInternalRequest(MsgModularInputData, {});
    }
    if (columns.Vbatt) {
        QueuePantorCommand(queue, 35, {});
    }
    // One read of the output phases serves all six columns, so they are tested together and the
    // phases are queued once.
    if (columns.VoutR || columns.VoutS || columns.VoutT || columns.PoutR || columns.PoutS || columns.PoutT) {
        QueueOutputPhases(ctx, queue);
    }
}

void QueueUpsOff(const ProtocolContext& ctx, StringList& queue) {
    // The first value tells the two delays apart. Fields "180" and "@" give "64,1,180" and
    // "64,3,4294967295", so both commands are queued even when a delay is absent.
    QueuePantorCommand2(queue, 64, 1, DelayOf(Field(ctx, 1)));
    QueuePantorCommand2(queue, 64, 3, DelayOf(Field(ctx, 2)));
}

void QueueEventListRead(const ProtocolContext& ctx, StringList& queue) {
    const std::string_view s = Field(ctx, 1);
    // Any other text, an absent field included, reads with selector 0.
    const uint32_t selector = s == "1" ? 1 : s == "2" ? 2 : s == "3" ? 3 : 0;
    QueuePantorCommand2(queue, 98, selector, 4);
}

// The reads of one module, named by field 1; nothing when it is no number.
template <int32_t... Commands>
void QueueModuleReads(const ProtocolContext& ctx, StringList& queue) {
    // The template arguments are the commands to send. With 40, 43, 44 and module 2 the queue gets
    // "40,2", "43,2" and "44,2", in that order.
    auto module = NumberOf(Field(ctx, 1));
    if (!module) {
        return;
    }
    for (int32_t command : {Commands...}) {
        QueuePantorCommand1(queue, command, *module);
    }
}

void QueueBuzzerWrite(const ProtocolContext& ctx, StringList& queue) {
    // The value is inverted: "0" writes 1 and anything else writes 0. The value 2 is left for the
    // read of the buzzer state in the expansion table.
    QueuePantorCommand1(queue, 68, Field(ctx, 1) != "0" ? 0 : 1);
}

// Taking the table as a template argument gives each setup a function with the plain signature
// that Expansion::fromRequest stores, with no captured data.
template <const auto& Steps>
void QueueSetupWrites(const ProtocolContext& ctx, StringList& queue) {
    QueueWrites(ctx, Steps, queue);
}

void QueueEventListReset(const ProtocolContext& ctx, StringList& queue) {
    const std::string_view s = Field(ctx, 1);
    // The fallback differs from the event list read: a text other than "0", "1" or "2", or an
    // absent field, resets with 3, not 0.
    QueuePantorCommand1(queue, 99, s == "0" ? 0 : s == "1" ? 1 : s == "2" ? 2 : 3);
}

void QueueRelayContacts(const ProtocolContext& ctx, StringList& queue) {
    // Each field that is "1" sets one bit, the first field the lowest. "1", "0", "1", "1" give 1 +
    // 4 + 8 = 13, queued as "66,12,13"; an absent field leaves its bit clear.
    uint32_t contacts = 0;
    for (size_t field = 1; field <= 4; ++field) {
        if (Field(ctx, field) == "1") {
            contacts += 1u << (field - 1);
        }
    }
    QueuePantorCommand2(queue, 66, 12, contacts);
}

void QueueOutputStates(const ProtocolContext& ctx, StringList& queue) {
    for (uint32_t phase = 0; phase < 3; ++phase) {
        // All three phases are written each time, and an absent field counts as 1 because FlagOf
        // only takes "0" as off.
        QueuePantorCommand2(queue, 163, phase, FlagOf(Field(ctx, phase + 1)));
    }
}

// The tables a request reads afresh.
void EmptyModuleList(TUpsData& ups) {
    ups.Info.ModuleList.clear();
}
void EmptyAlarmTexts(TUpsData& ups) {
    EmptyTable(ups.AlarmTextTable);
}
void EmptyActiveAlarms(TUpsData& ups) {
    EmptyTable(ups.ActiveAlarmList);
}
void EmptyModularEvents(TUpsData& ups) {
    EmptyTable(ups.ModularEventList);
}
void EmptyEventTexts(TUpsData& ups) {
    EmptyTable(ups.EventTextTable);
}

// A request's expansion: the table it empties, its fixed steps, then what
// its fields or the settings add. A request without a row queues nothing
// (the maker-only requests, the server shutdown).
struct Expansion {
    // The order of the members matters to the rows below, which give steps, empty and fromRequest
    // by position. A function that is not given stays null and is skipped.
    std::vector<Step> steps = {};
    void (*empty)(TUpsData&) = nullptr;
    void (*fromRequest)(const ProtocolContext&, StringList&) = nullptr;
};

const std::map<int32_t, Expansion>& ExpansionTable() {
    // Built at the first call and shared from then on. Being local, it does not depend on the
    // order in which other static objects are set up.
    static const std::map<int32_t, Expansion> table = {
        {ReqDataSample, {.fromRequest = QueueDataSample}},
        {ReqUpsOff, {.fromRequest = QueueUpsOff}},
        {MsgIdentification, {{Send(1)}}},
        {MsgBuzzerState, {{Send(68, {2})}}},
        {MsgClock, {{Send(65, {0, 0, 0, 0, 0, 0, 0, 0})}}},
        {MsgModuleList, {{EachValue(8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})}, EmptyModuleList}},
        {MsgModularMainData, {{Send(32), EachValue(67, {35, 37}), Send(35), OutputPhases()}}},
        {MsgModularOutputData, {{OutputPhases(), EachValue(67, {44, 25, 13}), Send(162, {2}), EachValue(67, {9, 67})}}},
        {MsgModularInputData, {{InputPhases(), EachValue(67, {4, 5, 3, 10})}}},
        {MsgModularBatteryData, {{EachValue(67, {35, 37, 14, 34, 2, 22}), Send(32), Send(35)}}},
        {MsgModularHistoryData, {{EachValue(67, {57, 58, 59, 60, 61, 62, 63, 64, 65})}}},
        {MsgAlarmTextTable, {{Send(97, {0})}, EmptyAlarmTexts}},
        {MsgActiveAlarms, {{Send(96)}, EmptyActiveAlarms}},
        {MsgModularHardwareData, {{Send(1), Send(164), Send(67, {12})}}},
        {MsgModularEventList, {{}, EmptyModularEvents, QueueEventListRead}},
        {MsgEventTextTable, {{Send(100, {0})}, EmptyEventTexts}},
        {MsgModuleInfo, {.fromRequest = QueueModuleReads<8>}},
        {MsgModuleMainData, {.fromRequest = QueueModuleReads<40>}},
        {MsgModuleInputData, {.fromRequest = QueueModuleReads<42>}},
        {MsgModuleOutputData, {.fromRequest = QueueModuleReads<41>}},
        {MsgModuleHistoryData, {.fromRequest = QueueModuleReads<45>}},
        {MsgModuleHardwareData, {.fromRequest = QueueModuleReads<40, 43, 44>}},
        {MsgSetBuzzer, {.fromRequest = QueueBuzzerWrite}},
        {MsgWriteClock, {.fromRequest = QueueClockWrite}},
        {MsgWriteModularInputSetup, {.fromRequest = QueueSetupWrites<kInputSetup>}},
        {MsgWriteModularOutputSetup, {.fromRequest = QueueSetupWrites<kOutputSetup>}},
        {MsgWriteModularBatterySetup, {.fromRequest = QueueSetupWrites<kBatterySetup>}},
        {MsgResetModularEventList, {.fromRequest = QueueEventListReset}},
        {MsgWriteRelayContacts, {.fromRequest = QueueRelayContacts}},
        {MsgWriteOutputStates, {.fromRequest = QueueOutputStates}},
        {MsgModularBatteryTest, {{Send(165, {1})}}},
    };
    return table;
}

}  // namespace

const PantorParameter* FindPantorParameter(uint16_t number) {
    // The first match wins, so parameter numbers must be unique in the table. The pointer leads
    // into constant static data and stays valid as long as the program runs; an unknown number
    // gives null.
    for (const PantorParameter& p : kParameters) {
        if (p.Number == number) {
            return &p;
        }
    }
    return nullptr;
}

std::string PantorResyncBytes() {
    // The length is given explicitly because the text consists of zero bytes, which a plain C
    // string could not carry.
    return std::string(kResyncLength, '\0');
}

void QueuePantorCommand(StringList& queue, int32_t command, const TParamArray& values) {
    // This text form is what SplitPantorCommand reads back: command 64 with 1 and 180 becomes
    // "64,1,180", and a command without values is just its number.
    std::string item = std::to_string(command);
    for (uint32_t v : values) {
        item += ',';
        item += std::to_string(v);
    }
    queue.push_back(std::move(item));
}

void QueuePantorCommand1(StringList& queue, int32_t command, uint32_t value) {
    QueuePantorCommand(queue, command, {value});
}

void QueuePantorCommand2(StringList& queue, int32_t command, uint32_t value1, uint32_t value2) {
    QueuePantorCommand(queue, command, {value1, value2});
}

bool SplitPantorCommand(std::string_view item, int32_t& command, TParamArray& values) {
    StringList parts;
    SplitStringByChar(item, ',', parts, true);
    if (parts.empty()) {
        return false;
    }
    auto number = TryParseInt32(parts[0]);
    if (!number) {
        return false;
    }
    TParamArray parsed;
    for (size_t i = 1; i < parts.size(); ++i) {
        // Parsed in 64 bits because a value may use the full unsigned 32-bit range, as the "never"
        // delay 4294967295 does. Anything outside that range makes the whole item invalid.
        auto v = TryParseInt64(parts[i]);
        if (!v || *v < 0 || *v > 0xFFFFFFFFll) {
            return false;
        }
        parsed.push_back(static_cast<uint32_t>(*v));
    }
    // The outputs are set only after every part has parsed, so a failed split leaves the caller's
    // variables as they were.
    command = *number;
    values = std::move(parsed);
    return true;
}

bool ExpandPantorRequest(ProtocolContext& ctx, PantorState& state) {
    auto& queue = ctx.Transaction.Command.ProtocolCommandQueue;
    // The queue may already hold items; the result tells whether this expansion added any, not
    // whether the queue is filled.
    const size_t before = queue.size();
    // The decoder gets the same state, so counts left from an earlier request must not carry over
    // into this one.
    state.WalkSteps = 0;
    state.TestWaits = 0;
    const auto& table = ExpansionTable();
    const auto row = table.find(ctx.Transaction.RequestCode);
    if (row != table.end()) {
        const Expansion& expansion = row->second;
        if (expansion.empty) {
            // The table is emptied when the request is expanded, before any of its replies can
            // arrive, so that they fill an empty table.
            expansion.empty(ctx.Ups);
        }
        for (const Step& step : expansion.steps) {
            QueueStep(ctx, step, queue);
        }
        if (expansion.fromRequest) {
            expansion.fromRequest(ctx, queue);
        }
    }
    return queue.size() > before;
}

StringList PantorParameterBytes(int32_t command, const TParamArray& values) {
    // Missing values are sent as 0 and surplus ones are ignored, so the number of bytes depends on
    // the layout alone.
    auto v = [&values](size_t i) -> uint32_t { return i < values.size() ? values[i] : 0; };
    auto row =
        std::find_if(kLayouts.begin(), kLayouts.end(), [command](const LayoutRow& r) { return r.command == command; });
    StringList out;
    if (row == kLayouts.end()) {
        return out;
    }
    switch (row->layout) {
        case Layout::kZero:
            out = {"0"};
            break;
        case Layout::kZeroValue:
            out = {"0"};
            PutBytes(out, v(0), 1);
            break;
        case Layout::kValueDWord:
            PutBytes(out, v(0), 1);
            PutBytes(out, v(1), 4);
            break;
        case Layout::kEightValues:
            for (size_t i = 0; i < 8; ++i) {
                PutBytes(out, v(i), 1);
            }
            break;
        case Layout::kZeroWordDWord:
            // "66,45,230" becomes 0, 45, 0, 230, 0, 0, 0: the leading zero, the parameter in two
            // bytes and the value in four.
            out = {"0"};
            PutBytes(out, v(0), 2);
            PutBytes(out, v(1), 4);
            break;
        case Layout::kZeroWord:
            out = {"0"};
            PutBytes(out, v(0), 2);
            break;
        case Layout::kZeroTwoValues:
            out = {"0"};
            PutBytes(out, v(0), 1);
            PutBytes(out, v(1), 1);
            break;
    }
    return out;
}

std::string BuildPantorFrame(int32_t command, const StringList& params) {
    // Pantor shares the Korvane framing, and ParsePantorReply cuts its replies with the Korvane
    // function too; a change of framing must cover both directions.
    return BuildKorvaneFrame(command, params);
}

BuiltCommand BuildPantorCommand(ProtocolContext& ctx) {
    auto& command = ctx.Transaction.Command;
    // Set before the queue is looked at, so the time-out is the model's even when an empty frame
    // results.
    ctx.ReplyTimeoutMs = ctx.ModelReplyTimeoutMs;
    int32_t number = 0;
    TParamArray values;
    if (command.ProtocolCommandQueue.empty() ||
        !SplitPantorCommand(command.ProtocolCommandQueue.front(), number, values)) {
        // Cleared so that the frame of the previous command cannot be sent again when the queue is
        // empty or its front item does not parse.
        command.Frame.clear();
        return {true, 0};
    }
    // Kept for ParsePantorReply, which puts this number in front of a refusal that lacks its
    // command byte. The item itself is left in the queue.
    command.CommandNumber = number;
    command.Frame = BuildPantorFrame(number, PantorParameterBytes(number, values));
    return {true, 0};
}

int ParsePantorReply(ProtocolContext& ctx, PantorState& state, std::string& receiveBuffer) {
    for (;;) {
        std::string payload;
        // Inside this switch, break only leaves the switch and goes on with the payload, while
        // continue starts the next pass of the loop. Damaged data is skipped and the search goes
        // on; only a lack of bytes ends it with 0.
        switch (CutKorvaneFrame(receiveBuffer, payload)) {
            case KorvaneCut::NeedMore:
                return 0;
            case KorvaneCut::Damaged:
                continue;
            case KorvaneCut::Frame:
                break;
        }
        const auto& queue = ctx.Transaction.Command.ProtocolCommandQueue;
        if (queue.empty()) {
            continue;  // nothing asked for it
        }
        // Some firmware refuses with "K", "o" in place of the command byte.
        if (payload.size() >= 3 && payload[0] == 'K' && payload[1] == 'o') {
            // Without the inserted byte, "K" would be compared with the command number below and
            // the refusal dropped as a foreign reply.
            payload.insert(payload.begin(), static_cast<char>(ctx.Transaction.Command.CommandNumber & 0xFF));
        }
        // The answer to another command (a late one, to a command sent again
        // after a time-out) completes nothing: it would take the place of the
        // answer to this one.
        int32_t underWay = 0;
        TParamArray values;
        // The split must come first, as it fills the number and values that the other two tests
        // compare. Only the low byte of the command number is compared, since a reply carries a
        // single command byte.
        if (!SplitPantorCommand(queue.front(), underWay, values) ||
            static_cast<uint8_t>(payload[0]) != static_cast<uint8_t>(underWay & 0xFF) ||
            !AnswersAskedItem(payload, underWay, values)) {
            continue;
        }
        // A payload the decoder does not accept is dropped, and the loop tries the next frame in
        // the buffer.
        if (DecodePantorReply(ctx, state, payload) == 1) {
            return 1;
        }
    }
}

std::string PantorDriver::ResyncText(ProtocolContext&) {
    return PantorResyncBytes();
}

bool PantorDriver::ExpandRequest(ProtocolContext& ctx) {
    // The driver's one state object is passed here and to ParseReply, so the counters reset by the
    // expansion are the ones the decoder sees. BuildCommand works from the queue alone.
    return ExpandPantorRequest(ctx, state_);
}

BuiltCommand PantorDriver::BuildCommand(ProtocolContext& ctx) {
    return BuildPantorCommand(ctx);
}

int PantorDriver::ParseReply(ProtocolContext& ctx, std::string& receiveBuffer) {
    return ParsePantorReply(ctx, state_, receiveBuffer);
}

}  // namespace ondalink::server

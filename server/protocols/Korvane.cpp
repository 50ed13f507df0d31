#include "server/protocols/Korvane.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>

#include "common/ModelTypes.h"
#include "common/PrivUtils.h"
#include "common/protocol/DiagCodes.h"
#include "common/protocol/InternalRequests.h"
#include "server/protocols/KorvaneDecoder.h"

namespace ondalink::server {

namespace {

using namespace protocol;  // NOLINT: the request codes the tables are keyed by

constexpr size_t kMaxFrameParams = 253;  // LEN is one byte and counts CMD and CHK

std::optional<long long> ParseInteger(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

bool IsType2(const ProtocolContext& ctx) {
    return ctx.Setup.UpsSetup.ProtocolSetup.ModelType == ModelKorvane2;
}

// ---------------------------------------------------------------------------
// Request expansion

// Commands of one request, by model type: type 0 (and any type not listed),
// type 2, types 5 and 6.
struct ExpansionRow {
    std::vector<int> type0;
    std::vector<int> type2;
    std::vector<int> type56;
};

ExpansionRow Same(std::vector<int> commands) {
    return {commands, commands, commands};
}

const std::map<int32_t, ExpansionRow>& ExpansionTable() {
    static const std::map<int32_t, ExpansionRow> table = {
        {ReqUpsOff, Same({10})},
        {MsgIdentification, Same({0})},
        {MsgMainData, {{3, 27, 1}, {3, 27, 1, 37, 41}, {3, 27, 1, 37, 41}}},
        {MsgOutputData, {{1, 22, 24, 26}, {1, 22, 45, 26}, {1, 22, 24, 26}}},
        {MsgInputData, {{2, 9, 19, 24}, {2, 9, 19, 45}, {2, 9, 19, 24}}},
        {MsgOutputWaveform, Same({29})},
        {MsgInputWaveform, Same({28})},
        {MsgBatteryData, Same({4, 8, 33})},
        {MsgHistoryData, Same({5})},
        {MsgHardwareData, Same({27, 30, 31})},
        {MsgBuzzerState, Same({13})},
        {MsgSetBuzzer, Same({13})},
        {MsgClock, Same({49})},
        {MsgFrequencyAutoselect, Same({36})},
        {MsgWriteFrequencyAutoselect, Same({36})},
        {MsgWriteInputSetup, {{1, 24, 23, 20, 11}, {1, 45, 44, 20, 11}, {1, 24, 23, 20, 11}}},
        {MsgWriteOutputSetup, {{24, 23, 25, 21, 1}, {45, 44, 25, 21}, {24, 23, 25, 21, 1}}},
        {MsgWriteBatterySetup, Same({4, 32, 12, 4})},
        {MsgResetBatteryHistory, Same({15})},
        {MsgResetEventList, Same({18})},
        {MsgWriteClock, Same({48})},
        {MsgBatteryTest, Same({14})},
        {MsgAutonomyTest, Same({14, 3})},
    };
    return table;
}

void Queue(ProtocolContext& ctx, int command) {
    ctx.Transaction.Command.ProtocolCommandQueue.push_back(std::to_string(command));
}

void EmptyCalendar(TUpsData& ups) {
    ups.Calendar.Steps.clear();
    ups.Calendar.StepCount = 0;
}

void ExpandDataSample(ProtocolContext& ctx) {
    const TDataColumns& columns = ctx.Setup.DataColumns;
    if (columns.VinR) {
        Queue(ctx, 2);
    }
    if (columns.VoutR) {
        Queue(ctx, 1);
    }
    if (columns.Vbatt) {
        Queue(ctx, 4);
    }
}

void ExpandEventList(ProtocolContext& ctx) {
    if (IsType2(ctx)) {
        ctx.Transaction.RequestParams = {"0"};
        // A fresh walk collects the UPS list from its newest entry; entries
        // kept from before (a lost link, a restart of the walk) would be
        // appended to again and appear twice.
        if (ctx.EventListFresh) {
            EmptyTable(ctx.Ups.Events);
        }
        Queue(ctx, 46);
    } else {
        EmptyTable(ctx.Ups.Events);
        Queue(ctx, 7);
    }
    ctx.Ups.Events.ReadIndex = 1;
}

void ExpandCalendarRead(ProtocolContext& ctx) {
    EmptyCalendar(ctx.Ups);
    Queue(ctx, 54);
    ctx.Transaction.RequestParams = {"0"};
    Queue(ctx, 53);
}

// The request is code, enable flag, step texts. After "0" goes in front, the
// first 54 reads the code (not "1") and so disables the calendar while the
// steps are written; each 52 then writes item 2, and each reply removes the
// item its command wrote (54: item 1, 52: item 2), so the last 54 enables the
// calendar when the request asks for it.
void ExpandCalendarWrite(ProtocolContext& ctx) {
    EmptyCalendar(ctx.Ups);
    auto& params = ctx.Transaction.RequestParams;
    params.insert(params.begin(), "0");
    Queue(ctx, 54);
    if (params.size() > 3) {
        // Every step text the request carries is written.
        size_t steps = std::min(params.size() - 3, kKorvaneMaxCalendarSteps);
        for (size_t i = 0; i < steps; ++i) {
            Queue(ctx, 52);
        }
    }
    if (params.size() > 2 && params[2] == "1") {
        Queue(ctx, 54);
    }
}

// ---------------------------------------------------------------------------
// Command parameters

using Texts = std::vector<std::string>;

// Request field n, "&" when the request has no such field.
const std::string& Field(const ProtocolContext& ctx, size_t n) {
    static const std::string unknown = "&";
    const auto& params = ctx.Transaction.RequestParams;
    return n < params.size() ? params[n] : unknown;
}

// A value, or the default when it is unknown ("&"), missing or not a number:
// a setting the UPS would misread is never written.
std::string Or(const std::string& value, const char* fallback) {
    if (value == "&" || !ParseInteger(value)) {
        return fallback;
    }
    return value;
}

std::string FieldOr(const ProtocolContext& ctx, size_t n, const char* fallback) {
    return Or(Field(ctx, n), fallback);
}

std::string Flag(const std::string& text) {
    return text == "1" ? "1" : "0";
}

void AddWord(Texts& out, const std::string& value) {
    try {
        WordToByteTexts(value, out);
    } catch (const std::exception&) {
        out.insert(out.end(), {"0", "0"});
    }
}

void AddLongInt(Texts& out, const std::string& value) {
    try {
        LongIntToByteTexts(value, out);
    } catch (const std::exception&) {
        out.insert(out.end(), {"0", "0", "0", "0"});
    }
}

// Packed BCD of a clock or calendar number. A year given with four digits
// keeps its last two, as the UPS clock holds two.
std::string Bcd(const std::string& digits) {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return "0";
    }
    return DigitsToBcdText(digits.size() > 2 ? digits.substr(digits.size() - 2) : digits);
}

Texts UpsOffParams(ProtocolContext& ctx) {
    Texts out;
    if (Field(ctx, 1) == "@") {
        out.assign(8, "255");
        return out;
    }
    AddLongInt(out, Field(ctx, 1));
    if (Field(ctx, 2) == "@") {
        out.insert(out.end(), 4, "255");
    } else {
        AddLongInt(out, Field(ctx, 2));
    }
    return out;
}

Texts NeutralParams(ProtocolContext& ctx) {
    return {Flag(Field(ctx, 2)), Flag(Field(ctx, 3))};
}

Texts BatteryTimesParams(ProtocolContext& ctx) {
    Texts out;
    AddWord(out, FieldOr(ctx, 5, "0"));
    AddWord(out, FieldOr(ctx, 6, "0"));
    out.push_back(FieldOr(ctx, 7, "1"));
    return out;
}

// The byte is the inverse of the buzzer flag; 2 reads.
Texts BuzzerParams(ProtocolContext& ctx) {
    if (ctx.Transaction.RequestCode == MsgBuzzerState) {
        return {"2"};
    }
    return {Field(ctx, 1) == "1" ? "0" : "1"};
}

// The battery test request runs the test, with its own (long) time-out;
// otherwise 1 starts and 2 stops the autonomy test.
Texts TestParams(ProtocolContext& ctx) {
    if (ctx.Transaction.RequestCode == MsgBatteryTest) {
        ctx.ReplyTimeoutMs = ctx.BatteryTestReplyTimeoutMs;
        return {"0"};
    }
    return {Field(ctx, 1) == "1" ? "1" : "2"};
}

Texts StabiliserParams(ProtocolContext& ctx) {
    return {FieldOr(ctx, 1, "2")};
}

Texts LoadWaitingThresholdParams(ProtocolContext& ctx) {
    Texts out;
    AddWord(out, FieldOr(ctx, 8, "0"));
    return out;
}

// Output voltage, frequency, PLL, PLL extended lock range, dip speed: the
// input setup keeps the output values read just before, the output setup
// keeps the PLL values.
Texts OutputSettingsParams(ProtocolContext& ctx) {
    const TUpsData& ups = ctx.Ups;
    if (ctx.Transaction.RequestCode == MsgWriteInputSetup) {
        return {Or(ups.Output.PhaseR.Voltage, "230"), Flag(ups.Output.PhaseR.Frequency), Flag(Field(ctx, 4)),
                FieldOr(ctx, 5, "0"), Or(ups.Output.DipSpeed, "2")};
    }
    return {FieldOr(ctx, 1, "230"), Flag(Field(ctx, 2)), Flag(ups.Input.Pll), Or(ups.Input.PllExtendedLockRange, "0"),
            FieldOr(ctx, 5, "2")};
}

Texts BypassParams(ProtocolContext& ctx) {
    return {FieldOr(ctx, 3, "1"), FieldOr(ctx, 4, "0"), FieldOr(ctx, 6, "0"), FieldOr(ctx, 7, "0")};
}

Texts ThresholdParams(ProtocolContext& ctx) {
    Texts out;
    const std::string& mode = Field(ctx, 3);
    if (mode == "&") {
        AddWord(out, Or(ctx.Ups.Battery.ReserveThreshold, "0"));
        AddWord(out, Or(ctx.Ups.Battery.ExhaustThreshold, "0"));
    } else if (mode == "1") {
        AddWord(out, "0");
        AddWord(out, "0");
    } else {
        AddWord(out, FieldOr(ctx, 1, "0"));
        AddWord(out, FieldOr(ctx, 2, "0"));
    }
    out.push_back(FieldOr(ctx, 4, "0"));
    return out;
}

Texts FrequencyAutoselectParams(ProtocolContext& ctx) {
    if (ctx.Transaction.RequestCode == MsgFrequencyAutoselect) {
        return {"2"};
    }
    return {FieldOr(ctx, 1, "0")};
}

Texts ItemZeroParams(ProtocolContext& ctx) {
    return {Field(ctx, 0)};
}

Texts ClockParams(ProtocolContext& ctx) {
    Texts out;
    for (size_t n = 1; n <= 6; ++n) {
        out.push_back(Bcd(FieldOr(ctx, n, "0")));
    }
    out.push_back(FieldOr(ctx, 7, "0"));
    return out;
}

// One step text "item,month,day,weekday,hour,minute,action"; "*" in month,
// day or weekday means any and travels as 0xAA.
Texts CalendarStepParams(ProtocolContext& ctx) {
    Texts items;
    const std::string& step = Field(ctx, 2);
    size_t start = 0;
    for (;;) {
        size_t comma = step.find(',', start);
        items.push_back(step.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (items.size() == 7) {
        for (size_t i = 1; i <= 3; ++i) {
            items[i] = items[i] == "*" ? "170" : Bcd(items[i]);
        }
        items[4] = Bcd(items[4]);
        items[5] = Bcd(items[5]);
    }
    return items;
}

// The flag goes from the request with the reply (KorvaneDecoder), not here:
// a command sent again after a lost reply must send the same flag.
Texts CalendarEnableParams(ProtocolContext& ctx) {
    if (ctx.Transaction.RequestCode == MsgCalendar) {
        return {"2"};
    }
    return {Flag(Field(ctx, 1))};
}

using ParamBuilder = Texts (*)(ProtocolContext&);

const std::map<int, ParamBuilder>& ParamTable() {
    static const std::map<int, ParamBuilder> table = {
        {10, UpsOffParams},
        {11, NeutralParams},
        {12, BatteryTimesParams},
        {13, BuzzerParams},
        {14, TestParams},
        {20, StabiliserParams},
        {21, LoadWaitingThresholdParams},
        {23, OutputSettingsParams},
        {44, OutputSettingsParams},
        {25, BypassParams},
        {32, ThresholdParams},
        {36, FrequencyAutoselectParams},
        {46, ItemZeroParams},
        {48, ClockParams},
        {52, CalendarStepParams},
        {53, ItemZeroParams},
        {54, CalendarEnableParams},
    };
    return table;
}

}  // namespace

std::string KorvaneResyncBytes() {
    return std::string(255, '\0');
}

bool ExpandKorvaneRequest(ProtocolContext& ctx) {
    auto& queue = ctx.Transaction.Command.ProtocolCommandQueue;
    size_t before = queue.size();
    switch (ctx.Transaction.RequestCode) {
        case ReqDataSample:
            ExpandDataSample(ctx);
            break;
        case MsgEventList:
            ExpandEventList(ctx);
            break;
        case MsgCalendar:
            ExpandCalendarRead(ctx);
            break;
        case MsgWriteCalendar:
            ExpandCalendarWrite(ctx);
            break;
        default: {
            const auto& table = ExpansionTable();
            auto row = table.find(ctx.Transaction.RequestCode);
            if (row == table.end()) {
                break;
            }
            int type = ctx.Setup.UpsSetup.ProtocolSetup.ModelType;
            const auto& commands =
                type == ModelKorvane2
                    ? row->second.type2
                    : (type == ModelKorvane5 || type == ModelKorvane6 ? row->second.type56 : row->second.type0);
            for (int command : commands) {
                Queue(ctx, command);
            }
        }
    }
    return queue.size() > before;
}

BuiltCommand BuildKorvaneCommand(ProtocolContext& ctx) {
    auto& command = ctx.Transaction.Command;
    ctx.ReplyTimeoutMs = ctx.ModelReplyTimeoutMs;
    if (command.ProtocolCommandQueue.empty()) {
        command.Frame.clear();
        return {};
    }
    int number = static_cast<int>(ParseInteger(command.ProtocolCommandQueue.front()).value_or(0));
    Texts params;
    const auto& table = ParamTable();
    if (auto builder = table.find(number); builder != table.end()) {
        params = builder->second(ctx);
    }
    command.Frame = BuildKorvaneFrame(number, params);
    return {.ReplyExpected = true, .PauseMs = 0};
}

std::string BuildKorvaneFrame(int command, const std::vector<std::string>& params) {
    size_t count = std::min(params.size(), kMaxFrameParams);
    auto len = static_cast<uint8_t>(count + 2);
    auto cmd = static_cast<uint8_t>(command);
    std::string frame;
    frame.reserve(count + 4);
    frame.push_back(kKorvaneStx);
    frame.push_back(static_cast<char>(len));
    frame.push_back(static_cast<char>(cmd));
    unsigned sum = len + cmd;
    for (size_t i = 0; i < count; ++i) {
        // Modulo 256 of the integer, also for negative values (-1 is 255).
        auto byte = static_cast<uint8_t>(ParseInteger(params[i]).value_or(0) & 0xFF);
        frame.push_back(static_cast<char>(byte));
        sum += byte;
    }
    frame.push_back(static_cast<char>(sum & 0xFF));
    return frame;
}

KorvaneCut CutKorvaneFrame(std::string& buffer, std::string& payload) {
    size_t stx = buffer.find(kKorvaneStx);
    if (stx == std::string::npos) {
        buffer.clear();
        return KorvaneCut::NeedMore;
    }
    buffer.erase(0, stx);
    if (buffer.size() < 2) {
        return KorvaneCut::NeedMore;
    }
    auto len = static_cast<uint8_t>(buffer[1]);
    if (len < 2) {
        // No room for CMD and CHK: not a frame. Dropping only the STX keeps a
        // real frame that may start in the following bytes.
        buffer.erase(0, 1);
        return KorvaneCut::Damaged;
    }
    size_t frameSize = size_t{len} + 2;
    if (buffer.size() < frameSize) {
        return KorvaneCut::NeedMore;
    }
    payload.assign(buffer, 2, len);
    buffer.erase(0, frameSize);
    unsigned sum = len;
    for (size_t i = 0; i + 1 < payload.size(); ++i) {
        sum += static_cast<uint8_t>(payload[i]);
    }
    if ((sum & 0xFF) != static_cast<uint8_t>(payload.back())) {
        return KorvaneCut::Damaged;
    }
    return KorvaneCut::Frame;
}

int ParseKorvaneReply(ProtocolContext& ctx, std::string& receiveBuffer) {
    const auto& queue = ctx.Transaction.Command.ProtocolCommandQueue;
    for (;;) {
        std::string payload;
        switch (CutKorvaneFrame(receiveBuffer, payload)) {
            case KorvaneCut::NeedMore:
                return 0;
            case KorvaneCut::Damaged:
                continue;  // a good frame may follow in the same bytes
            case KorvaneCut::Frame:
                break;
        }
        // A frame that no command asked for (a late answer after the last
        // retry, line noise) completes nothing.
        if (queue.empty()) {
            continue;
        }
        auto underWay = static_cast<uint8_t>(ParseInteger(queue.front()).value_or(0) & 0xFF);
        // Some firmware refuses with "K", "o" in place of the command byte.
        if (payload.size() >= 3 && payload[0] == 'K' && payload[1] == 'o') {
            payload.insert(payload.begin(), static_cast<char>(underWay));
        }
        // The answer to another command (a late one, to a command sent again
        // after a time-out) would complete this one with the other's data and
        // leave its own answer to the command after it.
        if (static_cast<uint8_t>(payload[0]) != underWay) {
            continue;
        }
        if (DecodeKorvaneReply(ctx, payload) == 1) {
            return 1;
        }
    }
}

std::string KorvaneDriver::ResyncText(ProtocolContext&) {
    return KorvaneResyncBytes();
}

bool KorvaneDriver::ExpandRequest(ProtocolContext& ctx) {
    return ExpandKorvaneRequest(ctx);
}

BuiltCommand KorvaneDriver::BuildCommand(ProtocolContext& ctx) {
    return BuildKorvaneCommand(ctx);
}

int KorvaneDriver::ParseReply(ProtocolContext& ctx, std::string& receiveBuffer) {
    return ParseKorvaneReply(ctx, receiveBuffer);
}

}  // namespace ondalink::server

#include "server/protocols/Megatec.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "common/ModelTypes.h"
#include "common/protocol/DiagCodes.h"
#include "common/protocol/InternalRequests.h"

namespace ondalink::server {
namespace {

using namespace protocol;  // NOLINT: the request codes the expansion is keyed by

constexpr char kCr = '\r';
// "(" starts a status reply, "#" an information or ratings reply.
constexpr std::string_view kMarkers = "(#";
constexpr char kUsbReportId = 0x05;
constexpr char kUsbKindReply = 0;
constexpr char kUsbKindNoReply = 2;
constexpr uint8_t kUsbLink = 1;
constexpr size_t kStatusFieldCount = 8;
constexpr size_t kStatusBits = 8;
constexpr size_t kInformationFieldCount = 3;
constexpr size_t kRatingsFieldCount = 4;
// Megatec measures have a handful of digits; anything beyond this is noise
// and must not reach an integer conversion.
constexpr double kMaxMeasure = 1e9;

const std::string kNotAvailable(kFieldNotAvailable);
const std::string kNotApplicable(kFieldNotApplicable);

int32_t ModelType(const ProtocolContext& ctx) {
    return ctx.Setup.UpsSetup.ProtocolSetup.ModelType;
}

bool ReportsTemperatureAndBeeper(int32_t modelType) {
    return modelType == ModelMegatec3 || modelType == ModelMegatec7;
}

// A measure as the UPS writes it ("230.0", "045", "-05.0"): the whole field
// must be a finite decimal number.
std::optional<double> Measure(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > kMaxMeasure) {
        return std::nullopt;
    }
    return value;
}

// Rounds halves to even, as the record's integer texts expect.
int64_t RoundEven(double value) {
    return static_cast<int64_t>(std::nearbyint(value));
}

// ---- The status inquiry, one row per record value ------------------------

// A decoded status reply as the conversions see it: its fields, its status
// bits (b7 first) and the driver's battery rating.
struct StatusReply {
    const StringList& fields;
    std::string_view bits;
    const MegatecState& state;

    bool Bit(int b) const { return bits[kStatusBits - 1 - static_cast<size_t>(b)] == '1'; }
};

// The value a row stores; nothing leaves the record value as it is.
using Conversion = std::optional<std::string> (*)(const StatusReply&, std::string_view field);

std::optional<std::string> NumberText(const StatusReply&, std::string_view field) {
    return Measure(field) ? std::string(field) : kNotAvailable;
}

std::optional<std::string> RoundedInteger(const StatusReply&, std::string_view field) {
    auto v = Measure(field);
    return v ? std::to_string(RoundEven(*v)) : kNotAvailable;
}

std::optional<std::string> FrequencyCode(const StatusReply&, std::string_view field) {
    auto v = Measure(field);
    if (!v) {
        return kNotAvailable;
    }
    return RoundEven(*v) == 60 ? "1" : "0";
}

// The text before the first "." or ","; it must be an integer.
std::optional<std::string> IntegerPart(const StatusReply&, std::string_view field) {
    std::string_view whole = field.substr(0, field.find_first_of(".,"));
    return TryParseInt64(whole) ? std::string(whole) : kNotAvailable;
}

// b2 (test in progress) freezes power state and fault: during a test the UPS
// runs on battery on purpose.
std::optional<std::string> PowerStateOf(const StatusReply& r, std::string_view) {
    if (r.Bit(2)) {
        return std::nullopt;
    }
    if (!r.Bit(7)) {
        return std::string(kPowerOnMains);
    }
    return std::string(r.Bit(6) ? kPowerLowBattery : kPowerOnBattery);
}

std::optional<std::string> FaultOf(const StatusReply& r, std::string_view) {
    if (r.Bit(2)) {
        return std::nullopt;
    }
    if (r.Bit(4)) {
        return std::string(kFaultHardware);
    }
    auto load = Measure(r.fields[3]);
    return std::string(load && *load > 100 ? kFaultOverload : kFaultNone);
}

std::optional<std::string> BeeperOf(const StatusReply& r, std::string_view) {
    return r.Bit(0) ? "1" : "0";
}

// Tenths of a volt. A standby UPS (b3) reports the battery voltage; an
// on-line one the voltage of one cell, scaled to the nominal battery voltage
// of the ratings reply. Without a rating that scaling is unknown.
std::optional<std::string> BatteryTenths(const StatusReply& r, std::string_view field) {
    auto volts = Measure(field);
    if (!volts) {
        return kNotAvailable;
    }
    if (r.Bit(3)) {
        return std::to_string(RoundEven(*volts * 10));
    }
    auto rating = Measure(r.state.BatteryRating);
    if (!rating || *rating <= 0) {
        return kNotAvailable;
    }
    return std::to_string(RoundEven(*volts * 6 * (*rating / 12) * 10));
}

constexpr unsigned TypeBit(int32_t type) {
    return 1u << type;
}
constexpr unsigned kAllTypes = TypeBit(ModelMegatec1) | TypeBit(ModelMegatec3) | TypeBit(ModelMegatec7);
constexpr unsigned kTemperatureTypes = TypeBit(ModelMegatec3) | TypeBit(ModelMegatec7);

struct StatusRow {
    unsigned types;  // model types the row applies to
    size_t field;    // index of the reply field the conversion reads
    Conversion convert;
    std::string& (*text)(TUpsData&);  // a text value, or
    float& (*load)(TUpsData&);        // a load value (the text read as a number, -1 for "&")
};

// Fields: 0 input voltage, 1 input fault voltage, 2 output voltage, 3 load
// percent, 4 input frequency, 5 battery voltage, 6 temperature (type 1: a
// frequency), 7 status bits b7..b0.
const std::array<StatusRow, 9> kStatusRows = {{
    {kAllTypes, 7, PowerStateOf, [](TUpsData& u) -> std::string& { return u.MainData.PowerState; }, nullptr},
    {kAllTypes, 7, FaultOf, [](TUpsData& u) -> std::string& { return u.MainData.Fault; }, nullptr},
    {kAllTypes, 3, NumberText, nullptr, [](TUpsData& u) -> float& { return u.MainData.LoadR; }},
    {kAllTypes, 0, RoundedInteger, [](TUpsData& u) -> std::string& { return u.Input.PhaseR.Voltage; }, nullptr},
    {kAllTypes, 2, RoundedInteger, [](TUpsData& u) -> std::string& { return u.Output.PhaseR.Voltage; }, nullptr},
    {TypeBit(ModelMegatec1), 6, FrequencyCode, [](TUpsData& u) -> std::string& { return u.Output.PhaseR.Frequency; },
     nullptr},
    {kTemperatureTypes, 6, IntegerPart, [](TUpsData& u) -> std::string& { return u.MainData.InternalTemperature; },
     nullptr},
    {kTemperatureTypes, 7, BeeperOf, [](TUpsData& u) -> std::string& { return u.Hardware.Buzzer; }, nullptr},
    {kAllTypes, 5, BatteryTenths, [](TUpsData& u) -> std::string& { return u.Battery.BatteryVoltage; }, nullptr},
}};

float LoadValue(const std::string& text) {
    auto v = Measure(text);
    return v ? static_cast<float>(*v) : kLoadNotAvailable;
}

// ---- Commands ------------------------------------------------------------

struct CommandSpec {
    std::string_view text;
    bool replyExpected;
    int32_t pauseMs;
};

// Anything else in the queue is the shutdown command: no reply, no pause.
constexpr std::array<CommandSpec, 5> kCommands = {{
    {kMegatecStatusInquiry, true, 0},
    {kMegatecInformation, true, 0},
    {kMegatecRatings, true, 0},
    {kMegatecBatteryTest, false, kMegatecBatteryTestPauseMs},
    {kMegatecBeeperToggle, false, 0},
}};

CommandSpec SpecOf(std::string_view command) {
    for (const CommandSpec& spec : kCommands) {
        if (spec.text == command) {
            return spec;
        }
    }
    return {command, false, 0};
}

// Whole minutes of a delay in seconds, at least 1.
int64_t DelayMinutes(std::string_view seconds) {
    auto value = TryParseInt64(seconds);
    if (!value) {
        return 1;
    }
    const int64_t minutes = *value / 60;
    return minutes <= 0 ? 1 : minutes;
}

std::string_view Param(const ProtocolContext& ctx, size_t index) {
    const auto& params = ctx.Transaction.RequestParams;
    return index < params.size() ? std::string_view(params[index]) : std::string_view();
}

}  // namespace

std::string MegatecResyncBytes() {
    return std::string(1, kCr);
}

void ResetMegatecValues(TUpsData& ups, const TSetupData& setup) {
    const int32_t type = setup.UpsSetup.ProtocolSetup.ModelType;
    if (type == ModelMegatec1) {
        ups.MainData.InternalTemperature = kNotAvailable;
        ups.Hardware.Buzzer = "1";
    } else if (ReportsTemperatureAndBeeper(type)) {
        ups.Info.Firmware = kNotAvailable;
        ups.Output.PhaseR.Frequency = kNotAvailable;
    }
    ups.Info.ModelName = setup.UpsSetup.UpsModelName;
    std::string* const unknown[] = {
        &ups.Info.SerialNumber,
        &ups.Info.ModuleCount,
        &ups.Info.ModelModuleCount,
        &ups.Output.PhaseR.ActivePower,
        &ups.Output.PhaseR.ApparentPower,
        &ups.Output.PhaseR.Current,
        &ups.Output.PhaseR.PeakCurrent,
        &ups.Output.Bypass,
        &ups.Output.ForcedBypass,
        &ups.Output.DipSpeed,
        &ups.Output.OffLine,
        &ups.Output.LoadWaiting,
        &ups.Output.LoadWaitingThreshold,
        &ups.Input.PhaseR.ActivePower,
        &ups.Input.PhaseR.ApparentPower,
        &ups.Input.PhaseR.Current,
        &ups.Input.PhaseR.PeakCurrent,
        &ups.Input.PhaseR.Frequency,
        &ups.Input.StabiliserLevel,
        &ups.Input.NeutralSense,
        &ups.Input.NeutralSenseRunning,
        &ups.Input.Pll,
        &ups.Input.PllExtendedLockRange,
        &ups.Input.FrequencyAutoselect,
        &ups.Battery.ReserveThreshold,
        &ups.Battery.ExhaustThreshold,
        &ups.Battery.ThresholdsMode,
        &ups.Battery.AutoBatteryTest,
        &ups.Battery.MaxTimeOnBattery,
        &ups.Battery.MaxTimeAfterReserve,
        &ups.Battery.Autorestart,
        &ups.Battery.HistoryResetResult,
        &ups.History.OperatingTime,
        &ups.History.InverterTime,
        &ups.History.Interventions,
        &ups.History.FullDischarges,
        &ups.History.BypassInterventions,
        &ups.History.Overheatings,
        &ups.Hardware.FaultyModules,
        &ups.Hardware.FaultyModuleId,
        &ups.Hardware.AdValues.Input.Voltage,
        &ups.Hardware.AdValues.Input.Current,
        &ups.Hardware.AdValues.Output.Voltage,
        &ups.Hardware.AdValues.Output.Current,
        &ups.Hardware.Bus.Positive,
        &ups.Hardware.Bus.Negative,
        &ups.Events.Count,
        &ups.Events.ResetResult,
        &ups.Clock.Year,
        &ups.Clock.Month,
        &ups.Clock.Day,
        &ups.Clock.Hour,
        &ups.Clock.Minute,
        &ups.Clock.Second,
        &ups.Clock.Weekday,
        &ups.Calendar.Enabled,
    };
    for (std::string* value : unknown) {
        *value = kNotAvailable;
    }
    for (TUpsSamplesData* samples : {&ups.Samples.InputSamples, &ups.Samples.OutputSamples}) {
        samples->Voltage.fill(kNotAvailable);
        samples->Current.fill(kNotAvailable);
    }
    ups.Events.List.clear();
    ups.Calendar.Steps.clear();
    ups.Calendar.StepCount = 0;
}

bool ExpandMegatecRequest(ProtocolContext& ctx) {
    auto& queue = ctx.Transaction.Command.ProtocolCommandQueue;
    const size_t before = queue.size();
    const int32_t type = ModelType(ctx);
    auto add = [&queue](std::string_view command) { queue.emplace_back(command); };
    switch (ctx.Transaction.RequestCode) {
        case ReqDataSample:
        case MsgMainData:
        case MsgOutputData:
        case MsgInputData:
        case MsgBatteryData:
            add(kMegatecStatusInquiry);
            break;
        case ReqUpsOff:
            add(MegatecShutdownText(Param(ctx, 1), Param(ctx, 2)));
            break;
        case MsgIdentification:
            if (type == ModelMegatec1) {
                add(kMegatecInformation);
            } else if (type == ModelMegatec7) {
                add(kMegatecRatings);
            }
            add(kMegatecStatusInquiry);
            break;
        case MsgBuzzerState:
            if (ReportsTemperatureAndBeeper(type)) {
                add(kMegatecStatusInquiry);
            }
            break;
        case MsgSetBuzzer:
            // "Q" toggles: sent blindly it would turn a beeper that is already
            // in the asked state the wrong way. Unknown state: read it only.
            if (ReportsTemperatureAndBeeper(type)) {
                const std::string& known = ctx.Ups.Hardware.Buzzer;
                const std::string_view wanted = Param(ctx, 1) == "1" ? "1" : "0";
                if ((known == "0" || known == "1") && known != wanted) {
                    add(kMegatecBeeperToggle);
                }
                add(kMegatecStatusInquiry);
            }
            break;
        case MsgBatteryTest:
            if (ctx.Ups.MainData.PowerState == kPowerOnMains) {
                add(kMegatecBatteryTest);
                add(kMegatecStatusInquiry);
                ctx.Ups.Test.BatteryTestResult = "0";
            } else {
                ctx.Ups.Test.BatteryTestResult = kNotApplicable;
            }
            break;
        default:
            break;
    }
    return queue.size() > before;
}

std::string MegatecShutdownText(std::string_view offSeconds, std::string_view onSeconds) {
    return fmt::format("S{:02d}R{:04d}", DelayMinutes(offSeconds), DelayMinutes(onSeconds));
}

std::string MegatecCommandBytes(std::string_view command, int32_t modelType, uint8_t linkType) {
    std::string bytes;
    if (modelType == ModelMegatec7 && linkType == kUsbLink) {
        const size_t length = std::min(command.size() + 1, kMaxMegatecUsbText);
        command = command.substr(0, length - 1);
        bytes += kUsbReportId;
        bytes += SpecOf(command).replyExpected ? kUsbKindReply : kUsbKindNoReply;
        bytes += static_cast<char>(length);
    }
    bytes.append(command);
    bytes += kCr;
    return bytes;
}

BuiltCommand BuildMegatecCommand(ProtocolContext& ctx) {
    auto& command = ctx.Transaction.Command;
    ctx.ReplyTimeoutMs = ctx.ModelReplyTimeoutMs;
    if (command.ProtocolCommandQueue.empty()) {
        command.Frame.clear();
        return {false, 0};
    }
    const std::string& text = command.ProtocolCommandQueue.front();
    const CommandSpec spec = SpecOf(text);
    command.Frame = MegatecCommandBytes(text, ModelType(ctx), ctx.Setup.ServerSetup.UpsLinkType);
    return {spec.replyExpected, spec.pauseMs};
}

std::optional<std::string> CutMegatecReply(std::string& buffer) {
    for (;;) {
        const size_t marker = buffer.find_first_of(kMarkers);
        if (marker == std::string::npos) {
            buffer.clear();
            return std::nullopt;
        }
        buffer.erase(0, marker);
        const size_t cr = buffer.find(kCr, 1);
        if (cr == std::string::npos) {
            // No CR follows any marker: only the last marker can still start
            // a reply, and only while its text is not too long.
            if (buffer.size() > kMaxMegatecReplyLength) {
                const size_t last = buffer.find_last_of(kMarkers);
                if (buffer.size() - last > kMaxMegatecReplyLength) {
                    buffer.clear();
                } else {
                    buffer.erase(0, last);
                }
            }
            return std::nullopt;
        }
        std::string text = Trim(std::string_view(buffer).substr(1, cr - 1));
        buffer.erase(0, cr + 1);
        return text;
    }
}

bool DecodeMegatecStatus(const StringList& fields, int32_t modelType, const MegatecState& state, TUpsData& ups) {
    if (fields.size() != kStatusFieldCount) {
        return false;
    }
    const std::string& bits = fields[7];
    if (bits.size() != kStatusBits || bits.find_first_not_of("01") != std::string::npos) {
        return false;
    }
    const StatusReply reply{fields, bits, state};
    for (const StatusRow& row : kStatusRows) {
        if ((row.types & TypeBit(modelType)) == 0) {
            continue;
        }
        std::optional<std::string> value = row.convert(reply, fields[row.field]);
        if (!value) {
            continue;
        }
        if (row.text) {
            row.text(ups) = std::move(*value);
        } else {
            row.load(ups) = LoadValue(*value);
        }
    }
    return true;
}

int ParseMegatecReply(ProtocolContext& ctx, MegatecState& state, std::string& receiveBuffer) {
    for (;;) {
        std::optional<std::string> text = CutMegatecReply(receiveBuffer);
        if (!text) {
            return 0;
        }
        const auto& queue = ctx.Transaction.Command.ProtocolCommandQueue;
        if (queue.empty()) {
            continue;  // nothing asked for it
        }
        StringList fields;
        SplitStringByChar(*text, ' ', fields, true);
        const std::string& command = queue.front();
        if (command == kMegatecStatusInquiry) {
            if (DecodeMegatecStatus(fields, ModelType(ctx), state, ctx.Ups)) {
                return 1;
            }
        } else if (command == kMegatecInformation) {
            // Company and model are padded with blanks: only the words count.
            std::erase(fields, std::string());
            if (fields.size() == kInformationFieldCount) {
                ctx.Ups.Info.Firmware = fields[2];
                return 1;
            }
        } else if (command == kMegatecRatings) {
            if (fields.size() == kRatingsFieldCount) {
                state.BatteryRating = fields[2];
                return 1;
            }
        }
    }
}

std::string MegatecDriver::ResyncText(ProtocolContext& ctx) {
    ResetMegatecValues(ctx.Ups, ctx.Setup);
    return MegatecResyncBytes();
}

bool MegatecDriver::ExpandRequest(ProtocolContext& ctx) {
    return ExpandMegatecRequest(ctx);
}

BuiltCommand MegatecDriver::BuildCommand(ProtocolContext& ctx) {
    return BuildMegatecCommand(ctx);
}

int MegatecDriver::ParseReply(ProtocolContext& ctx, std::string& receiveBuffer) {
    return ParseMegatecReply(ctx, state_, receiveBuffer);
}

std::string MegatecDriver::ReadExchange(int32_t requestCode, const TSetupData& setup) const {
    // Every value these reads report comes from the status inquiry alone
    // (ExpandMegatecRequest); 110 only on the models that report the
    // temperature, the others answer it from the record without a command.
    struct Row {
        int32_t code;
        bool onlyWithTemperature;
    };
    static constexpr Row kStatusReads[] = {{1, false},   {101, false}, {102, false},
                                           {103, false}, {106, false}, {110, true}};
    const int32_t type = setup.UpsSetup.ProtocolSetup.ModelType;
    for (const Row& row : kStatusReads) {
        if (row.code != requestCode) continue;
        if (row.onlyWithTemperature && !ReportsTemperatureAndBeeper(type)) return {};
        return std::string(kMegatecStatusInquiry);
    }
    return {};
}

}  // namespace ondalink::server

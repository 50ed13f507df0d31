#include "server/protocols/KorvaneDecoder.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <span>

#include "common/ModelTypes.h"
#include "common/PrivUtils.h"
#include "common/protocol/DiagCodes.h"

namespace ondalink::server {

namespace {

std::optional<long long> ParseInteger(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// One reply: P(1)..P(Count()) are the parameter bytes after the command.
class Reply {
public:
    explicit Reply(std::string_view payload) : payload_(payload) {}
    uint8_t Command() const { return static_cast<uint8_t>(payload_[0]); }
    size_t Count() const { return payload_.size() - 2; }
    uint8_t P(size_t n) const { return static_cast<uint8_t>(payload_[n]); }
    bool Refused() const { return Count() >= 2 && !IsNotKo(static_cast<char>(P(1)), static_cast<char>(P(2))); }

private:
    std::string_view payload_;
};

std::string FirstChar(const std::string& text) {
    return text.substr(0, 1);
}

// How one parameter (or a pair, or four) becomes the text of a field.
enum class Conv : uint8_t {
    Byte,          // ByteToText (P)
    FirstChar,     // first character of ByteToText (P), for a 1-char field
    Word,          // WordToText (P, P+1)
    SmallValue,    // ValueText (SmallIntToText (P, P+1))
    LowByteValue,  // ValueText (SmallIntToText (P, 0))
    LongInt,       // LongIntToText (P..P+3)
    Bcd,           // BcdToText (P)
    NonZero,       // "1" unless P is 0
    Zero,          // "1" when P is 0
    OkResult,      // "1" for "Ok", "0" when otherwise accepted, "&" when refused
    PowerState,    // "0", "1", "2", anything else "3"
    Fault,         // "0" to "5"; another value leaves the field
    Temperature,   // "&" for 0, else P - 128
    Minutes,       // the 16-bit (P, P+1) x 60
    Derived,       // set by the row's after step; only a refusal writes it here
};

std::optional<std::string> Convert(Conv conv, const Reply& r, size_t at) {
    switch (conv) {
        case Conv::Byte:
            return ByteToText(r.P(at));
        case Conv::FirstChar:
            return FirstChar(ByteToText(r.P(at)));
        case Conv::Word:
            return WordToText(r.P(at), r.P(at + 1));
        case Conv::SmallValue:
            return ValueText(SmallIntToText(r.P(at), r.P(at + 1)));
        case Conv::LowByteValue:
            return ValueText(SmallIntToText(r.P(at), 0));
        case Conv::LongInt:
            return LongIntToText(r.P(at), r.P(at + 1), r.P(at + 2), r.P(at + 3));
        case Conv::Bcd:
            return BcdToText(r.P(at));
        case Conv::NonZero:
            return r.P(at) == 0 ? "0" : "1";
        case Conv::Zero:
            return r.P(at) == 0 ? "1" : "0";
        case Conv::OkResult:
            if (r.Refused()) {
                return "&";
            }
            return r.P(at) == 'O' && r.P(at + 1) == 'k' ? "1" : "0";
        case Conv::PowerState:
            return r.P(at) <= 2 ? ByteToText(r.P(at)) : std::string(kPowerBypass);
        case Conv::Fault:
            if (r.P(at) > 5) {
                return std::nullopt;
            }
            return ByteToText(r.P(at));
        case Conv::Temperature:
            return r.P(at) == 0 ? "&" : std::to_string(int{r.P(at)} - 128);
        case Conv::Minutes:
            return std::to_string((r.P(at) | (r.P(at + 1) << 8)) * 60);
        case Conv::Derived:
            return std::nullopt;
    }
    return std::nullopt;
}

// Highest parameter index a conversion reads, from its first one.
size_t Width(Conv conv) {
    switch (conv) {
        case Conv::Word:
        case Conv::SmallValue:
        case Conv::OkResult:
        case Conv::Minutes:
            return 2;
        case Conv::LongInt:
            return 4;
        default:
            return 1;
    }
}

// ---------------------------------------------------------------------------
// Field access: a chain of member pointers from the record to one field.

template <typename T>
void Assign(T& field, const std::string& text) {
    if constexpr (std::is_same_v<T, std::string>) {
        field = text;
    } else if constexpr (std::is_same_v<T, char>) {
        field = text.empty() ? '\0' : text[0];
    } else {
        field = text;  // a short-string type of its own
    }
}

using Setter = void (*)(TUpsData&, const std::string&);

template <auto... Members>
void Put(TUpsData& ups, const std::string& text) {
    Assign((ups.*....*Members), text);
}

template <auto M>
constexpr Setter OutR = Put<&TUpsData::Output, &TUpsOutputData::PhaseR, M>;
template <auto M>
constexpr Setter InR = Put<&TUpsData::Input, &TUpsInputData::PhaseR, M>;
template <auto M>
constexpr Setter Out = Put<&TUpsData::Output, M>;
template <auto M>
constexpr Setter In = Put<&TUpsData::Input, M>;
template <auto M>
constexpr Setter Main = Put<&TUpsData::MainData, M>;
template <auto M>
constexpr Setter Bat = Put<&TUpsData::Battery, M>;
template <auto M>
constexpr Setter Hist = Put<&TUpsData::History, M>;
template <auto M>
constexpr Setter Hw = Put<&TUpsData::Hardware, M>;
template <auto M>
constexpr Setter Clk = Put<&TUpsData::Clock, M>;

// ---------------------------------------------------------------------------
// The reply table

// What a refusal ("K", "o" after the command byte) does.
enum class Refusal : uint8_t {
    NotChecked,  // no acceptance check: the bytes are decoded whatever they are
    Unknown,     // every field of the row becomes "&"
    Keep,        // nothing changes
};

struct Field {
    uint8_t at;  // first parameter read, counting from P1
    Conv conv;
    Setter set;
    bool type2Only = false;
};

using After = void (*)(ProtocolContext&, const Reply&);

struct Row {
    Refusal refusal;
    std::span<const Field> fields;
    After after = nullptr;  // runs after the fields of an accepted reply
    size_t minParams = 0;   // parameters the after step reads beyond the fields
};

void ApparentPowerOut(ProtocolContext& ctx, const Reply&);
void OutputAndLoad(ProtocolContext& ctx, const Reply&);
void ApparentPowerIn(ProtocolContext& ctx, const Reply&);
void Identification(ProtocolContext& ctx, const Reply& r);
void ThresholdsMode(ProtocolContext& ctx, const Reply&);

const Field kIdentification[] = {{2, Conv::Byte, Put<&TUpsData::Info, &TUpsInfoData::ModuleCount>}};
const Field kOutput[] = {
    {1, Conv::SmallValue, OutR<&TUpsOutputPhase::ActivePower>},
    {3, Conv::SmallValue, OutR<&TUpsOutputPhase::Voltage>},
    {5, Conv::SmallValue, OutR<&TUpsOutputPhase::Current>},
    {7, Conv::SmallValue, OutR<&TUpsOutputPhase::PeakCurrent>},
};
const Field kInput[] = {
    {1, Conv::SmallValue, InR<&TUpsInputPhase::ActivePower>},
    {3, Conv::SmallValue, InR<&TUpsInputPhase::Voltage>},
    {5, Conv::SmallValue, InR<&TUpsInputPhase::Current>},
    {7, Conv::SmallValue, InR<&TUpsInputPhase::PeakCurrent>},
};
const Field kStatus[] = {
    {1, Conv::PowerState, Main<&TUpsMainData::PowerState>},
    {2, Conv::Fault, Main<&TUpsMainData::Fault>},
    {3, Conv::Temperature, Main<&TUpsMainData::InternalTemperature>},
};
const Field kBattery[] = {
    {1, Conv::Word, Bat<&TUpsBatteryData::BatteryVoltage>},
    {3, Conv::Word, Bat<&TUpsBatteryData::ReserveThreshold>},
    {5, Conv::Word, Bat<&TUpsBatteryData::ExhaustThreshold>},
};
const Field kHistory[] = {
    {1, Conv::LongInt, Hist<&TUpsHistoryData::OperatingTime>},
    {5, Conv::LongInt, Hist<&TUpsHistoryData::InverterTime>},
    {9, Conv::Word, Hist<&TUpsHistoryData::Interventions>},
    {11, Conv::Word, Hist<&TUpsHistoryData::FullDischarges>},
    {13, Conv::SmallValue, Hist<&TUpsHistoryData::BypassInterventions>},
    {15, Conv::SmallValue, Hist<&TUpsHistoryData::Overheatings>},
};
const Field kBatteryTimes[] = {
    {1, Conv::SmallValue, Bat<&TUpsBatteryData::MaxTimeOnBattery>},
    {3, Conv::SmallValue, Bat<&TUpsBatteryData::MaxTimeAfterReserve>},
    {5, Conv::FirstChar, Bat<&TUpsBatteryData::Autorestart>},
};
const Field kNeutral[] = {
    {1, Conv::FirstChar, In<&TUpsInputData::NeutralSense>},
    {2, Conv::FirstChar, In<&TUpsInputData::NeutralSenseRunning>},
};
const Field kBuzzer[] = {{1, Conv::Zero, Hw<&TUpsHardwareData::Buzzer>}};
const Field kHistoryReset[] = {{1, Conv::OkResult, Bat<&TUpsBatteryData::HistoryResetResult>}};
const Field kEventListReset[] = {{1, Conv::OkResult, Put<&TUpsData::Events, &TUpsEventListData::ResetResult>}};
const Field kStabiliser[] = {{1, Conv::FirstChar, In<&TUpsInputData::StabiliserLevel>}};
const Field kLoadWaitingThreshold[] = {{1, Conv::Word, Out<&TUpsOutputData::LoadWaitingThreshold>}};
// The PLL byte is read in the sense the setup commands write it (1 = on), so
// that writing a setup back does not turn the PLL over.
const Field kOutputSettings[] = {
    {1, Conv::Byte, OutR<&TUpsOutputPhase::Voltage>, true},
    {2, Conv::NonZero, OutR<&TUpsOutputPhase::Frequency>},
    {3, Conv::NonZero, In<&TUpsInputData::Pll>},
    {4, Conv::FirstChar, In<&TUpsInputData::PllExtendedLockRange>},
    {5, Conv::FirstChar, Out<&TUpsOutputData::DipSpeed>},
};
const Field kBypassSettings[] = {
    {1, Conv::FirstChar, Out<&TUpsOutputData::Bypass>},
    {2, Conv::FirstChar, Out<&TUpsOutputData::ForcedBypass>},
    {3, Conv::FirstChar, Out<&TUpsOutputData::OffLine>},
    {4, Conv::FirstChar, Out<&TUpsOutputData::LoadWaiting>},
};
const Field kFaultyModules[] = {
    {1, Conv::LowByteValue, Hw<&TUpsHardwareData::FaultyModules>},
    {2, Conv::Byte, Hw<&TUpsHardwareData::FaultyModuleId>},
};
const Field kAdValues[] = {
    {1, Conv::Byte,
     Put<&TUpsData::Hardware, &TUpsHardwareData::AdValues, &TUpsAdInOutData::Input, &TUpsAdData::Voltage>},
    {2, Conv::Byte,
     Put<&TUpsData::Hardware, &TUpsHardwareData::AdValues, &TUpsAdInOutData::Input, &TUpsAdData::Current>},
    {3, Conv::Byte,
     Put<&TUpsData::Hardware, &TUpsHardwareData::AdValues, &TUpsAdInOutData::Output, &TUpsAdData::Voltage>},
    {4, Conv::Byte,
     Put<&TUpsData::Hardware, &TUpsHardwareData::AdValues, &TUpsAdInOutData::Output, &TUpsAdData::Current>},
};
const Field kBus[] = {
    {1, Conv::Word, Put<&TUpsData::Hardware, &TUpsHardwareData::Bus, &TUpsBusData::Positive>},
    {3, Conv::Word, Put<&TUpsData::Hardware, &TUpsHardwareData::Bus, &TUpsBusData::Negative>},
};
const Field kThresholdsWritten[] = {
    {1, Conv::Word, Bat<&TUpsBatteryData::ReserveThreshold>},
    {3, Conv::Word, Bat<&TUpsBatteryData::ExhaustThreshold>},
    {5, Conv::FirstChar, Bat<&TUpsBatteryData::AutoBatteryTest>},
    {1, Conv::Derived, Bat<&TUpsBatteryData::ThresholdsMode>},
};
const Field kBatteryModes[] = {
    {1, Conv::FirstChar, Bat<&TUpsBatteryData::ThresholdsMode>},
    {2, Conv::FirstChar, Bat<&TUpsBatteryData::AutoBatteryTest>},
};
const Field kFrequencyAutoselect[] = {{1, Conv::FirstChar, In<&TUpsInputData::FrequencyAutoselect>}};
const Field kClock[] = {
    {1, Conv::Bcd, Clk<&TUpsClockData::Year>},     {2, Conv::Bcd, Clk<&TUpsClockData::Month>},
    {3, Conv::Bcd, Clk<&TUpsClockData::Day>},      {4, Conv::Bcd, Clk<&TUpsClockData::Hour>},
    {5, Conv::Bcd, Clk<&TUpsClockData::Minute>},   {6, Conv::Bcd, Clk<&TUpsClockData::Second>},
    {7, Conv::Byte, Clk<&TUpsClockData::Weekday>},
};
const Field kCalendarEnable[] = {{1, Conv::NonZero, Put<&TUpsData::Calendar, &TUpsCalendarData::Enabled>}};

// Commands whose reply fills fixed fields. Replies with walks or with rules
// of their own are in SpecialHandlers below.
const std::map<int, Row>& ReplyTable() {
    static const std::map<int, Row> table = {
        {0, {Refusal::NotChecked, kIdentification, Identification, 6}},
        {1, {Refusal::NotChecked, kOutput, OutputAndLoad}},
        {2, {Refusal::NotChecked, kInput, ApparentPowerIn}},
        {3, {Refusal::NotChecked, kStatus}},
        {4, {Refusal::NotChecked, kBattery}},
        {5, {Refusal::NotChecked, kHistory}},
        {8, {Refusal::NotChecked, kBatteryTimes}},
        {12, {Refusal::NotChecked, kBatteryTimes}},
        {9, {Refusal::Unknown, kNeutral}},
        {11, {Refusal::Unknown, kNeutral}},
        {13, {Refusal::NotChecked, kBuzzer}},
        {15, {Refusal::NotChecked, kHistoryReset}},
        {18, {Refusal::NotChecked, kEventListReset}},
        {19, {Refusal::Unknown, kStabiliser}},
        {20, {Refusal::Unknown, kStabiliser}},
        {21, {Refusal::Unknown, kLoadWaitingThreshold}},
        {22, {Refusal::Unknown, kLoadWaitingThreshold}},
        {23, {Refusal::Unknown, kOutputSettings}},
        {24, {Refusal::Unknown, kOutputSettings}},
        {44, {Refusal::Unknown, kOutputSettings}},
        {45, {Refusal::Unknown, kOutputSettings}},
        {25, {Refusal::Unknown, kBypassSettings}},
        {26, {Refusal::Unknown, kBypassSettings}},
        {27, {Refusal::Unknown, kFaultyModules}},
        {30, {Refusal::Unknown, kAdValues}},
        {31, {Refusal::Unknown, kBus}},
        {32, {Refusal::Unknown, kThresholdsWritten, ThresholdsMode}},
        {33, {Refusal::Unknown, kBatteryModes}},
        {36, {Refusal::Unknown, kFrequencyAutoselect}},
        {48, {Refusal::Unknown, kClock}},
        {49, {Refusal::Unknown, kClock}},
        {54, {Refusal::Unknown, kCalendarEnable}},
    };
    return table;
}

bool AppliesTo(const Field& f, const ProtocolContext& ctx) {
    return !f.type2Only || ctx.Setup.UpsSetup.ProtocolSetup.ModelType == ModelKorvane2;
}

// Parameters an accepted reply of the row must carry.
size_t ParamsNeeded(const Row& row) {
    size_t needed = row.minParams;
    for (const Field& f : row.fields) {
        needed = std::max(needed, f.at + Width(f.conv) - 1);
    }
    return needed;
}

int DecodeRow(ProtocolContext& ctx, const Row& row, const Reply& r) {
    if (row.refusal != Refusal::NotChecked && r.Refused()) {
        if (row.refusal == Refusal::Unknown) {
            for (const Field& f : row.fields) {
                if (AppliesTo(f, ctx)) {
                    f.set(ctx.Ups, "&");
                }
            }
        }
        return 1;
    }
    if (r.Count() < ParamsNeeded(row)) {
        // A refused reading without an acceptance check carries none of its
        // values, yet it answers the command; sent again it would only be
        // refused again, and the third refusal would count as a lost link.
        return r.Refused() ? 1 : 0;
    }
    for (const Field& f : row.fields) {
        if (!AppliesTo(f, ctx)) {
            continue;
        }
        if (auto text = Convert(f.conv, r, f.at)) {
            f.set(ctx.Ups, *text);
        }
    }
    if (row.after) {
        row.after(ctx, r);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Rules that do not fit a row

void Identification(ProtocolContext& ctx, const Reply& r) {
    TUpsInfoData& info = ctx.Ups.Info;
    info.ModelName = ctx.Setup.UpsSetup.UpsModelName;
    std::string minor = "0" + ByteToText(r.P(6));
    info.Firmware = ByteToText(r.P(5)) + "." + minor.substr(minor.size() - 2);
    // The serial number is P7..P18; a shorter reply gives the bytes it has.
    std::string serial;
    for (size_t n = 7; n <= std::min<size_t>(18, r.Count()); ++n) {
        if (r.P(n) > 32) {
            serial.push_back(static_cast<char>(r.P(n)));
        }
    }
    info.SerialNumber = serial;
}

void ApparentPowerOut(ProtocolContext& ctx, const Reply&) {
    TUpsOutputPhase& r = ctx.Ups.Output.PhaseR;
    r.ApparentPower = TenthProduct(r.Voltage, r.Current);
}

void ApparentPowerIn(ProtocolContext& ctx, const Reply&) {
    TUpsInputPhase& r = ctx.Ups.Input.PhaseR;
    r.ApparentPower = TenthProduct(r.Voltage, r.Current);
}

// Load of the output in percent of the power the working modules can give.
void ComputeLoad(ProtocolContext& ctx) {
    const TUpsData& ups = ctx.Ups;
    auto nominal = ParseInteger(ups.Info.NominalPowerW);
    auto active = ParseInteger(ups.Output.PhaseR.ActivePower);
    auto modules = ParseInteger(ups.Info.ModelModuleCount);
    if (!nominal || !active || !modules) {
        ctx.Ups.MainData.LoadR = 0;
        return;
    }
    long long faulty = ParseInteger(ups.Hardware.FaultyModules).value_or(0);
    // A model with no module count has no module share to lose.
    long long share = *modules != 0 ? *nominal / *modules : 0;
    double available = static_cast<double>(*nominal) - static_cast<double>(faulty) * share;
    double load = available <= 0 ? static_cast<double>(*active) * 100 : static_cast<double>(*active) / available * 100;
    ctx.Ups.MainData.LoadR = static_cast<float>(load);
}

void OutputAndLoad(ProtocolContext& ctx, const Reply& r) {
    ComputeLoad(ctx);
    ApparentPowerOut(ctx, r);
}

void ThresholdsMode(ProtocolContext& ctx, const Reply&) {
    TUpsBatteryData& b = ctx.Ups.Battery;
    Assign(b.ThresholdsMode, b.ReserveThreshold == "0" && b.ExhaustThreshold == "0" ? "1" : "0");
}

// The battery test (request 400) reports its result; the same command only
// starts or stops the autonomy test otherwise, and that reply carries nothing.
int TestReply(ProtocolContext& ctx, const Reply& r) {
    if (ctx.ServerRequestCode != protocol::MsgBatteryTest) {
        return 1;
    }
    std::string result;
    if (r.Refused()) {
        result = "&";
    } else if (r.Count() < 1) {
        return 0;
    } else {
        switch (r.P(1)) {
            case 1:
                result = "20";
                break;
            case 2:
                result = "40";
                break;
            case 3:
                result = "60";
                break;
            case 4:
                result = "80";
                break;
            case 5:
                result = "100";
                break;
            case 254:
                result = "255";
                break;
            case 255:
                result = "@";
                break;
            default:
                result = "0";
        }
    }
    Assign(ctx.Ups.Test.BatteryTestResult, result);
    return 1;
}

// The UPS acknowledges the switch-off and -on command like any other; the
// request completes instead of ending as a lost link.
int UpsOffReply(ProtocolContext&, const Reply&) {
    return 1;
}

// The whole list in one reply: P1, then one event code per byte.
int EventListReply(ProtocolContext& ctx, const Reply& r) {
    if (r.Refused()) {
        return 1;
    }
    if (r.Count() < 1) {
        return 0;
    }
    TUpsEventListData& events = ctx.Ups.Events;
    events.List.clear();
    for (size_t n = 2; n <= r.Count(); ++n) {
        TUpsEventRecord entry;
        entry.Date1 = entry.Date2 = entry.Date3 = "&";
        entry.Hour = entry.Minute = entry.Number = "&";
        entry.Code = ByteToText(r.P(n));
        events.List.push_back(entry);
    }
    events.Count = std::to_string(events.List.size());
    return 1;
}

int WaveformReply(ProtocolContext& ctx, const Reply& r) {
    TUpsSamplesData& samples = r.Command() == 28 ? ctx.Ups.Samples.InputSamples : ctx.Ups.Samples.OutputSamples;
    constexpr size_t kSamples = 32;
    if (r.Refused()) {
        for (size_t i = 0; i < kSamples; ++i) {
            Assign(samples.Voltage[i], "&");
            Assign(samples.Current[i], "&");
        }
        return 1;
    }
    if (r.Count() < 4 * kSamples) {
        return 0;
    }
    for (size_t i = 0; i < kSamples; ++i) {
        Assign(samples.Voltage[i], SmallIntToText(r.P(4 * i + 1), r.P(4 * i + 2)));
        Assign(samples.Current[i], SmallIntToText(r.P(4 * i + 3), r.P(4 * i + 4)));
    }
    return 1;
}

// P1 = 0: the UPS reports its own autonomy (seconds, then charge percent).
int OwnAutonomyReply(ProtocolContext& ctx, const Reply& r) {
    if (r.Refused()) {
        return 1;
    }
    if (r.Count() < 1 || (r.P(1) == 0 && r.Count() < 4)) {
        return 0;
    }
    TUpsMainData& main = ctx.Ups.MainData;
    if (r.P(1) != 0) {
        main.UpsOwnAutonomy = 0;
        return 1;
    }
    main.UpsOwnAutonomy = 1;
    main.SecondsLeft = r.P(2) | (r.P(3) << 8);
    ctx.Setup.UpsSetup.UpsBatteryCapacity = r.P(4);
    return 1;
}

int ReserveTimeReply(ProtocolContext& ctx, const Reply& r) {
    if (r.Refused()) {
        return 1;
    }
    if (r.Count() < 2) {
        return 0;
    }
    ctx.Ups.MainData.ReserveTime = *Convert(Conv::Minutes, r, 1);
    return 1;
}

void QueueAgain(ProtocolContext& ctx, int command) {
    ctx.Transaction.Command.ProtocolCommandQueue.push_back(std::to_string(command));
}

void SetItemZero(ProtocolContext& ctx, const std::string& value) {
    auto& params = ctx.Transaction.RequestParams;
    if (params.empty()) {
        params.push_back(value);
    } else {
        params[0] = value;
    }
}

bool SameEntry(const TUpsEventRecord& a, const TUpsEventRecord& b) {
    return a.Date1 == b.Date1 && a.Date2 == b.Date2 && a.Date3 == b.Date3 && a.Hour == b.Hour && a.Minute == b.Minute &&
           a.Code == b.Code && a.Number == b.Number;
}

// One entry of the type-2 event list per reply, newest first; the walk goes
// on while the entries are new to the server's list.
int EventEntryReply(ProtocolContext& ctx, const Reply& r) {
    if (r.Refused()) {
        return 1;
    }
    if (r.Count() < 9) {
        return 0;
    }
    if (r.P(1) == 0 || r.P(2) == 0 || r.P(3) == 0) {
        return 1;  // no entry: the list ends here
    }
    TUpsEventRecord entry;
    entry.Date1 = BcdToText(r.P(1));
    entry.Date2 = BcdToText(r.P(2));
    entry.Date3 = BcdToText(r.P(3));
    entry.Hour = BcdToText(r.P(4));
    entry.Minute = BcdToText(r.P(5));
    entry.Code = ByteToText(r.P(6));
    entry.Number = ByteToText(r.P(9));

    TUpsEventListData& events = ctx.Ups.Events;
    auto& list = events.List;
    size_t index = static_cast<size_t>(std::max<int32_t>(events.ReadIndex, 1) - 1);
    bool isNew;
    if (ctx.EventListFresh) {
        isNew = list.empty() || entry.Number != list.front().Number;
    } else {
        bool atIndex = index < list.size() && SameEntry(list[index], entry);
        // The entries this walk inserted sit above the index: meeting one of
        // them again means the UPS list wrapped round without a known entry
        // (its list was reset), and reading on would insert them again.
        auto walked = list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size()));
        bool readThisWalk =
            std::any_of(list.begin(), walked, [&entry](const TUpsEventRecord& e) { return SameEntry(e, entry); });
        isNew = !atIndex && !readThisWalk;
    }
    if (!isNew) {
        ctx.EventListFresh = false;
        return 1;
    }
    if (list.size() >= kKorvaneMaxEvents) {
        return 1;  // a list that never closes its circle ends here
    }
    if (ctx.EventListFresh) {
        list.push_back(entry);
    } else {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), entry);
    }
    events.Count = std::to_string(list.size());
    events.ReadIndex += 1;
    QueueAgain(ctx, 46);
    SetItemZero(ctx, "1");
    return 1;
}

TUpsCalendarStepData StepFrom(const Reply& r) {
    TUpsCalendarStepData step;
    step.Item = ByteToText(r.P(1));
    step.Month = BcdToText(r.P(2));
    step.Day = BcdToText(r.P(3));
    step.Weekday = r.P(4) == 170 ? "*" : FirstChar(ByteToText(r.P(4)));
    step.Hour = BcdToText(r.P(5));
    step.Minute = BcdToText(r.P(6));
    step.Action = ByteToText(r.P(7));
    return step;
}

// The calendar is read one step per command, from index 0, up to the first
// step whose action is 255.
int CalendarReadReply(ProtocolContext& ctx, const Reply& r) {
    TUpsCalendarData& calendar = ctx.Ups.Calendar;
    if (r.Refused()) {
        // No calendar: the steps read so far go too, so that the count and
        // the steps a reply shows agree.
        calendar.StepCount = 0;
        calendar.Steps.clear();
        return 1;
    }
    if (r.Count() < 7) {
        return 0;
    }
    if (r.P(7) == 255 || calendar.Steps.size() >= kKorvaneMaxCalendarSteps) {
        return 1;
    }
    calendar.StepCount += 1;
    calendar.Steps.push_back(StepFrom(r));
    QueueAgain(ctx, 53);
    SetItemZero(ctx, std::to_string(r.P(1) + 1));
    return 1;
}

// The UPS echoes each step written (request 308); the step text goes from the
// request so that the next command writes the next step.
int CalendarWriteReply(ProtocolContext& ctx, const Reply& r) {
    auto dropWrittenStep = [&ctx] {
        auto& params = ctx.Transaction.RequestParams;
        if (params.size() > 2) {
            params.erase(params.begin() + 2);
        }
    };
    if (r.Refused()) {
        // A refused step is not written again in place of the next one.
        dropWrittenStep();
        return 1;
    }
    if (r.Count() < 7) {
        return 0;
    }
    TUpsCalendarData& calendar = ctx.Ups.Calendar;
    if (calendar.Steps.size() < kKorvaneMaxCalendarSteps) {
        TUpsCalendarStepData step;
        if (r.P(7) == 255) {
            step.Item = ByteToText(r.P(1));
            step.Month = step.Day = step.Weekday = step.Hour = step.Minute = step.Action = "&";
        } else {
            step = StepFrom(r);
            calendar.StepCount += 1;
        }
        calendar.Steps.push_back(step);
    }
    dropWrittenStep();
    return 1;
}

// The calendar switch. In a calendar write the reply also takes the flag the
// command sent (item 1) from the request, so that the next 54 sends the next
// one; a command sent again after a lost reply sends the same flag.
int CalendarEnableReply(ProtocolContext& ctx, const Reply& r) {
    int result = DecodeRow(ctx, ReplyTable().at(54), r);
    auto& params = ctx.Transaction.RequestParams;
    if (result == 1 && ctx.Transaction.RequestCode != protocol::MsgCalendar && params.size() > 1) {
        params.erase(params.begin() + 1);
    }
    return result;
}

using Handler = int (*)(ProtocolContext&, const Reply&);

const std::map<int, Handler>& SpecialHandlers() {
    static const std::map<int, Handler> handlers = {
        {7, EventListReply},      {10, UpsOffReply},       {14, TestReply},           {28, WaveformReply},
        {29, WaveformReply},      {37, OwnAutonomyReply},  {41, ReserveTimeReply},    {46, EventEntryReply},
        {52, CalendarWriteReply}, {53, CalendarReadReply}, {54, CalendarEnableReply},
    };
    return handlers;
}

}  // namespace

std::string ValueText(const std::string& text) {
    if (text == "-2") {
        return "&";
    }
    if (text == "-1") {
        return "@";
    }
    return text;
}

std::string BcdToText(uint8_t value) {
    if (value == 0xAA) {
        return "*";
    }
    return std::to_string(value >> 4) + std::to_string(value & 0x0F);
}

std::string TenthProduct(const std::string& a, const std::string& b) {
    auto x = ParseInteger(a);
    auto y = ParseInteger(b);
    if (!x || !y) {
        return "&";
    }
    return std::to_string(*x * *y / 10);
}

int DecodeKorvaneReply(ProtocolContext& ctx, std::string_view payload) {
    if (payload.size() < 2) {
        return 0;  // not even a command and a checksum
    }
    Reply reply(payload);
    if (const auto& special = SpecialHandlers(); special.count(reply.Command())) {
        return special.at(reply.Command())(ctx, reply);
    }
    const auto& table = ReplyTable();
    auto row = table.find(reply.Command());
    return row == table.end() ? 0 : DecodeRow(ctx, row->second, reply);
}

}  // namespace ondalink::server

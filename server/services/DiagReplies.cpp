/*
 * Turns a reply code and the server's records into one framed text line. BuildReply finds the
 * code's builder through an index over a static table, runs that builder's readers in table order
 * to append the fields, then lets an optional item writer append a list. The readers are plain
 * functions without state of their own; what they need comes in through the context and the
 * caller's value. Some item writers empty the table they have just written, so building a reply
 * can change the UPS record and is not repeatable. Text rounding and cleaning sit in small helpers
 * that the readers share.
 */
#include "server/services/DiagReplies.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

#include "common/ModelTypes.h"
#include "common/protocol/DiagCodes.h"
#include "common/protocol/DiagReplyFields.h"

namespace ondalink::server {

using namespace protocol;  // NOLINT: the reply codes name every table row below

// Scaling comes before rounding, so the tie is decided on tenths: 12.25 becomes 122.5 and gives
// "122", while 12.75 becomes 127.5 and gives "128".
std::string TenthsText(double percent) {
    // nearbyint rounds halves to even in the default rounding mode.
    double tenths = std::nearbyint(percent * 10.0);
    // Converting a double outside the integer's range is undefined, so NaN, infinities and huge
    // values must leave here as "@" before the cast below. The limit of 9e15 is far inside the
    // range of int64_t and close to where doubles stop holding every whole number.
    if (!std::isfinite(tenths) || std::fabs(tenths) > 9e15) return std::string(kFieldNotApplicable);
    // Going through an integer also removes a negative zero: -0.04 rounds to -0.0 and is sent as
    // "0".
    return std::to_string(static_cast<int64_t>(tenths));
}

// The markers are whole numbers that a float holds exactly, so comparing with == is reliable. They
// must be tested before the conversion, or a marker of -1 would be sent as the load "-10".
std::string LoadTenthsText(float load) {
    if (load == kLoadNotAvailable) return std::string(kFieldNotAvailable);
    if (load == kLoadNotApplicable) return std::string(kFieldNotApplicable);
    return TenthsText(load);
}

// Parsing ignores the locale and must consume the whole text, so "12 V", "+12" and a text with a
// leading blank come back untouched. The fixed format stops at an exponent, which leaves "1e3"
// unchanged as well. Ties go to the even number: "2.5" gives "2" and "3.5" gives "4".
std::string RoundedWholeText(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || ptr != end) return std::string(text);
    double whole = std::nearbyint(value);
    // from_chars also accepts "inf" and "nan", so a successful parse may still hold no number that
    // can be cast; such texts are returned as they came.
    if (!std::isfinite(whole) || std::fabs(whole) > 9e15) return std::string(text);
    return std::to_string(static_cast<int64_t>(whole));
}

namespace {

// The length is given explicitly because the set contains a NUL. Built from the literal alone, the
// view would end before it and NUL would no longer be filtered.
constexpr std::string_view kReplyBreakers("|\r\n\0", 4);

}  // namespace

// Characters are dropped, not replaced: "A|B" becomes "AB", and a text made only of breakers
// becomes an empty field. The four are ASCII bytes, which never occur inside a multi-byte UTF-8
// character, so filtering byte by byte cannot split one.
std::string ReplyFieldText(std::string_view text) {
    std::string field;
    field.reserve(text.size());
    for (char c : text) {
        if (kReplyBreakers.find(c) == std::string_view::npos) field += c;
    }
    return field;
}

// The returned views point at the string literals of the table below, so they stay valid after the
// call and do not depend on setup or ups. The names come in table order, and the result is empty
// when no text holds a breaker.
std::vector<std::string_view> StoredReplyTextsToClean(const TSetupData& setup, const TUpsData& ups) {
    const std::pair<std::string_view, const std::string*> stored[] = {
        {"SrvLocation", &setup.ServerSetup.SrvLocation},
        {"UpsModelName", &setup.UpsSetup.UpsModelName},
        {"FamilyName", &ups.Info.FamilyName},
        {"PluginLibrary", &ups.Info.PluginLibrary},
        {"FamilyCode", &ups.Info.FamilyCode},
    };
    std::vector<std::string_view> names;
    for (const auto& [name, value] : stored) {
        // This is the set that ReplyFieldText filters with, so a name is reported exactly when
        // cleaning would change its text. Both must go on using the same constant.
        if (value->find_first_of(kReplyBreakers) != std::string::npos) names.push_back(name);
    }
    return names;
}

namespace {

// The reply line under construction: "<|code|field|...|>".
class ReplyLine {
public:
    // The reserve only saves reallocations; a longer line simply grows.
    explicit ReplyLine(int32_t code) {
        line_.reserve(128);
        line_ += "<|";
        line_ += std::to_string(code);
    }
    // The separator goes in front of the field, so a line without fields closes as "<|500|>" and
    // an empty field still takes its place as "||". The text is not checked here: a "|" inside it
    // starts a further field, which the file transfer relies on for its "index|text" lines.
    void Add(std::string_view field) {
        line_ += '|';
        line_ += field;
    }
    void AddAll(std::initializer_list<std::string_view> fields) {
        for (std::string_view f : fields) Add(f);
    }
    // Closes the line and hands its buffer to the caller, so this is the last call on the object.
    std::string Finish() {
        line_ += "|>";
        // A member is not moved implicitly on return; without std::move the whole line would be
        // copied.
        return std::move(line_);
    }

private:
    std::string line_;
};

// One field of a reply read from the context; value as BuildReply's.
using FieldReader = std::string (*)(const ReplyContext&, std::string_view value);
// The items that follow the fields of a reply (the row's Items).
using ItemWriter = void (*)(ReplyLine&, ReplyContext&);

// Makes a reader that returns one text member of the UPS record unchanged. The lambda captures
// nothing, so it converts to the FieldReader pointer the tables hold. The member must convert to
// std::string: a numeric or char member does not compile here and needs a reader written out with
// std::to_string or StatusChar.
#define UPS(path) [](const ReplyContext& c, std::string_view) -> std::string { return c.Ups.path; }

// Unlike the fields around it in its tables, this value is taken from the settings and not from
// the UPS record.
std::string ChargeTenths(const ReplyContext& c, std::string_view) {
    return TenthsText(c.Setup.UpsSetup.UpsBatteryCapacity);
}

// Field 7 of 101: the calibration state as a client should read it.
std::string CalibrationField(const ReplyContext& c, std::string_view) {
    // Two conditions must hold together: the model type may report its own autonomy, and the
    // record says that this UPS does. This case is decided first, so it gives "&" even when a test
    // has been stopped; the recorded calibration state is used only when neither case applies.
    bool ownAutonomy =
        MayReportOwnAutonomy(c.Setup.UpsSetup.ProtocolSetup.ModelType) && c.Ups.MainData.UpsOwnAutonomy == 1;
    if (ownAutonomy) return std::string(kFieldNotAvailable);
    if (c.Ups.Test.AutonomyTestState == kAutonomyTestStopped) return std::string(kCalibrationValid);
    return c.Ups.MainData.CalibrationState;
}

// A NUL means that no status was stored. Sent as a character it would put a NUL byte into the
// line, so it becomes "&".
std::string StatusChar(char status) {
    return status == '\0' ? std::string(kFieldNotAvailable) : std::string(1, status);
}

// ---- The fields of each reply, in the order of the protocol's table ---------

constexpr FieldReader kMainData[] = {
    UPS(MainData.PowerState),
    UPS(MainData.Fault),
    [](const ReplyContext& c, std::string_view) { return TenthsText(c.Ups.MainData.LoadR); },
    UPS(MainData.InternalTemperature),
    [](const ReplyContext& c, std::string_view) { return std::to_string(c.Ups.MainData.SecondsLeft); },
    ChargeTenths,
    CalibrationField,
};

// The position in the table is the field number the client sees, so a reader may be neither
// inserted nor moved without changing the protocol. Only the apparent power is rounded to a whole
// number here; the other values go out as recorded.
constexpr FieldReader kOutputData[] = {
    UPS(Output.PhaseR.Voltage),
    UPS(Output.PhaseR.ActivePower),
    [](const ReplyContext& c, std::string_view) { return RoundedWholeText(c.Ups.Output.PhaseR.ApparentPower); },
    UPS(Output.PhaseR.Current),
    UPS(Output.PhaseR.PeakCurrent),
    UPS(Output.PhaseR.Frequency),
    UPS(Output.Bypass),
    UPS(Output.ForcedBypass),
    UPS(Output.DipSpeed),
    UPS(Output.OffLine),
    UPS(Output.LoadWaiting),
    UPS(Output.LoadWaitingThreshold),
};

// These are the last five fields of kInputData, in the same order. The reply to a setup write
// reads them from the record when it is built and does not echo the request.
constexpr FieldReader kInputSetup[] = {
    UPS(Input.StabiliserLevel),      UPS(Input.NeutralSense), UPS(Input.NeutralSenseRunning), UPS(Input.Pll),
    UPS(Input.PllExtendedLockRange),
};

constexpr FieldReader kInputData[] = {
    UPS(Input.PhaseR.Voltage),
    UPS(Input.PhaseR.ActivePower),
    [](const ReplyContext& c, std::string_view) { return RoundedWholeText(c.Ups.Input.PhaseR.ApparentPower); },
    UPS(Input.PhaseR.Current),
    UPS(Input.PhaseR.PeakCurrent),
    UPS(Input.StabiliserLevel),
    UPS(Input.NeutralSense),
    UPS(Input.NeutralSenseRunning),
    UPS(Input.Pll),
    UPS(Input.PllExtendedLockRange),
};

// The fields of kBatteryData without the leading battery voltage, in the same order; a change to a
// shared field belongs in both tables.
constexpr FieldReader kBatterySetup[] = {
    UPS(Battery.ReserveThreshold), UPS(Battery.ExhaustThreshold), UPS(Battery.ThresholdsMode),
    UPS(Battery.AutoBatteryTest),  UPS(Battery.MaxTimeOnBattery), UPS(Battery.MaxTimeAfterReserve),
    UPS(Battery.Autorestart),
};

constexpr FieldReader kBatteryData[] = {
    UPS(Battery.BatteryVoltage),      UPS(Battery.ReserveThreshold), UPS(Battery.ExhaustThreshold),
    UPS(Battery.ThresholdsMode),      UPS(Battery.AutoBatteryTest),  UPS(Battery.MaxTimeOnBattery),
    UPS(Battery.MaxTimeAfterReserve), UPS(Battery.Autorestart),
};

constexpr FieldReader kHistoryData[] = {
    UPS(History.OperatingTime),  UPS(History.InverterTime),        UPS(History.Interventions),
    UPS(History.FullDischarges), UPS(History.BypassInterventions), UPS(History.Overheatings),
};

constexpr FieldReader kHardwareData[] = {
    UPS(Hardware.FaultyModules),
    UPS(Hardware.FaultyModuleId),
    UPS(Hardware.AdValues.Input.Voltage),
    UPS(Hardware.AdValues.Input.Current),
    UPS(Hardware.AdValues.Output.Voltage),
    UPS(Hardware.AdValues.Output.Current),
    UPS(Hardware.Bus.Positive),
    UPS(Hardware.Bus.Negative),
};

// One table can serve two codes: this one, kFrequencyAutoselect, kClock and kCalendar each answer
// both a read and its matching write, so an edit changes both replies.
constexpr FieldReader kBuzzer[] = {UPS(Hardware.Buzzer)};
constexpr FieldReader kFrequencyAutoselect[] = {UPS(Input.FrequencyAutoselect)};

constexpr FieldReader kClock[] = {
    UPS(Clock.Year),   UPS(Clock.Month),  UPS(Clock.Day),     UPS(Clock.Hour),
    UPS(Clock.Minute), UPS(Clock.Second), UPS(Clock.Weekday),
};

// Each phase's load is tested for the markers on its own: loads of 45.67, -1 and -2 give "457",
// "&" and "@".
constexpr FieldReader kModularMainData[] = {
    UPS(MainData.PowerState),
    UPS(MainData.Fault),
    [](const ReplyContext& c, std::string_view) { return LoadTenthsText(c.Ups.MainData.LoadR); },
    [](const ReplyContext& c, std::string_view) { return LoadTenthsText(c.Ups.MainData.LoadS); },
    [](const ReplyContext& c, std::string_view) { return LoadTenthsText(c.Ups.MainData.LoadT); },
    UPS(MainData.InternalTemperature),
    [](const ReplyContext& c, std::string_view) { return std::to_string(c.Ups.MainData.SecondsLeft); },
    UPS(MainData.ReserveTime),
    ChargeTenths,
};

// Values are grouped by quantity and then by phase R, S, T, not phase by phase. The apparent
// powers are sent as recorded, without the rounding that kOutputData applies.
constexpr FieldReader kModularOutputData[] = {
    UPS(Output.PhaseR.Voltage),
    UPS(Output.PhaseS.Voltage),
    UPS(Output.PhaseT.Voltage),
    UPS(Output.PhaseR.ActivePower),
    UPS(Output.PhaseS.ActivePower),
    UPS(Output.PhaseT.ActivePower),
    UPS(Output.PhaseR.ApparentPower),
    UPS(Output.PhaseS.ApparentPower),
    UPS(Output.PhaseT.ApparentPower),
    UPS(Output.PhaseR.Current),
    UPS(Output.PhaseS.Current),
    UPS(Output.PhaseT.Current),
    UPS(Output.PhaseR.PeakCurrent),
    UPS(Output.PhaseS.PeakCurrent),
    UPS(Output.PhaseT.PeakCurrent),
    UPS(Output.PhaseR.Frequency),
    UPS(Output.PhaseS.Frequency),
    UPS(Output.PhaseT.Frequency),
    UPS(Output.Bypass),
    UPS(Output.DipSpeed),
    UPS(Output.StartOnBypass),
    UPS(Output.ForcedBypass),
    UPS(Output.OffLine),
    UPS(Output.EpsMode),
};

// Fields run left to right and then down: six quantities for three phases make the first eighteen,
// and four settings that belong to no phase follow.
constexpr FieldReader kModularInputData[] = {
    UPS(Input.PhaseR.Voltage),       UPS(Input.PhaseS.Voltage),
    UPS(Input.PhaseT.Voltage),       UPS(Input.PhaseR.ActivePower),
    UPS(Input.PhaseS.ActivePower),   UPS(Input.PhaseT.ActivePower),
    UPS(Input.PhaseR.ApparentPower), UPS(Input.PhaseS.ApparentPower),
    UPS(Input.PhaseT.ApparentPower), UPS(Input.PhaseR.Current),
    UPS(Input.PhaseS.Current),       UPS(Input.PhaseT.Current),
    UPS(Input.PhaseR.PeakCurrent),   UPS(Input.PhaseS.PeakCurrent),
    UPS(Input.PhaseT.PeakCurrent),   UPS(Input.PhaseR.Frequency),
    UPS(Input.PhaseS.Frequency),     UPS(Input.PhaseT.Frequency),
    UPS(Input.PllEnabled),           UPS(Input.PllExtendedRange),
    UPS(Input.NominalFrequency),     UPS(Input.ModularFrequencyAutoselect),
};

constexpr FieldReader kModularBatteryData[] = {
    UPS(Battery.BatteryVoltage),       UPS(MainData.ReserveTime),        UPS(Battery.BatteryBoxes),
    UPS(Battery.BoxCapacity),          UPS(Battery.BatteryCurrent),      UPS(Battery.ChargerStatus),
    UPS(Battery.ChargerEnabledUpsOff), UPS(Battery.MinChargeForRestart), UPS(Battery.Autorestart),
    UPS(Battery.StartupOnBattery),
};

constexpr FieldReader kModularHistoryData[] = {
    UPS(History.OperatingTime),       UPS(History.InverterTime),        UPS(History.Interventions),
    UPS(History.FullDischarges),      UPS(History.BypassInterventions), UPS(History.ChargerTime),
    UPS(History.BatteryCalibrations), UPS(History.BatteryFullCharges),  UPS(History.BatteryEqualizations),
};

// Fields 6 to 8 are the three readers of kOutputStates and fields 9 to 12 those of kRelayContacts,
// so the replies to those writes show the values that this reply shows.
constexpr FieldReader kModularHardwareData[] = {
    UPS(Input.InputConfiguration),     UPS(Output.OutputConfiguration), UPS(Hardware.ModulesL1),
    UPS(Hardware.ModulesL2),           UPS(Hardware.ModulesL3),         UPS(Output.PhaseR.OutputState),
    UPS(Output.PhaseS.OutputState),    UPS(Output.PhaseT.OutputState),  UPS(Hardware.RelayMainsBattery),
    UPS(Hardware.RelayBatteryReserve), UPS(Hardware.RelayGeneralAlarm), UPS(Hardware.RelayOverload),
};

// The record has a single Module, without an index. Each of its parts carries its own ModuleNumber
// and Status, and the reply starts with those of the part it sends, so the client can tell which
// module the values belong to.
constexpr FieldReader kModuleInfo[] = {
    UPS(Module.Info.ModuleNumber),
    [](const ReplyContext& c, std::string_view) { return StatusChar(c.Ups.Module.Info.Status); },
    UPS(Module.Info.InstalledPhase),
    UPS(Module.Info.ActivePower),
    UPS(Module.Info.ApparentPower),
    UPS(Module.Info.ChargerCurrent),
    UPS(Module.Info.Firmware),
    UPS(Module.Info.HardwareVersion),
    UPS(Module.Info.SerialNumber),
};

constexpr FieldReader kModuleMainData[] = {
    UPS(Module.MainData.ModuleNumber),
    [](const ReplyContext& c, std::string_view) { return StatusChar(c.Ups.Module.MainData.Status); },
    UPS(Module.MainData.WorkMode),
    UPS(Module.MainData.BatteryCharger),
    UPS(Module.MainData.Inverter),
    UPS(Module.MainData.Booster),
    UPS(Module.MainData.Overload),
    UPS(Module.MainData.Overheat),
};

constexpr FieldReader kModuleInputData[] = {
    UPS(Module.InputData.ModuleNumber),
    [](const ReplyContext& c, std::string_view) { return StatusChar(c.Ups.Module.InputData.Status); },
    UPS(Module.InputData.BypassVoltage),
    UPS(Module.InputData.Voltage),
    UPS(Module.InputData.ActivePower),
    UPS(Module.InputData.ApparentPower),
    UPS(Module.InputData.Current),
    UPS(Module.InputData.PeakCurrent),
};

constexpr FieldReader kModuleOutputData[] = {
    UPS(Module.OutputData.ModuleNumber),
    [](const ReplyContext& c, std::string_view) { return StatusChar(c.Ups.Module.OutputData.Status); },
    UPS(Module.OutputData.Voltage),
    UPS(Module.OutputData.ActivePower),
    UPS(Module.OutputData.ApparentPower),
    UPS(Module.OutputData.Current),
    UPS(Module.OutputData.PeakCurrent),
};

constexpr FieldReader kModuleHistoryData[] = {
    UPS(Module.HistoryData.ModuleNumber),
    [](const ReplyContext& c, std::string_view) { return StatusChar(c.Ups.Module.HistoryData.Status); },
    UPS(Module.HistoryData.TotalOperatingTime),
    UPS(Module.HistoryData.BoosterOperatingTime),
    UPS(Module.HistoryData.BoosterInterventions),
    UPS(Module.HistoryData.BypassInterventions),
    UPS(Module.HistoryData.ChargerOperatingTime),
    UPS(Module.HistoryData.Overheatings),
    UPS(Module.HistoryData.Overloads),
    UPS(Module.HistoryData.HvBusRunaway),
    UPS(Module.HistoryData.OutputDcLevel),
};

// The module's battery voltage and current have no number or status of
// their own: reply 155 is headed by the hardware part's.
constexpr FieldReader kModuleHardwareData[] = {
    UPS(Module.HardwareData.ModuleNumber),
    [](const ReplyContext& c, std::string_view) { return StatusChar(c.Ups.Module.HardwareData.Status); },
    UPS(Module.BatteryData.BatteryVoltage),
    UPS(Module.MainData.ChargerStatus),
    UPS(Module.BatteryData.BatteryCurrent),
    UPS(Module.HardwareData.PositiveBus),
    UPS(Module.HardwareData.NegativeBus),
    UPS(Module.HardwareData.InverterHeatSink),
    UPS(Module.HardwareData.BoosterHeatSink),
    UPS(Module.HardwareData.FanSpeed),
};

constexpr FieldReader kModularInputSetup[] = {
    UPS(Input.PllEnabled),
    UPS(Input.PllExtendedRange),
    UPS(Input.ModularFrequencyAutoselect),
};

// DipSpeed and StartOnBypass come before ForcedBypass here, whereas kOutputSetup sends
// ForcedBypass before DipSpeed; the two orders are not interchangeable. The nominal frequency is
// stored in the input part of the record.
constexpr FieldReader kModularOutputSetup[] = {
    UPS(Output.NominalVoltage), UPS(Input.NominalFrequency), UPS(Output.Bypass),  UPS(Output.DipSpeed),
    UPS(Output.StartOnBypass),  UPS(Output.ForcedBypass),    UPS(Output.OffLine), UPS(Output.EpsMode),
};

constexpr FieldReader kModularBatterySetup[] = {
    UPS(MainData.ReserveTime),         UPS(Battery.Autorestart),         UPS(Battery.StartupOnBattery),
    UPS(Battery.ChargerEnabledUpsOff), UPS(Battery.MinChargeForRestart),
};

// The fields of kOutputData without active power, apparent power, current and peak current, in the
// same order.
constexpr FieldReader kOutputSetup[] = {
    UPS(Output.PhaseR.Voltage), UPS(Output.PhaseR.Frequency), UPS(Output.Bypass),      UPS(Output.ForcedBypass),
    UPS(Output.DipSpeed),       UPS(Output.OffLine),          UPS(Output.LoadWaiting), UPS(Output.LoadWaitingThreshold),
};

constexpr FieldReader kModularEventReset[] = {UPS(EventResetSelector), UPS(EventResetResult)};

constexpr FieldReader kRelayContacts[] = {
    UPS(Hardware.RelayMainsBattery),
    UPS(Hardware.RelayBatteryReserve),
    UPS(Hardware.RelayGeneralAlarm),
    UPS(Hardware.RelayOverload),
};

constexpr FieldReader kOutputStates[] = {
    UPS(Output.PhaseR.OutputState),
    UPS(Output.PhaseS.OutputState),
    UPS(Output.PhaseT.OutputState),
};

constexpr FieldReader kHistoryReset[] = {UPS(Battery.HistoryResetResult)};
constexpr FieldReader kEventListReset[] = {UPS(Events.ResetResult)};
constexpr FieldReader kBatteryTest[] = {UPS(Test.BatteryTestResult)};
constexpr FieldReader kModularBatteryTest[] = {UPS(Test.BatteryTestRunning), UPS(Test.BatteryTestResult)};

// The texts of 100 come from the settings, the model database and the UPS
// itself: none may add a field or end the line.
#define TEXT(path) [](const ReplyContext& c, std::string_view) { return ReplyFieldText(c.Ups.path); }

constexpr FieldReader kIdentification[] = {
    [](const ReplyContext& c, std::string_view) {
        // Only the model name waits for the identification; the other fields are sent as the
        // record holds them at that moment.
        return c.Identified ? ReplyFieldText(c.Ups.Info.ModelName) : std::string(kFieldNotAvailable);
    },
    TEXT(Info.FamilyName),
    TEXT(Info.ModuleCount),
    TEXT(Info.NominalPowerW),
    TEXT(Info.NominalPowerVA),
    TEXT(Info.Firmware),
    TEXT(Info.SerialNumber),
    TEXT(Info.PluginLibrary),
    TEXT(Info.FamilyCode),
    [](const ReplyContext& c, std::string_view) { return ReplyFieldText(c.Setup.ServerSetup.SrvLocation); },
    [](const ReplyContext& c, std::string_view) { return std::string(c.Challenge); },
};

#undef TEXT

constexpr FieldReader kEventCount[] = {UPS(Events.Count)};
constexpr FieldReader kCalendar[] = {
    UPS(Calendar.Enabled),
    [](const ReplyContext& c, std::string_view) { return std::to_string(c.Ups.Calendar.StepCount); },
};
// The count is a member of its own and is not derived from the list that AddModules sends after
// it.
constexpr FieldReader kModuleCount[] = {UPS(Info.ModelModuleCount)};
constexpr FieldReader kAlarmTextCount[] = {UPS(AlarmTextTable.Count)};
constexpr FieldReader kActiveAlarmCount[] = {UPS(ActiveAlarmList.Count)};
constexpr FieldReader kEventTextCount[] = {UPS(EventTextTable.Count)};
constexpr FieldReader kModularEventList[] = {UPS(ModularEventList.Selector), UPS(ModularEventList.Count)};

// The single field of the transfers, the upload, the proof and the shutdown.
constexpr FieldReader kValue[] = {[](const ReplyContext&, std::string_view value) { return std::string(value); }};

// The state of 401: value, or the record's when value is empty.
std::string_view AutonomyState(const ReplyContext& c, std::string_view value) {
    // The view refers either to the caller's value or to the text inside the record, so it must be
    // used before either of them changes.
    return value.empty() ? std::string_view(c.Ups.Test.AutonomyTestState) : value;
}

constexpr FieldReader kAutonomyTest[] = {
    [](const ReplyContext& c, std::string_view value) { return std::string(AutonomyState(c, value)); },
    [](const ReplyContext& c, std::string_view value) {
        std::string_view state = AutonomyState(c, value);
        // The record holds "3" only once a stop has stored a measure. A test
        // stopped before any time on battery leaves it idle: its end is told
        // with the autonomy "&", not with the value learned before the test.
        bool measured = c.Ups.Test.AutonomyTestState == kAutonomyTestStopped;
        // Both tests are needed. An empty value with a record of "3" sends the learned time; a
        // value that tells the end while the record is idle gives "&"; and a value with some other
        // state gives "&" even if the record still holds "3".
        if ((state == kAutonomyTestStopped || state == kAutonomyTestEnded) && measured)
            return std::to_string(c.Setup.UpsSetup.UpsAutonomyTime);
        return std::string(kFieldNotAvailable);
    },
};

#undef UPS

// ---- The items that follow the fields ------------------------------------------

void AddSamples(ReplyLine& line, const TUpsSamplesData& samples) {
    // All voltages go first and then all currents, with no count and no mark between the two
    // groups.
    for (const std::string& v : samples.Voltage) line.Add(v);
    for (const std::string& i : samples.Current) line.Add(i);
}

// Matches only a part that is exactly "&"; an empty part does not count as missing. Pointers are
// passed so that the strings are not copied.
bool HoldsNotAvailable(std::initializer_list<const std::string*> parts) {
    return std::any_of(parts.begin(), parts.end(), [](const std::string* p) { return *p == kFieldNotAvailable; });
}

void AddEvents(ReplyLine& line, ReplyContext& c) {
    const TUpsEventListData& events = c.Ups.Events;
    std::optional<int64_t> count = TryParseInt64(events.Count);
    // A count that is no number, such as "&", leaves the reply with its count field and no items,
    // as zero or a negative count does. Past this check the cast to size_t cannot wrap.
    if (!count || *count <= 0) return;
    // The count comes from a text and may exceed what the list holds: with a count of 12 and 10
    // records, ten items are written.
    size_t shown = std::min(static_cast<size_t>(*count), events.List.size());
    for (size_t i = 0; i < shown; ++i) {
        const TUpsEventRecord& e = events.List[i];
        std::string field;
        // One missing part makes the whole date a single "&", so the client does not get a
        // half-filled date. The time below is judged separately, which allows an item such as
        // "&,10:30,17".
        if (HoldsNotAvailable({&e.Date1, &e.Date2, &e.Date3})) {
            field += kFieldNotAvailable;
        } else {
            // The parts are sent in reverse: Date1 "a", Date2 "b" and Date3 "c" give "c/b/a".
            field += e.Date3 + "/" + e.Date2 + "/" + e.Date1;
        }
        field += ',';
        if (HoldsNotAvailable({&e.Hour, &e.Minute})) {
            field += kFieldNotAvailable;
        } else {
            field += e.Hour + ":" + e.Minute;
        }
        field += ',';
        field += e.Code;
        line.Add(field);
    }
}

void AddCalendarSteps(ReplyLine& line, ReplyContext& c) {
    const TUpsCalendarData& calendar = c.Ups.Calendar;
    // The template argument is spelled out because the count and size() may differ in type, which
    // std::min would not deduce. The smaller of them bounds the loop, so it stays inside Steps.
    size_t shown = std::min<size_t>(calendar.StepCount, calendar.Steps.size());
    for (size_t i = 0; i < shown; ++i) {
        const TUpsCalendarStepData& s = calendar.Steps[i];
        // A step is one field of seven comma-separated parts. They are joined as they stand, so a
        // part holding "&" keeps its place.
        line.Add(s.Item + "," + s.Month + "," + s.Day + "," + s.Weekday + "," + s.Hour + "," + s.Minute + "," +
                 s.Action);
    }
}

void AddModules(ReplyLine& line, ReplyContext& c) {
    const TUpsInfoData& info = c.Ups.Info;
    // The whole list is one field: "1", "2" and "3" give "|1,2,3". An empty list adds nothing,
    // since Add would otherwise write an empty field that looks like an item.
    if (!info.ModuleList.empty()) line.Add(JoinStrings(info.ModuleList, ','));
}

// The tables are sent once: the reply empties them, so each entry reaches
// one client only.
void AddEntriesOnce(ReplyLine& line, TPantorAlarmsEventsTableData& table) {
    for (const TUpsAlarmsEventsTableData& e : table.Entries) line.Add(e.Code + "," + e.Text);
    // The texts have been copied into the line by now, so emptying the table does not affect the
    // reply being built.
    EmptyTable(table);
}

// Follows the same send-once rule as AddEntriesOnce, but for a list whose records have three
// parts.
void AddModularEventsOnce(ReplyLine& line, ReplyContext& c) {
    TPantorEventsList& events = c.Ups.ModularEventList;
    for (const TPantorEventRecord& e : events.List) line.Add(e.Date + "," + e.Time + "," + e.Code);
    EmptyTable(events);
}

// ---- The builder of each reply ---------------------------------------------------

// The readers of a reply's fields, one per field of its row of the
// protocol's reply table, and the writer of its items.
struct ReplyBuilder {
    // Must lie between kFirstCode and kLastCode, because the index subscripts with it unchecked.
    int32_t Code;
    // Only a view: the reader tables are constants with static storage, so it stays valid. It is
    // empty for the waveforms, whose replies consist of items alone.
    std::span<const FieldReader> Fields;
    // Null for a reply without items. ReplyBuilderCovers compares this with what the protocol's
    // table says about the code.
    ItemWriter Items = nullptr;
};

// The order of the rows does not matter, since the lookup goes by code, but each code should
// appear once: of two rows with the same code the later one takes the slot. A code left out is
// still answered, as a bare code without fields.
constexpr ReplyBuilder kBuilders[] = {
    {MsgIdentification, kIdentification},
    {MsgMainData, kMainData},
    {MsgOutputData, kOutputData},
    {MsgInputData, kInputData},
    {MsgOutputWaveform, {}, [](ReplyLine& line, ReplyContext& c) { AddSamples(line, c.Ups.Samples.OutputSamples); }},
    {MsgInputWaveform, {}, [](ReplyLine& line, ReplyContext& c) { AddSamples(line, c.Ups.Samples.InputSamples); }},
    {MsgBatteryData, kBatteryData},
    {MsgHistoryData, kHistoryData},
    {MsgHardwareData, kHardwareData},
    {MsgEventList, kEventCount, AddEvents},
    {MsgBuzzerState, kBuzzer},
    {MsgClock, kClock},
    {MsgCalendar, kCalendar, AddCalendarSteps},
    {MsgFrequencyAutoselect, kFrequencyAutoselect},
    {MsgModuleList, kModuleCount, AddModules},
    {MsgModularMainData, kModularMainData},
    {MsgModularOutputData, kModularOutputData},
    {MsgModularInputData, kModularInputData},
    {MsgModularBatteryData, kModularBatteryData},
    {MsgModularHistoryData, kModularHistoryData},
    {MsgAlarmTextTable, kAlarmTextCount,
     [](ReplyLine& line, ReplyContext& c) { AddEntriesOnce(line, c.Ups.AlarmTextTable); }},
    {MsgActiveAlarms, kActiveAlarmCount,
     [](ReplyLine& line, ReplyContext& c) { AddEntriesOnce(line, c.Ups.ActiveAlarmList); }},
    {MsgModularHardwareData, kModularHardwareData},
    {MsgModularEventList, kModularEventList, AddModularEventsOnce},
    {MsgEventTextTable, kEventTextCount,
     [](ReplyLine& line, ReplyContext& c) { AddEntriesOnce(line, c.Ups.EventTextTable); }},
    {MsgModuleInfo, kModuleInfo},
    {MsgModuleMainData, kModuleMainData},
    {MsgModuleInputData, kModuleInputData},
    {MsgModuleOutputData, kModuleOutputData},
    {MsgModuleHistoryData, kModuleHistoryData},
    {MsgModuleHardwareData, kModuleHardwareData},
    {MsgPasswordProof, kValue},
    {MsgLogFile, kValue},
    {MsgDataFile, kValue},
    {MsgScheduleFile, kValue},
    {MsgScheduleUpload, kValue},
    {MsgWriteInputSetup, kInputSetup},
    {MsgWriteOutputSetup, kOutputSetup},
    {MsgWriteBatterySetup, kBatterySetup},
    {MsgSetBuzzer, kBuzzer},
    {MsgResetBatteryHistory, kHistoryReset},
    {MsgResetEventList, kEventListReset},
    {MsgWriteFrequencyAutoselect, kFrequencyAutoselect},
    {MsgWriteClock, kClock},
    {MsgWriteCalendar, kCalendar, AddCalendarSteps},
    {MsgServerShutdown, kValue},
    {MsgWriteModularInputSetup, kModularInputSetup},
    {MsgWriteModularOutputSetup, kModularOutputSetup},
    {MsgWriteModularBatterySetup, kModularBatterySetup},
    {MsgResetModularEventList, kModularEventReset},
    {MsgWriteRelayContacts, kRelayContacts},
    {MsgWriteOutputStates, kOutputStates},
    {MsgBatteryTest, kBatteryTest},
    {MsgAutonomyTest, kAutonomyTest},
    {MsgModularBatteryTest, kModularBatteryTest},
};

// Builders run from 100 to 402 (500 to 502 have no fields): an index by
// code keeps the builder of the immediate replies one load away.
constexpr int32_t kFirstCode = 100;
// Raise this together with any row of a higher code. The two bounds give the index 402 - 100 + 1 =
// 303 slots.
constexpr int32_t kLastCode = 402;

const ReplyBuilder* FindBuilder(int32_t code) {
    // Built on the first call and kept for the life of the program; the language makes this
    // initialisation happen once even when threads race to it.
    static const auto index = [] {
        std::array<const ReplyBuilder*, kLastCode - kFirstCode + 1> byCode{};
        // Stores pointers into kBuilders, so code 137 lands in slot 37. Slots of codes without a
        // row keep the null they were initialised with.
        for (const ReplyBuilder& builder : kBuilders) byCode[builder.Code - kFirstCode] = &builder;
        return byCode;
    }();
    if (code < kFirstCode || code > kLastCode) return nullptr;
    // Null here means a code inside the range that has no row; callers treat it like a code
    // outside the range.
    return index[code - kFirstCode];
}

}  // namespace

// Uses neither the tables nor the context, so file lines can be built with it while the server
// lock is released. A value of "3|text" ends up as two fields.
std::string BuildValueReply(int32_t code, std::string_view value) {
    ReplyLine line(code);
    line.Add(value);
    return line.Finish();
}

std::string BuildReply(int32_t code, std::string_view value, ReplyContext& context) {
    ReplyLine line(code);
    if (const ReplyBuilder* builder = FindBuilder(code)) {
        // The fields must be written before the items: a count field reads the table that the item
        // writer may empty, and after that it would no longer match the entries sent.
        for (FieldReader read : builder->Fields) line.Add(read(context, value));
        if (builder->Items) builder->Items(line, context);
    }
    return line.Finish();
}

// This compares numbers of fields, not their meaning: two readers swapped within a table still
// pass, so the order has to be checked against the protocol's table by hand.
bool ReplyBuilderCovers(const protocol::ReplyFieldPlace& place) {
    const ReplyFields* row = FindReplyFields(place.Code);
    const ReplyBuilder* builder = FindBuilder(place.Code);
    // A code missing on either side counts as not covered, so codes that have no builder give
    // false here although BuildReply answers them.
    if (!row || !builder) return false;
    // A builder with more or fewer readers than the row has fields would
    // shift every field after the difference.
    if (builder->Fields.size() != row->Fields.size() || (builder->Items != nullptr) != row->HasItems()) return false;
    return place.Index <= row->Fields.size();
}

}  // namespace ondalink::server

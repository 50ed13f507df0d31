#pragma once

// The fields of each reply of the diagnostic protocol, in order, in one
// table. The server's reply builders, a client's decoder and its screens
// attach what they do with a field to its place here: (code, field index).
// A reply "<|code|field|...|>" holds the row's Fields in order; a row with
// Items continues with any number of fields of that kind, whose place is
// the index Fields.size().

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/protocol/DiagCodes.h"

namespace ondalink::protocol {

struct ReplyFields {
    int32_t Code = 0;
    std::span<const std::string_view> Fields = {};
    std::string_view Items = {};  // empty: nothing follows Fields
    // The items' place is the index Fields.size().
    constexpr bool HasItems() const { return !Items.empty(); }
};

// One place of the table: a field, or the items of a row at Fields.size().
struct ReplyFieldPlace {
    int32_t Code = 0;
    size_t Index = 0;
    bool operator==(const ReplyFieldPlace&) const = default;
};

// The rows themselves, in the header so that a field's place can be found
// by its name while compiling (ReplyFieldIndex); read them through
// ReplyFieldTable and FindReplyFields.
namespace detail {

inline constexpr std::string_view kIdentification[] = {
    "ModelName",    "FamilyName",    "ModuleCount", "NominalPowerW", "NominalPowerVA",    "Firmware",
    "SerialNumber", "PluginLibrary", "FamilyCode",  "Location",      "PasswordChallenge",
};
inline constexpr std::string_view kMainData[] = {
    "PowerState", "Fault", "Load", "InternalTemperature", "SecondsLeft", "BatteryCharge", "CalibrationState",
};
inline constexpr std::string_view kOutputData[] = {
    "Voltage", "ActivePower",  "ApparentPower", "Current", "PeakCurrent", "Frequency",
    "Bypass",  "ForcedBypass", "DipSpeed",      "OffLine", "LoadWaiting", "LoadWaitingThreshold",
};
inline constexpr std::string_view kInputData[] = {
    "Voltage",         "ActivePower",  "ApparentPower",       "Current", "PeakCurrent",
    "StabiliserLevel", "NeutralSense", "NeutralSenseRunning", "Pll",     "PllExtendedLockRange",
};
inline constexpr std::string_view kBatteryData[] = {
    "BatteryVoltage",  "ReserveThreshold", "ExhaustThreshold",    "ThresholdsMode",
    "AutoBatteryTest", "MaxTimeOnBattery", "MaxTimeAfterReserve", "Autorestart",
};
inline constexpr std::string_view kHistoryData[] = {
    "OperatingTime", "InverterTime", "Interventions", "FullDischarges", "BypassInterventions", "Overheatings",
};
inline constexpr std::string_view kHardwareData[] = {
    "FaultyModules",   "FaultyModuleId",  "AdInputVoltage", "AdInputCurrent",
    "AdOutputVoltage", "AdOutputCurrent", "BusPositive",    "BusNegative",
};
inline constexpr std::string_view kCount[] = {"Count"};
inline constexpr std::string_view kBuzzer[] = {"Buzzer"};
inline constexpr std::string_view kClock[] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Weekday"};
inline constexpr std::string_view kCalendar[] = {"Enabled", "StepCount"};
inline constexpr std::string_view kFrequencyAutoselect[] = {"FrequencyAutoselect"};
inline constexpr std::string_view kModularMainData[] = {
    "PowerState",          "Fault",       "LoadR",       "LoadS",         "LoadT",
    "InternalTemperature", "SecondsLeft", "ReserveTime", "BatteryCharge",
};
inline constexpr std::string_view kModularOutputData[] = {
    "VoltageR",       "VoltageS",       "VoltageT",       "ActivePowerR", "ActivePowerS", "ActivePowerT",
    "ApparentPowerR", "ApparentPowerS", "ApparentPowerT", "CurrentR",     "CurrentS",     "CurrentT",
    "PeakCurrentR",   "PeakCurrentS",   "PeakCurrentT",   "FrequencyR",   "FrequencyS",   "FrequencyT",
    "Bypass",         "DipSpeed",       "StartOnBypass",  "ForcedBypass", "OffLine",      "EpsMode",
};
inline constexpr std::string_view kModularInputData[] = {
    "VoltageR",         "VoltageS",
    "VoltageT",         "ActivePowerR",
    "ActivePowerS",     "ActivePowerT",
    "ApparentPowerR",   "ApparentPowerS",
    "ApparentPowerT",   "CurrentR",
    "CurrentS",         "CurrentT",
    "PeakCurrentR",     "PeakCurrentS",
    "PeakCurrentT",     "FrequencyR",
    "FrequencyS",       "FrequencyT",
    "PllEnabled",       "PllExtendedRange",
    "NominalFrequency", "FrequencyAutoselect",
};
inline constexpr std::string_view kModularBatteryData[] = {
    "BatteryVoltage", "ReserveTime",          "BatteryBoxes",        "BoxCapacity", "BatteryCurrent",
    "ChargerStatus",  "ChargerEnabledUpsOff", "MinChargeForRestart", "Autorestart", "StartupOnBattery",
};
inline constexpr std::string_view kModularHistoryData[] = {
    "OperatingTime", "InverterTime",        "Interventions",      "FullDischarges",       "BypassInterventions",
    "ChargerTime",   "BatteryCalibrations", "BatteryFullCharges", "BatteryEqualizations",
};
inline constexpr std::string_view kModularHardwareData[] = {
    "InputConfiguration", "OutputConfiguration", "ModulesL1",         "ModulesL2",
    "ModulesL3",          "OutputStateR",        "OutputStateS",      "OutputStateT",
    "RelayMainsBattery",  "RelayBatteryReserve", "RelayGeneralAlarm", "RelayOverload",
};
inline constexpr std::string_view kModularEventList[] = {"Selector", "Count"};
inline constexpr std::string_view kModuleInfo[] = {
    "ModuleNumber",   "Status",   "InstalledPhase",  "ActivePower",  "ApparentPower",
    "ChargerCurrent", "Firmware", "HardwareVersion", "SerialNumber",
};
inline constexpr std::string_view kModuleMainData[] = {
    "ModuleNumber", "Status", "WorkMode", "BatteryCharger", "Inverter", "Booster", "Overload", "Overheat",
};
inline constexpr std::string_view kModuleInputData[] = {
    "ModuleNumber", "Status", "BypassVoltage", "Voltage", "ActivePower", "ApparentPower", "Current", "PeakCurrent",
};
inline constexpr std::string_view kModuleOutputData[] = {
    "ModuleNumber", "Status", "Voltage", "ActivePower", "ApparentPower", "Current", "PeakCurrent",
};
inline constexpr std::string_view kModuleHistoryData[] = {
    "ModuleNumber",
    "Status",
    "TotalOperatingTime",
    "BoosterOperatingTime",
    "BoosterInterventions",
    "BypassInterventions",
    "ChargerOperatingTime",
    "Overheatings",
    "Overloads",
    "HvBusRunaway",
    "OutputDcLevel",
};
inline constexpr std::string_view kModuleHardwareData[] = {
    "ModuleNumber", "Status",      "BatteryVoltage",   "ChargerStatus",   "BatteryCurrent",
    "PositiveBus",  "NegativeBus", "InverterHeatSink", "BoosterHeatSink", "FanSpeed",
};
// A file transfer's replies carry the line count, then "index|text" per
// line, then "@"; an upload, a proof and a shutdown their verdict "1" or "0".
inline constexpr std::string_view kValue[] = {"Value"};
inline constexpr std::string_view kInputSetup[] = {
    "StabiliserLevel", "NeutralSense", "NeutralSenseRunning", "Pll", "PllExtendedLockRange",
};
inline constexpr std::string_view kOutputSetup[] = {
    "Voltage", "Frequency", "Bypass", "ForcedBypass", "DipSpeed", "OffLine", "LoadWaiting", "LoadWaitingThreshold",
};
inline constexpr std::string_view kBatterySetup[] = {
    "ReserveThreshold", "ExhaustThreshold",    "ThresholdsMode", "AutoBatteryTest",
    "MaxTimeOnBattery", "MaxTimeAfterReserve", "Autorestart",
};
inline constexpr std::string_view kResult[] = {"Result"};
inline constexpr std::string_view kModularInputSetup[] = {"PllEnabled", "PllExtendedRange", "FrequencyAutoselect"};
inline constexpr std::string_view kModularOutputSetup[] = {
    "NominalVoltage", "NominalFrequency", "Bypass", "DipSpeed", "StartOnBypass", "ForcedBypass", "OffLine", "EpsMode",
};
inline constexpr std::string_view kModularBatterySetup[] = {
    "ReserveTime", "Autorestart", "StartupOnBattery", "ChargerEnabledUpsOff", "MinChargeForRestart",
};
inline constexpr std::string_view kModularEventReset[] = {"Selector", "Result"};
inline constexpr std::string_view kRelayContacts[] = {
    "RelayMainsBattery",
    "RelayBatteryReserve",
    "RelayGeneralAlarm",
    "RelayOverload",
};
inline constexpr std::string_view kOutputStates[] = {"OutputStateR", "OutputStateS", "OutputStateT"};
inline constexpr std::string_view kAutonomyTest[] = {"State", "AutonomyTime"};
inline constexpr std::string_view kModularBatteryTest[] = {"Running", "Result"};

inline constexpr ReplyFields kTable[] = {
    {MsgIdentification, kIdentification},
    {MsgMainData, kMainData},
    {MsgOutputData, kOutputData},
    {MsgInputData, kInputData},
    // The voltage samples, then the current samples.
    {MsgOutputWaveform, {}, "Sample"},
    {MsgInputWaveform, {}, "Sample"},
    {MsgBatteryData, kBatteryData},
    {MsgHistoryData, kHistoryData},
    {MsgHardwareData, kHardwareData},
    // "day/month/year,hour:minute,code" per event.
    {MsgEventList, kCount, "Event"},
    {MsgBuzzerState, kBuzzer},
    {MsgClock, kClock},
    // "item,month,day,weekday,hour,minute,action" per step.
    {MsgCalendar, kCalendar, "Step"},
    {MsgFrequencyAutoselect, kFrequencyAutoselect},
    // The module numbers joined by ",", absent when there are none.
    {MsgModuleList, kCount, "Modules"},
    {MsgModularMainData, kModularMainData},
    {MsgModularOutputData, kModularOutputData},
    {MsgModularInputData, kModularInputData},
    {MsgModularBatteryData, kModularBatteryData},
    {MsgModularHistoryData, kModularHistoryData},
    // "code,text" per entry.
    {MsgAlarmTextTable, kCount, "Entry"},
    {MsgActiveAlarms, kCount, "Entry"},
    {MsgModularHardwareData, kModularHardwareData},
    // "date,time,code" per event.
    {MsgModularEventList, kModularEventList, "Event"},
    {MsgEventTextTable, kCount, "Entry"},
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
    {MsgResetBatteryHistory, kResult},
    {MsgResetEventList, kResult},
    {MsgWriteFrequencyAutoselect, kFrequencyAutoselect},
    {MsgWriteClock, kClock},
    {MsgWriteCalendar, kCalendar, "Step"},
    {MsgServerShutdown, kValue},
    {MsgWriteModularInputSetup, kModularInputSetup},
    {MsgWriteModularOutputSetup, kModularOutputSetup},
    {MsgWriteModularBatterySetup, kModularBatterySetup},
    {MsgResetModularEventList, kModularEventReset},
    {MsgWriteRelayContacts, kRelayContacts},
    {MsgWriteOutputStates, kOutputStates},
    {MsgBatteryTest, kResult},
    {MsgAutonomyTest, kAutonomyTest},
    {MsgModularBatteryTest, kModularBatteryTest},
    {MsgCommLost, {}},
    {MsgCommRestored, {}},
    {MsgUnknownRequest, {}},
};

}  // namespace detail

// The index of the field called name in the reply of code, or of its items
// when name is the row's Items; nothing when the row has no such name.
constexpr std::optional<size_t> FindReplyFieldIndex(int32_t code, std::string_view name) {
    for (const ReplyFields& row : detail::kTable) {
        if (row.Code != code) continue;
        for (size_t i = 0; i < row.Fields.size(); ++i) {
            if (row.Fields[i] == name) return i;
        }
        if (row.HasItems() && row.Items == name) return row.Fields.size();
        return std::nullopt;
    }
    return std::nullopt;
}

// FindReplyFieldIndex for a place named in code: a name the reply of code
// does not have stops the compilation.
consteval size_t ReplyFieldIndex(int32_t code, std::string_view name) {
    const std::optional<size_t> index = FindReplyFieldIndex(code, name);
    if (!index) throw "the reply has no field of this name";
    return *index;
}

// The same place counted in the items of a split line whose item 0 is the
// code ("<" and ">" left out), as the clients read a reply.
consteval size_t ReplyItemIndex(int32_t code, std::string_view name) {
    return ReplyFieldIndex(code, name) + 1;
}

// The whole table, in code order: every reply a server sends.
std::span<const ReplyFields> ReplyFieldTable();
// The row of code; nullptr for a code the server never replies with.
const ReplyFields* FindReplyFields(int32_t code);

// The places of the table that attached does not claim, in table order: a
// side that must handle every field checks that the list is empty.
std::vector<ReplyFieldPlace> UnattachedReplyFields(const std::function<bool(const ReplyFieldPlace&)>& attached);

}  // namespace ondalink::protocol

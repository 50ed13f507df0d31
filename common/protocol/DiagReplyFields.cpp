#include "common/protocol/DiagReplyFields.h"

#include <algorithm>

#include "common/protocol/DiagCodes.h"

namespace ondalink::protocol {

namespace {

constexpr std::string_view kIdentification[] = {
    "ModelName",    "FamilyName",    "ModuleCount", "NominalPowerW", "NominalPowerVA",    "Firmware",
    "SerialNumber", "PluginLibrary", "FamilyCode",  "Location",      "PasswordChallenge",
};
constexpr std::string_view kMainData[] = {
    "PowerState", "Fault", "Load", "InternalTemperature", "SecondsLeft", "BatteryCharge", "CalibrationState",
};
constexpr std::string_view kOutputData[] = {
    "Voltage", "ActivePower",  "ApparentPower", "Current", "PeakCurrent", "Frequency",
    "Bypass",  "ForcedBypass", "DipSpeed",      "OffLine", "LoadWaiting", "LoadWaitingThreshold",
};
constexpr std::string_view kInputData[] = {
    "Voltage",         "ActivePower",  "ApparentPower",       "Current", "PeakCurrent",
    "StabiliserLevel", "NeutralSense", "NeutralSenseRunning", "Pll",     "PllExtendedLockRange",
};
constexpr std::string_view kBatteryData[] = {
    "BatteryVoltage",  "ReserveThreshold", "ExhaustThreshold",    "ThresholdsMode",
    "AutoBatteryTest", "MaxTimeOnBattery", "MaxTimeAfterReserve", "Autorestart",
};
constexpr std::string_view kHistoryData[] = {
    "OperatingTime", "InverterTime", "Interventions", "FullDischarges", "BypassInterventions", "Overheatings",
};
constexpr std::string_view kHardwareData[] = {
    "FaultyModules",   "FaultyModuleId",  "AdInputVoltage", "AdInputCurrent",
    "AdOutputVoltage", "AdOutputCurrent", "BusPositive",    "BusNegative",
};
constexpr std::string_view kCount[] = {"Count"};
constexpr std::string_view kBuzzer[] = {"Buzzer"};
constexpr std::string_view kClock[] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Weekday"};
constexpr std::string_view kCalendar[] = {"Enabled", "StepCount"};
constexpr std::string_view kFrequencyAutoselect[] = {"FrequencyAutoselect"};
constexpr std::string_view kModularMainData[] = {
    "PowerState",          "Fault",       "LoadR",       "LoadS",         "LoadT",
    "InternalTemperature", "SecondsLeft", "ReserveTime", "BatteryCharge",
};
constexpr std::string_view kModularOutputData[] = {
    "VoltageR",       "VoltageS",       "VoltageT",       "ActivePowerR", "ActivePowerS", "ActivePowerT",
    "ApparentPowerR", "ApparentPowerS", "ApparentPowerT", "CurrentR",     "CurrentS",     "CurrentT",
    "PeakCurrentR",   "PeakCurrentS",   "PeakCurrentT",   "FrequencyR",   "FrequencyS",   "FrequencyT",
    "Bypass",         "DipSpeed",       "StartOnBypass",  "ForcedBypass", "OffLine",      "EpsMode",
};
constexpr std::string_view kModularInputData[] = {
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
constexpr std::string_view kModularBatteryData[] = {
    "BatteryVoltage", "ReserveTime",          "BatteryBoxes",        "BoxCapacity", "BatteryCurrent",
    "ChargerStatus",  "ChargerEnabledUpsOff", "MinChargeForRestart", "Autorestart", "StartupOnBattery",
};
constexpr std::string_view kModularHistoryData[] = {
    "OperatingTime", "InverterTime",        "Interventions",      "FullDischarges",       "BypassInterventions",
    "ChargerTime",   "BatteryCalibrations", "BatteryFullCharges", "BatteryEqualizations",
};
constexpr std::string_view kModularHardwareData[] = {
    "InputConfiguration", "OutputConfiguration", "ModulesL1",         "ModulesL2",
    "ModulesL3",          "OutputStateR",        "OutputStateS",      "OutputStateT",
    "RelayMainsBattery",  "RelayBatteryReserve", "RelayGeneralAlarm", "RelayOverload",
};
constexpr std::string_view kModularEventList[] = {"Selector", "Count"};
constexpr std::string_view kModuleInfo[] = {
    "ModuleNumber",   "Status",   "InstalledPhase",  "ActivePower",  "ApparentPower",
    "ChargerCurrent", "Firmware", "HardwareVersion", "SerialNumber",
};
constexpr std::string_view kModuleMainData[] = {
    "ModuleNumber", "Status", "WorkMode", "BatteryCharger", "Inverter", "Booster", "Overload", "Overheat",
};
constexpr std::string_view kModuleInputData[] = {
    "ModuleNumber", "Status", "BypassVoltage", "Voltage", "ActivePower", "ApparentPower", "Current", "PeakCurrent",
};
constexpr std::string_view kModuleOutputData[] = {
    "ModuleNumber", "Status", "Voltage", "ActivePower", "ApparentPower", "Current", "PeakCurrent",
};
constexpr std::string_view kModuleHistoryData[] = {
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
constexpr std::string_view kModuleHardwareData[] = {
    "ModuleNumber", "Status",      "BatteryVoltage",   "ChargerStatus",   "BatteryCurrent",
    "PositiveBus",  "NegativeBus", "InverterHeatSink", "BoosterHeatSink", "FanSpeed",
};
// A file transfer's replies carry the line count, then "index|text" per
// line, then "@"; an upload, a proof and a shutdown their verdict "1" or "0".
constexpr std::string_view kValue[] = {"Value"};
constexpr std::string_view kInputSetup[] = {
    "StabiliserLevel", "NeutralSense", "NeutralSenseRunning", "Pll", "PllExtendedLockRange",
};
constexpr std::string_view kOutputSetup[] = {
    "Voltage", "Frequency", "Bypass", "ForcedBypass", "DipSpeed", "OffLine", "LoadWaiting", "LoadWaitingThreshold",
};
constexpr std::string_view kBatterySetup[] = {
    "ReserveThreshold", "ExhaustThreshold",    "ThresholdsMode", "AutoBatteryTest",
    "MaxTimeOnBattery", "MaxTimeAfterReserve", "Autorestart",
};
constexpr std::string_view kResult[] = {"Result"};
constexpr std::string_view kModularInputSetup[] = {"PllEnabled", "PllExtendedRange", "FrequencyAutoselect"};
constexpr std::string_view kModularOutputSetup[] = {
    "NominalVoltage", "NominalFrequency", "Bypass", "DipSpeed", "StartOnBypass", "ForcedBypass", "OffLine", "EpsMode",
};
constexpr std::string_view kModularBatterySetup[] = {
    "ReserveTime", "Autorestart", "StartupOnBattery", "ChargerEnabledUpsOff", "MinChargeForRestart",
};
constexpr std::string_view kModularEventReset[] = {"Selector", "Result"};
constexpr std::string_view kRelayContacts[] = {
    "RelayMainsBattery",
    "RelayBatteryReserve",
    "RelayGeneralAlarm",
    "RelayOverload",
};
constexpr std::string_view kOutputStates[] = {"OutputStateR", "OutputStateS", "OutputStateT"};
constexpr std::string_view kAutonomyTest[] = {"State", "AutonomyTime"};
constexpr std::string_view kModularBatteryTest[] = {"Running", "Result"};

constexpr ReplyFields kTable[] = {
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

}  // namespace

std::span<const ReplyFields> ReplyFieldTable() {
    return kTable;
}

const ReplyFields* FindReplyFields(int32_t code) {
    // The table is in code order.
    auto it = std::lower_bound(std::begin(kTable), std::end(kTable), code,
                               [](const ReplyFields& row, int32_t c) { return row.Code < c; });
    return it != std::end(kTable) && it->Code == code ? &*it : nullptr;
}

std::vector<ReplyFieldPlace> UnattachedReplyFields(const std::function<bool(const ReplyFieldPlace&)>& attached) {
    std::vector<ReplyFieldPlace> missing;
    for (const ReplyFields& row : kTable) {
        const size_t places = row.Fields.size() + (row.HasItems() ? 1 : 0);
        for (size_t i = 0; i < places; ++i) {
            const ReplyFieldPlace place{row.Code, i};
            if (!attached(place)) missing.push_back(place);
        }
    }
    return missing;
}

}  // namespace ondalink::protocol

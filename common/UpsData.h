#pragma once

// The UPS data record: everything the UPS server knows about the attached
// UPS. The protocol drivers write it while they decode replies, the model
// load initialises it, and the status evaluation, autonomy estimate, data log
// and diagnostic replies read it; it is the single source of every reply
// field a diagnostic client sees.
//
// Representation:
// - Most values are texts holding a decimal number exactly as the driver
//   produced it (already scaled), or a marker: "&" (kFieldNotAvailable) = not
//   reported, "@" (kFieldNotApplicable) = not applicable or over range.
// - OneCharText fields hold a single character ("0".."9", "&", "@"): states,
//   flags and selectors. They are std::string so that they compare and copy
//   like the other texts; empty until first set.
// - The phase loads are floats in percent with -1 meaning "&" and -2 "@".
// - Lists are std::vector, owned by the record; a table is emptied with
//   EmptyTable (count "0", no entries).
//
// The server core owns the one instance and reaches it only under the server
// lock; this header holds no instance.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/GlobalUtils.h"

namespace ondalink {

// A one-character text field (see above).
using OneCharText = std::string;

// The values of the state characters (plain arrays: they compare with and
// assign to the std::string fields without a conversion).
// PowerState:
inline constexpr char kPowerOnMains[] = "0";
inline constexpr char kPowerOnBattery[] = "1";
inline constexpr char kPowerLowBattery[] = "2";  // on battery, at its reserve
inline constexpr char kPowerBypass[] = "3";
inline constexpr char kPowerMaintenanceBypass[] = "4";
inline constexpr char kPowerUpsOff[] = "5";       // modular
inline constexpr char kPowerTestRunning[] = "6";  // modular
// Fault:
inline constexpr char kFaultNone[] = "0";
inline constexpr char kFaultOverload[] = "1";
inline constexpr char kFaultOverheat[] = "2";
inline constexpr char kFaultHardware[] = "3";
inline constexpr char kFaultCharger[] = "4";
inline constexpr char kFaultBattery[] = "5";
// CalibrationState (the autonomy measured by an autonomy test):
inline constexpr char kCalibrationValid[] = "0";
inline constexpr char kCalibrationRunning[] = "1";      // from the test's start until mains return
inline constexpr char kCalibrationNotValid[] = "@";     // none, or not at this load
inline constexpr char kCalibrationUnsupported[] = "&";  // the model has none
// AutonomyTestState, and the state reply 401 carries:
inline constexpr char kAutonomyTestIdle[] = "0";  // also: a start was refused
inline constexpr char kAutonomyTestStarted[] = "1";
inline constexpr char kAutonomyTestAlreadyRunning[] = "2";  // a start asked while one ran
inline constexpr char kAutonomyTestStopped[] = "3";         // stopped by a client, result stored
inline constexpr char kAutonomyTestEnded[] = "4";           // ended by the server at the reserve
// BatteryTestRunning (modular):
inline constexpr char kBatteryTestRunning[] = "1";
inline constexpr char kBatteryTestNotRunning[] = "0";

// Phase load values that stand for the markers.
inline constexpr float kLoadNotAvailable = -1.0f;   // sent as "&"
inline constexpr float kLoadNotApplicable = -2.0f;  // sent as "@"

// Longest texts of the two short fields; writers cut longer values.
inline constexpr std::size_t kSerialNumberMaxLength = 12;
inline constexpr std::size_t kCalendarWeekdayMaxLength = 3;

// Identification.
struct TUpsInfoData {
    std::string ModelName;         // "%s %d kVA" once the Pantor driver knows the power
    std::string FamilyName;        // model database field 1
    std::string ModuleCount;       // power modules the UPS reports
    std::string ModelModuleCount;  // model database field 12, "-1" = not modular
    std::string NominalPowerW;
    std::string NominalPowerVA;
    uint8_t BatteryVoltageFactor = 0;  // Pantor battery voltage multiplier; 254 = not reported
    std::string Firmware;
    std::string SerialNumber;   // at most kSerialNumberMaxLength characters
    std::string PluginLibrary;  // model database field 2
    OneCharText FamilyCode;     // "1"/"2" single UPS, "3".."6" modular
    StringList ModuleList;      // numbers of the power modules present
};

// Status.
struct TUpsMainData {
    OneCharText PowerState;
    OneCharText PrevPowerState;  // at the previous status evaluation
    OneCharText Fault;
    OneCharText PrevFault;
    float LoadR = 0.0f;  // percent; the single phase of a single UPS
    float LoadS = 0.0f;
    float LoadT = 0.0f;
    std::string InternalTemperature;
    int32_t SecondsLeftAtBattery = 0;  // SecondsLeft when the UPS went to battery
    int32_t SecondsLeft = 0;           // remaining autonomy
    std::string ReserveTime;           // seconds (maker's driver) or minutes (Pantor)
    uint8_t UpsOwnAutonomy = 0;        // 1 when the UPS reports its own autonomy
    OneCharText CalibrationState;      // "0" valid, "@" not valid, "&" not supported
};

// One output phase.
struct TUpsOutputPhase {
    OneCharText OutputState;  // modular
    std::string Voltage;
    std::string NominalActivePower;    // Pantor load computation only
    std::string NominalApparentPower;  // Pantor load computation only
    std::string ActivePower;
    std::string ApparentPower;
    std::string Current;
    std::string PeakCurrent;
    std::string Frequency;  // a code for a single UPS
};

// Output measures and output settings.
struct TUpsOutputData {
    OneCharText OutputConfiguration;  // modular
    std::string NominalVoltage;       // modular
    TUpsOutputPhase PhaseR;           // the only phase of a single UPS
    TUpsOutputPhase PhaseS;
    TUpsOutputPhase PhaseT;
    OneCharText Bypass;
    OneCharText ForcedBypass;
    OneCharText DipSpeed;       // "1".."3"
    OneCharText StartOnBypass;  // modular
    OneCharText OffLine;
    OneCharText EpsMode;  // modular
    OneCharText LoadWaiting;
    std::string LoadWaitingThreshold;
};

// One input phase.
struct TUpsInputPhase {
    std::string Voltage;
    std::string ActivePower;
    std::string ApparentPower;
    std::string Current;
    std::string PeakCurrent;
    std::string Frequency;
};

// Input measures and input settings.
struct TUpsInputData {
    OneCharText InputConfiguration;  // modular
    TUpsInputPhase PhaseR;
    TUpsInputPhase PhaseS;
    TUpsInputPhase PhaseT;
    OneCharText PllEnabled;                  // modular
    OneCharText PllExtendedRange;            // modular
    OneCharText NominalFrequency;            // modular
    OneCharText ModularFrequencyAutoselect;  // modular
    OneCharText StabiliserLevel;             // "1".."3"
    OneCharText NeutralSense;
    OneCharText NeutralSenseRunning;
    OneCharText Pll;
    OneCharText PllExtendedLockRange;
    OneCharText FrequencyAutoselect;  // single UPS
};

// One period of a waveform.
inline constexpr std::size_t kWaveformSamples = 32;
struct TUpsSamplesData {
    std::array<std::string, kWaveformSamples> Voltage;
    std::array<std::string, kWaveformSamples> Current;
};

struct TUpsSamplesInOut {
    TUpsSamplesData InputSamples;
    TUpsSamplesData OutputSamples;
};

// Battery measures and settings.
struct TUpsBatteryData {
    std::string BatteryVoltage;
    std::string BatteryCurrent;  // modular
    std::string ReserveThreshold;
    std::string ExhaustThreshold;
    OneCharText ThresholdsMode;
    OneCharText AutoBatteryTest;
    std::string MaxTimeOnBattery;
    std::string MaxTimeAfterReserve;
    OneCharText Autorestart;
    OneCharText HistoryResetResult;
    OneCharText ChargerEnabledUpsOff;  // modular
    std::string MinChargeForRestart;   // modular, percent
    OneCharText StartupOnBattery;      // modular
    std::string BatteryBoxes;          // modular
    std::string BoxCapacity;           // modular, Ah
    OneCharText ChargerStatus;         // modular
};

// Operating counters.
struct TUpsHistoryData {
    std::string OperatingTime;
    std::string InverterTime;
    std::string Interventions;
    std::string FullDischarges;
    std::string BypassInterventions;
    std::string Overheatings;
    std::string ChargerTime;
    std::string BatteryCalibrations;
    std::string BatteryFullCharges;
    std::string BatteryEqualizations;
};

struct TUpsAdData {
    std::string Voltage;
    std::string Current;
};

struct TUpsAdInOutData {
    TUpsAdData Input;
    TUpsAdData Output;
};

struct TUpsBusData {
    std::string Positive;
    std::string Negative;
};

// Hardware diagnostics, buzzer and relay contacts.
struct TUpsHardwareData {
    std::string FaultyModules;
    std::string ModulesL1;  // modular: installed modules per output phase
    std::string ModulesL2;
    std::string ModulesL3;
    std::string FaultyModuleId;
    TUpsAdInOutData AdValues;
    TUpsBusData Bus;
    OneCharText Buzzer;
    OneCharText RelayMainsBattery;  // modular: "0" normally closed, "1" normally open
    OneCharText RelayBatteryReserve;
    OneCharText RelayGeneralAlarm;
    OneCharText RelayOverload;
};

// One entry of a single UPS's event list.
struct TUpsEventRecord {
    std::string Date1;  // the three date parts in the order the UPS sends them
    std::string Date2;
    std::string Date3;
    std::string Hour;
    std::string Minute;
    std::string Code;    // 1..39, see EventCodeTexts
    std::string Number;  // the UPS's own number of the entry
};

struct TUpsEventListData {
    std::string Count;
    int32_t ReadIndex = 0;  // where the maker's driver is while it reads the list
    std::vector<TUpsEventRecord> List;
    OneCharText ResetResult;
};

struct TUpsTestData {
    std::string BatteryTestRunning;
    std::string BatteryTestResult;
    OneCharText AutonomyTestState;
};

// The UPS clock, in the order of the clock write.
struct TUpsClockData {
    std::string Year;
    std::string Month;
    std::string Day;
    std::string Hour;
    std::string Minute;
    std::string Second;
    std::string Weekday;
};

struct TUpsCalendarStepData {
    std::string Item;
    std::string Month;
    std::string Day;
    std::string Weekday;  // at most kCalendarWeekdayMaxLength characters
    std::string Hour;
    std::string Minute;
    std::string Action;
};

// The UPS on/off programming.
struct TUpsCalendarData {
    uint8_t StepCount = 0;
    OneCharText Enabled;
    std::vector<TUpsCalendarStepData> Steps;
};

struct TUpsAlarmsEventsTableData {
    std::string Code;  // in ActiveAlarmList: the module number
    std::string Text;  // in ActiveAlarmList: the alarm code
};

// Modular: a code-to-text table or the active alarms.
struct TPantorAlarmsEventsTableData {
    std::string Count;
    std::vector<TUpsAlarmsEventsTableData> Entries;
};

struct TPantorEventRecord {
    std::string Date;
    std::string Time;
    std::string Code;
};

// Modular: one event list.
struct TPantorEventsList {
    std::string Count;
    OneCharText Selector;  // the list asked for, "0".."3"
    std::vector<TPantorEventRecord> List;
};

// One power module. Each part starts with the module number and the module
// status, which is a plain character.
struct TPowerModuleInfoData {
    std::string ModuleNumber;
    char Status = '\0';
    OneCharText InstalledPhase;
    std::string ActivePower;
    std::string ApparentPower;
    std::string ChargerCurrent;
    std::string Firmware;
    std::string HardwareVersion;
    std::string SerialNumber;
};

struct TPowerModuleMainData {
    std::string ModuleNumber;
    char Status = '\0';
    OneCharText WorkMode;
    OneCharText ChargerStatus;
    OneCharText BatteryCharger;
    OneCharText Inverter;
    OneCharText Booster;
    OneCharText Overheat;
    OneCharText Overload;
};

struct TPowerModuleInputData {
    std::string ModuleNumber;
    char Status = '\0';
    std::string BypassVoltage;
    std::string Voltage;
    std::string ActivePower;
    std::string ApparentPower;
    std::string Current;
    std::string PeakCurrent;
};

struct TPowerModuleOutputData {
    std::string ModuleNumber;
    char Status = '\0';
    std::string Voltage;
    std::string ActivePower;
    std::string ApparentPower;
    std::string Current;
    std::string PeakCurrent;
};

struct TPowerModuleBatteryData {
    std::string ModuleNumber;
    char Status = '\0';
    std::string BatteryVoltage;
    std::string BatteryCurrent;
};

struct TPowerModuleHistoryData {
    std::string ModuleNumber;
    char Status = '\0';
    std::string TotalOperatingTime;
    std::string BoosterOperatingTime;
    std::string BoosterInterventions;
    std::string BypassInterventions;
    std::string ChargerOperatingTime;
    std::string Overheatings;
    std::string Overloads;
    std::string HvBusRunaway;
    std::string OutputDcLevel;
};

struct TPowerModuleHardwareData {
    std::string ModuleNumber;
    char Status = '\0';
    std::string PositiveBus;
    std::string NegativeBus;
    std::string InverterHeatSink;
    std::string BoosterHeatSink;
    std::string FanSpeed;
};

// The power module last asked for.
struct TPowerModuleData {
    TPowerModuleInfoData Info;
    TPowerModuleMainData MainData;
    TPowerModuleInputData InputData;
    TPowerModuleOutputData OutputData;
    TPowerModuleBatteryData BatteryData;
    TPowerModuleHistoryData HistoryData;
    TPowerModuleHardwareData HardwareData;
};

// The whole record. Value-initialised it is the record at program start:
// texts empty, numbers 0, lists empty.
struct TUpsData {
    TUpsInfoData Info;
    TUpsMainData MainData;
    TUpsOutputData Output;
    TUpsInputData Input;
    TUpsSamplesInOut Samples;
    TUpsBatteryData Battery;
    TUpsHistoryData History;
    TUpsHardwareData Hardware;
    TUpsEventListData Events;
    TUpsTestData Test;
    TUpsClockData Clock;
    TUpsCalendarData Calendar;
    TPantorAlarmsEventsTableData AlarmTextTable;
    TPantorAlarmsEventsTableData ActiveAlarmList;
    TPantorEventsList ModularEventList;
    TPantorAlarmsEventsTableData EventTextTable;
    OneCharText EventResetSelector;  // echoed by the modular event-list reset
    OneCharText EventResetResult;    // "1" when the UPS accepted that reset
    TPowerModuleData Module;
};

// Empties a table: its count text becomes "0" and it holds no entries.
void EmptyTable(TPantorAlarmsEventsTableData& table);
void EmptyTable(TPantorEventsList& table);
void EmptyTable(TUpsEventListData& table);

}  // namespace ondalink

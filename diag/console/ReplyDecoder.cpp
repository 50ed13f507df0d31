/*
 * Turns one reply line of the UPS protocol into display texts in a TUpsData record. DecodeReply
 * cuts the line at its bars and hands the code and fields to DecodeByCode, which looks for the
 * code in the fixed layouts, then in the module layouts, then in a switch of hand-written
 * decoders. Layout replies are plain tables of field, formatter and target text. Nothing is
 * remembered here between replies: what must last, such as the alarm and event text tables, lives
 * in the caller's record. Separate place tables record which protocol fields are accounted for.
 */
#include "diag/console/ReplyDecoder.h"

#include <fmt/format.h>

#include <map>
#include <vector>

#include "common/Constants.h"
#include "common/GlobalUtils.h"
#include "common/protocol/DiagCodes.h"
#include "diag/console/ValueFormat.h"

namespace ondalink::console {

using namespace protocol;  // NOLINT: the codes are the protocol's vocabulary

namespace {

// ---- Field rules: which field goes where, written how ------------------

using Formatter = std::string (*)(std::string_view field);
using TextField = std::string& (*)(TUpsData& values);

// One step of a layout: ApplyRules formats the field and stores the result in the text that target
// returns. Formatter and target are plain function pointers, so neither can capture anything; the
// AT lambdas convert to one because they have no captures.
struct FieldRule {
    // The code sits at items[0], so field n is items[n] with no offset. The place tables further
    // down count the same fields from 0.
    std::size_t field;  // from 1 after the code
    Formatter format;
    // Returns a reference into the record it is given, which lets one constant table serve
    // whatever record the caller passes.
    TextField target;
};

// The target of a rule: one text of the record.
#define AT(path) [](TUpsData& d) -> std::string& { return d.path; }

// A Formatter receives the field and nothing else, so these wrappers fix the unit, flag or map
// that the ValueFormat helpers take as further arguments.
std::string Plain(std::string_view f) {
    return ValueText(f);
}
std::string Volts(std::string_view f) {
    return ValueText(f, "V");
}
std::string Watts(std::string_view f) {
    return ValueText(f, "W");
}
std::string VoltAmperes(std::string_view f) {
    return ValueText(f, "VA");
}
std::string Celsius(std::string_view f) {
    return ValueText(f, kDegreeCelsius);
}
std::string Percent(std::string_view f) {
    return ValueText(f, "%");
}
// The scale belongs to the reply, not to the text it fills: battery.batteryVoltage arrives in
// tenths in MsgBatteryData and in hundredths in MsgModularBatteryData. Choosing the wrong wrapper
// shifts the decimal point without any error.
std::string TenthsVolts(std::string_view f) {
    return TenthsText(f, "V");
}
std::string TenthsAmperes(std::string_view f) {
    return TenthsText(f, "A");
}
std::string TenthsAmpereHours(std::string_view f) {
    return TenthsText(f, "Ah");
}
std::string TenthsPercent(std::string_view f) {
    return TenthsText(f, "%");
}
std::string HundredthsVolts(std::string_view f) {
    return HundredthsText(f, "V");
}
std::string HundredthsAmperes(std::string_view f) {
    return HundredthsText(f, "A");
}
std::string HundredthsHertz(std::string_view f) {
    return HundredthsText(f, "Hz");
}
std::string Seconds(std::string_view f) {
    return DurationFieldText(f, false);
}
// The flag marks the field as minutes instead of seconds. Every rule that fills
// main.autonomyReserveTime uses this wrapper.
std::string Minutes(std::string_view f) {
    return DurationFieldText(f, true);
}
// Goes through DurationText, as the autonomy test messages do, while Seconds goes through
// DurationFieldText. MsgMainData uses this one for main.autonomyTime, and MsgModularMainData uses
// Seconds for the same text.
std::string PlainSeconds(std::string_view f) {
    return DurationText(f, false);
}
// The field holds the size of the voltage without a sign, so the minus is put in front here: 380
// becomes "-" followed by the volts text of 380. A placeholder is not a real value and gets no
// minus.
std::string NegativeVolts(std::string_view f) {
    return IsRealValue(f) ? fmt::format("-{}", ValueText(f, "V")) : ValueText(f, "V");
}
std::string InputPhases(std::string_view f) {
    return PhaseConfigText(f, true);
}
std::string OutputPhases(std::string_view f) {
    return PhaseConfigText(f, false);
}

std::string UpsState(std::string_view f) {
    return MappedText(
        f, {{"0", "Mains"}, {"1", "Battery"}, {"2", "Low Battery"}, {"3", "Bypass"}, {"4", "Maintenance Bypass"}},
        false);
}
// Knows the five codes of UpsState with the same texts, plus 5 and 6. Both formatters fill
// main.upsState, so a change to a shared text has to be made in both maps.
std::string ModularUpsState(std::string_view f) {
    return MappedText(f,
                      {{"0", "Mains"},
                       {"1", "Battery"},
                       {"2", "Low Battery"},
                       {"3", "Bypass"},
                       {"4", "Maintenance Bypass"},
                       {"5", "UPS is OFF"},
                       {"6", "A Test is Running"}},
                      false);
}
std::string Anomaly(std::string_view f) {
    return MappedText(f,
                      {{"0", "None"},
                       {"1", "Overload"},
                       {"2", "Overheat"},
                       {"3", "Hardware Fault"},
                       {"4", "Battery Charger"},
                       {"5", "Battery fault"}},
                      false);
}
// Two of the keys are symbols instead of digits, so the field has to be matched as text and cannot
// be parsed as a number first.
std::string CalibrationState(std::string_view f) {
    return MappedText(
        f, {{"&", kNotAvailable}, {"@", "Never executed or must be repeated"}, {"0", "Done"}, {"1", "in progress"}},
        false);
}
// Any real value except "0" counts as running, so a field of "7" reads "Running" too.
// ModuleChargerStatus, in contrast, lists just "0" and "1".
std::string ChargerStatus(std::string_view f) {
    if (!IsRealValue(f)) {
        return ValueText(f);
    }
    return f == "0" ? "Standby" : "Running";
}
// Leaves the last argument of MappedText at its default, as BuzzerResult does; the other maps in
// these wrappers pass false.
std::string InstalledPhase(std::string_view f) {
    return MappedText(f, {{"0", "\"R\" or \"L1\""}, {"1", "\"S\" or \"L2\""}, {"2", "\"T\" or \"L3\""}});
}
// Uses the texts of UpsState for codes 0, 1 and 3; codes 2 and 4 have no entry in this map.
std::string WorkMode(std::string_view f) {
    return MappedText(f, {{"0", "Mains"}, {"1", "Battery"}, {"3", "Bypass"}}, false);
}
std::string OkFailure(std::string_view f) {
    return MappedText(f, {{"0", "Ok"}, {"1", "Failure"}}, false);
}
std::string ModuleChargerStatus(std::string_view f) {
    return MappedText(f, {{"0", "Standby"}, {"1", "Running"}}, false);
}
std::string BuzzerResult(std::string_view f) {
    return MappedText(f, {{"1", "Unmute"}, {"0", "Mute"}});
}
std::string YesNo(std::string_view f) {
    return YesNoText(f);
}
std::string Executed(std::string_view f) {
    return ExecutedText(f);
}
std::string TimeLimit(std::string_view f) {
    return TimeLimitText(f);
}
std::string FrequencySelector(std::string_view f) {
    return FrequencySelectorText(f);
}
std::string StabiliserLevel(std::string_view f) {
    return StabiliserLevelText(f);
}
std::string DipSpeed(std::string_view f) {
    return DipSpeedText(f);
}
std::string ThresholdsMode(std::string_view f) {
    return ThresholdsModeText(f);
}
std::string OnOff(std::string_view f) {
    return OnOffText(f);
}
std::string Contact(std::string_view f) {
    return ContactText(f);
}
std::string MinCharge(std::string_view f) {
    return MinChargeText(f);
}

// One reply whose fields go straight into texts. items counts the code too.
struct ReplyLayout {
    // MsgMainData, for example, has seven fields and therefore 8 items. It must stay above the
    // highest field number in rules, because ApplyRules indexes the items without checking.
    std::size_t items;
    // True accepts longer replies and ignores what follows the known fields; false demands the
    // exact count.
    bool atLeast;
    // Fields may be left out: MsgHardwareData has no rule for field 2, which DecodeFaultyType
    // reads instead.
    std::vector<FieldRule> rules;
};

// Layouts of the replies that need no logic beyond formatting, keyed by message code. A code
// listed here is handled before the module table and the switch in DecodeByCode are looked at, so
// a case added there for the same code would not be reached.
const std::map<int, ReplyLayout>& FixedLayouts() {
    // Built once, on the first call, and shared from then on. A map keeps the first of two entries
    // with the same key, so a second row for a code would be dropped silently. Several replies
    // fill the same text on purpose of the layout: the answer to MsgWriteBatterySetup refreshes
    // the texts that MsgBatteryData fills, with the fields at other positions. A target need not
    // belong to the group its message is named after, as MsgModularBatteryData also fills
    // main.autonomyReserveTime.
    static const std::map<int, ReplyLayout> layouts = {
        {MsgMainData,
         {8,
          false,
          {{1, UpsState, AT(main.upsState)},
           {2, Anomaly, AT(main.anomaly)},
           {3, TenthsPercent, AT(main.load[0])},
           {4, Celsius, AT(main.internalTemperature)},
           {5, PlainSeconds, AT(main.autonomyTime)},
           {6, TenthsPercent, AT(main.batteryCapacity)},
           {7, CalibrationState, AT(main.calibrationState)}}}},
        {MsgModularMainData,
         {10,
          false,
          {{1, ModularUpsState, AT(main.upsState)},
           {2, Anomaly, AT(main.anomaly)},
           {3, TenthsPercent, AT(main.load[0])},
           {4, TenthsPercent, AT(main.load[1])},
           {5, TenthsPercent, AT(main.load[2])},
           {6, Celsius, AT(main.internalTemperature)},
           {7, Seconds, AT(main.autonomyTime)},
           {8, Minutes, AT(main.autonomyReserveTime)},
           {9, TenthsPercent, AT(main.batteryCapacity)}}}},
        {MsgOutputData,
         {13,
          false,
          {{1, Volts, AT(output.phase[0].voltage)},
           {2, Watts, AT(output.phase[0].activePower)},
           {3, VoltAmperes, AT(output.phase[0].apparentPower)},
           {4, TenthsAmperes, AT(output.phase[0].current)},
           {5, TenthsAmperes, AT(output.phase[0].peakCurrent)},
           {6, FrequencySelector, AT(output.phase[0].frequency)},
           {7, YesNo, AT(output.bypassEnabled)},
           {8, YesNo, AT(output.forcedBypass)},
           {9, DipSpeed, AT(output.bypassDipSpeed)},
           {10, YesNo, AT(output.offLineMode)},
           {11, YesNo, AT(output.loadWaitingMode)},
           {12, Watts, AT(output.loadWaitingThreshold)}}}},
        {MsgModularOutputData,
         {25,
          false,
          {{1, Volts, AT(output.phase[0].voltage)},
           {2, Volts, AT(output.phase[1].voltage)},
           {3, Volts, AT(output.phase[2].voltage)},
           {4, Watts, AT(output.phase[0].activePower)},
           {5, Watts, AT(output.phase[1].activePower)},
           {6, Watts, AT(output.phase[2].activePower)},
           {7, VoltAmperes, AT(output.phase[0].apparentPower)},
           {8, VoltAmperes, AT(output.phase[1].apparentPower)},
           {9, VoltAmperes, AT(output.phase[2].apparentPower)},
           {10, TenthsAmperes, AT(output.phase[0].current)},
           {11, TenthsAmperes, AT(output.phase[1].current)},
           {12, TenthsAmperes, AT(output.phase[2].current)},
           {13, TenthsAmperes, AT(output.phase[0].peakCurrent)},
           {14, TenthsAmperes, AT(output.phase[1].peakCurrent)},
           {15, TenthsAmperes, AT(output.phase[2].peakCurrent)},
           {16, HundredthsHertz, AT(output.phase[0].frequency)},
           {17, HundredthsHertz, AT(output.phase[1].frequency)},
           {18, HundredthsHertz, AT(output.phase[2].frequency)},
           {19, YesNo, AT(output.bypassEnabled)},
           {20, DipSpeed, AT(output.bypassDipSpeed)},
           {21, YesNo, AT(output.turnOnLoadWithBypass)},
           {22, YesNo, AT(output.forcedBypass)},
           {23, YesNo, AT(output.offLineMode)},
           {24, YesNo, AT(output.epsMode)}}}},
        {MsgInputData,
         {11,
          false,
          {{1, Volts, AT(input.phase[0].voltage)},
           {2, Watts, AT(input.phase[0].activePower)},
           {3, VoltAmperes, AT(input.phase[0].apparentPower)},
           {4, TenthsAmperes, AT(input.phase[0].current)},
           {5, TenthsAmperes, AT(input.phase[0].peakCurrent)},
           {6, StabiliserLevel, AT(input.stabiliserLevel)},
           {7, YesNo, AT(input.neutralSense)},
           {8, YesNo, AT(input.neutralSenseWhileRunning)},
           {9, YesNo, AT(input.pllEnabled)},
           {10, YesNo, AT(input.pllExtendedLockRange)}}}},
        {MsgModularInputData,
         {23,
          false,
          {{1, Volts, AT(input.phase[0].voltage)},
           {2, Volts, AT(input.phase[1].voltage)},
           {3, Volts, AT(input.phase[2].voltage)},
           {4, Watts, AT(input.phase[0].activePower)},
           {5, Watts, AT(input.phase[1].activePower)},
           {6, Watts, AT(input.phase[2].activePower)},
           {7, VoltAmperes, AT(input.phase[0].apparentPower)},
           {8, VoltAmperes, AT(input.phase[1].apparentPower)},
           {9, VoltAmperes, AT(input.phase[2].apparentPower)},
           {10, TenthsAmperes, AT(input.phase[0].current)},
           {11, TenthsAmperes, AT(input.phase[1].current)},
           {12, TenthsAmperes, AT(input.phase[2].current)},
           {13, TenthsAmperes, AT(input.phase[0].peakCurrent)},
           {14, TenthsAmperes, AT(input.phase[1].peakCurrent)},
           {15, TenthsAmperes, AT(input.phase[2].peakCurrent)},
           {16, HundredthsHertz, AT(input.phase[0].frequency)},
           {17, HundredthsHertz, AT(input.phase[1].frequency)},
           {18, HundredthsHertz, AT(input.phase[2].frequency)},
           {19, YesNo, AT(input.pllEnabled)},
           {20, YesNo, AT(input.pllExtendedLockRange)},
           {21, FrequencySelector, AT(output.nominalFrequency)},
           {22, YesNo, AT(output.frequencyAutoselect)}}}},
        {MsgFrequencyAutoselect, {2, false, {{1, YesNo, AT(output.frequencyAutoselect)}}}},
        {MsgWriteFrequencyAutoselect, {2, false, {{1, YesNo, AT(output.frequencyAutoselect)}}}},
        {MsgBatteryData,
         {9,
          false,
          {{1, TenthsVolts, AT(battery.batteryVoltage)},
           {2, TenthsVolts, AT(battery.reserveThreshold)},
           {3, TenthsVolts, AT(battery.exhaustThreshold)},
           {4, ThresholdsMode, AT(battery.thresholdsMode)},
           {5, YesNo, AT(battery.autoBatteryTest)},
           {6, TimeLimit, AT(battery.maxTimeOnBattery)},
           {7, TimeLimit, AT(battery.maxTimeAfterReserve)},
           {8, YesNo, AT(battery.autorestart)}}}},
        {MsgModularBatteryData,
         {11,
          false,
          {{1, HundredthsVolts, AT(battery.batteryVoltage)},
           {2, Minutes, AT(main.autonomyReserveTime)},
           {3, Plain, AT(battery.batteryBoxes)},
           {4, TenthsAmpereHours, AT(battery.batteryBoxCapacity)},
           {5, HundredthsAmperes, AT(battery.batteryCurrent)},
           {6, ChargerStatus, AT(battery.chargerStatus)},
           {7, YesNo, AT(battery.chargerWithUpsOff)},
           {8, MinCharge, AT(battery.minChargeForRestart)},
           {9, YesNo, AT(battery.autorestart)},
           {10, YesNo, AT(battery.startupOnBattery)}}}},
        {MsgHistoryData,
         {7,
          false,
          {{1, Seconds, AT(history.upsOperatingTime)},
           {2, Seconds, AT(history.inverterOperatingTime)},
           {3, Plain, AT(history.upsInterventions)},
           {4, Plain, AT(history.batteryFullDischarges)},
           {5, Plain, AT(history.bypassInterventions)},
           {6, Plain, AT(history.overheatings)}}}},
        {MsgModularHistoryData,
         {10,
          false,
          {{1, Seconds, AT(history.upsOperatingTime)},
           {2, Seconds, AT(history.inverterOperatingTime)},
           {3, Plain, AT(history.upsInterventions)},
           {4, Plain, AT(history.batteryFullDischarges)},
           {5, Plain, AT(history.bypassInterventions)},
           {6, Seconds, AT(history.chargerOperatingTime)},
           {7, Plain, AT(history.batteryCalibrations)},
           {8, Plain, AT(history.batteryFullCharges)},
           {9, Plain, AT(history.batteryEqualizations)}}}},
        {MsgHardwareData,
         {9,
          false,
          {{1, Plain, AT(hardware.faultyModules)},
           {3, Plain, AT(hardware.vinAd)},
           {4, Plain, AT(hardware.iinAd)},
           {5, Plain, AT(hardware.voutAd)},
           {6, Plain, AT(hardware.ioutAd)},
           {7, Volts, AT(hardware.positiveBus)},
           {8, NegativeVolts, AT(hardware.negativeBus)}}}},
        {MsgModularHardwareData,
         {13,
          true,
          {{1, InputPhases, AT(hardware.inputConfiguration)},
           {2, OutputPhases, AT(hardware.outputConfiguration)},
           {3, Plain, AT(hardware.modulesOnLine[0])},
           {4, Plain, AT(hardware.modulesOnLine[1])},
           {5, Plain, AT(hardware.modulesOnLine[2])},
           {6, OnOff, AT(hardware.outputState[0])},
           {7, OnOff, AT(hardware.outputState[1])},
           {8, OnOff, AT(hardware.outputState[2])},
           {9, Contact, AT(hardware.contactMainsBattery)},
           {10, Contact, AT(hardware.contactBatteryReserve)},
           {11, Contact, AT(hardware.contactGeneralAlarm)},
           {12, Contact, AT(hardware.contactOverload)}}}},
        {MsgBuzzerState, {2, true, {{1, YesNo, AT(hardware.buzzerState)}}}},
        {MsgSetBuzzer, {2, true, {{1, BuzzerResult, AT(hardware.buzzerState)}}}},
        {MsgScheduleUpload, {2, false, {{1, YesNo, AT(scheduler.uploadVerdict)}}}},
        {MsgWriteInputSetup,
         {6,
          false,
          {{1, StabiliserLevel, AT(input.stabiliserLevel)},
           {2, YesNo, AT(input.neutralSense)},
           {3, YesNo, AT(input.neutralSenseWhileRunning)},
           {4, YesNo, AT(input.pllEnabled)},
           {5, YesNo, AT(input.pllExtendedLockRange)}}}},
        {MsgWriteModularInputSetup,
         {4,
          false,
          {{1, YesNo, AT(input.pllEnabled)},
           {2, YesNo, AT(input.pllExtendedLockRange)},
           {3, YesNo, AT(output.frequencyAutoselect)}}}},
        {MsgWriteOutputSetup,
         {9,
          false,
          {{1, Volts, AT(output.phase[0].voltage)},
           {2, FrequencySelector, AT(output.phase[0].frequency)},
           {3, YesNo, AT(output.bypassEnabled)},
           {4, YesNo, AT(output.forcedBypass)},
           {5, DipSpeed, AT(output.bypassDipSpeed)},
           {6, YesNo, AT(output.offLineMode)},
           {7, YesNo, AT(output.loadWaitingMode)},
           {8, Watts, AT(output.loadWaitingThreshold)}}}},
        {MsgWriteModularOutputSetup,
         {9,
          false,
          {{1, Volts, AT(output.phase[0].voltage)},
           {2, FrequencySelector, AT(output.phase[0].frequency)},
           {3, YesNo, AT(output.bypassEnabled)},
           {4, DipSpeed, AT(output.bypassDipSpeed)},
           {5, YesNo, AT(output.turnOnLoadWithBypass)},
           {6, YesNo, AT(output.forcedBypass)},
           {7, YesNo, AT(output.offLineMode)},
           {8, YesNo, AT(output.epsMode)}}}},
        {MsgWriteBatterySetup,
         {8,
          false,
          {{1, TenthsVolts, AT(battery.reserveThreshold)},
           {2, TenthsVolts, AT(battery.exhaustThreshold)},
           {3, ThresholdsMode, AT(battery.thresholdsMode)},
           {4, YesNo, AT(battery.autoBatteryTest)},
           {5, TimeLimit, AT(battery.maxTimeOnBattery)},
           {6, TimeLimit, AT(battery.maxTimeAfterReserve)},
           {7, YesNo, AT(battery.autorestart)}}}},
        {MsgWriteModularBatterySetup,
         {6,
          false,
          {{1, Minutes, AT(main.autonomyReserveTime)},
           {2, YesNo, AT(battery.autorestart)},
           {3, YesNo, AT(battery.startupOnBattery)},
           {4, YesNo, AT(battery.chargerWithUpsOff)},
           {5, MinCharge, AT(battery.minChargeForRestart)}}}},
        {MsgWriteRelayContacts,
         {5,
          false,
          {{1, Contact, AT(hardware.contactMainsBattery)},
           {2, Contact, AT(hardware.contactBatteryReserve)},
           {3, Contact, AT(hardware.contactGeneralAlarm)},
           {4, Contact, AT(hardware.contactOverload)}}}},
        {MsgResetBatteryHistory, {2, false, {{1, Executed, AT(history.batteryHistoryResetResult)}}}},
        {MsgResetEventList, {2, false, {{1, Executed, AT(events.eventListResetResult)}}}},
        {MsgServerShutdown, {2, false, {{1, Executed, AT(serverShutdownResult)}}}},
    };
    // The static map lives until the program ends, so callers may keep the reference and compare
    // iterators from separate calls.
    return layouts;
}

// Module replies: the module id and status always; the other fields only
// when the status is "0", else every text of the screen is "Not available".
const std::map<int, ReplyLayout>& ModuleLayouts() {
    // Rules start at field 3 because DecodeModuleReply takes fields 1 and 2, the module's id and
    // status, itself. The item count still includes them: MsgModuleInfo has 10 items, which are
    // the code, the id, the status and seven ruled fields. Each row must list every text of its
    // screen, since the same rules also decide which texts are marked as not available.
    static const std::map<int, ReplyLayout> layouts = {
        {MsgModuleInfo,
         {10,
          false,
          {{3, InstalledPhase, AT(module.info.installedPhase)},
           {4, Watts, AT(module.info.activeNominalPower)},
           {5, VoltAmperes, AT(module.info.apparentNominalPower)},
           {6, HundredthsAmperes, AT(module.info.chargerCurrent)},
           {7, Plain, AT(module.info.firmware)},
           {8, Plain, AT(module.info.hardwareVersion)},
           {9, Plain, AT(module.info.serialNumber)}}}},
        {MsgModuleMainData,
         {9,
          false,
          {{3, WorkMode, AT(module.main.workMode)},
           {4, OkFailure, AT(module.main.batteryCharger)},
           {5, OkFailure, AT(module.main.inverter)},
           {6, OkFailure, AT(module.main.booster)},
           {7, YesNo, AT(module.main.overload)},
           {8, YesNo, AT(module.main.overheat)}}}},
        {MsgModuleInputData,
         {9,
          false,
          {{3, Volts, AT(module.input.bypassVoltage)},
           {4, Volts, AT(module.input.voltage)},
           {5, Watts, AT(module.input.activePower)},
           {6, VoltAmperes, AT(module.input.apparentPower)},
           {7, HundredthsAmperes, AT(module.input.current)},
           {8, HundredthsAmperes, AT(module.input.peakCurrent)}}}},
        {MsgModuleOutputData,
         {8,
          false,
          {{3, Volts, AT(module.output.voltage)},
           {4, Watts, AT(module.output.activePower)},
           {5, VoltAmperes, AT(module.output.apparentPower)},
           {6, HundredthsAmperes, AT(module.output.current)},
           {7, HundredthsAmperes, AT(module.output.peakCurrent)}}}},
        {MsgModuleHistoryData,
         {12,
          false,
          {{3, Seconds, AT(module.history.totalOperatingTime)},
           {4, Seconds, AT(module.history.boosterOperatingTime)},
           {5, Plain, AT(module.history.boosterInterventions)},
           {6, Plain, AT(module.history.bypassInterventions)},
           {7, Seconds, AT(module.history.chargerOperatingTime)},
           {8, Plain, AT(module.history.overheatings)},
           {9, Plain, AT(module.history.overloads)},
           {10, Plain, AT(module.history.hvBusRunaway)},
           {11, Plain, AT(module.history.outputDcLevel)}}}},
        {MsgModuleHardwareData,
         {11,
          false,
          {{3, Volts, AT(module.hardware.batteryVoltage)},
           {4, ModuleChargerStatus, AT(module.hardware.chargerStatus)},
           {5, HundredthsAmperes, AT(module.hardware.batteryCurrent)},
           {6, Volts, AT(module.hardware.positiveBus)},
           {7, NegativeVolts, AT(module.hardware.negativeBus)},
           {8, Celsius, AT(module.hardware.inverterHeatSink)},
           {9, Celsius, AT(module.hardware.boosterHeatSink)},
           {10, Percent, AT(module.hardware.fanSpeed)}}}},
    };
    return layouts;
}

#undef AT

// With 13 required items and atLeast set, as for MsgModularHardwareData, 13 or 15 items pass and
// 12 fail. Without atLeast, the 8 items of MsgMainData must be exactly 8.
bool CountFits(const StringList& items, std::size_t required, bool atLeast) {
    return atLeast ? items.size() >= required : items.size() == required;
}

// Trusts that the item count was checked beforehand: DecodeByCode does it with CountFits and
// DecodeModuleReply with its own comparison. A call without that check could read past the end of
// items.
void ApplyRules(const StringList& items, const std::vector<FieldRule>& rules, TUpsData& values) {
    for (const FieldRule& rule : rules) {
        // The old text is replaced whatever the field holds; dealing with placeholders is left to
        // the formatter.
        rule.target(values) = rule.format(items[rule.field]);
    }
}

// A positive count of entries from a field; 0 when it is not one.
int PositiveCount(std::string_view field) {
    // Negative and unreadable counts become 0 before callers cast the result to std::size_t, where
    // -1 would turn into a huge number. The largest possible result is 2147483647, so adding the 2
    // or 3 leading items cannot overflow either.
    const auto count = TryParseInt32(field);
    return count && *count > 0 ? *count : 0;
}

// Appends lines to a list that replies of other requests may keep growing:
// it never holds more than kMaxListLines.
void AppendBounded(StringList& list, const StringList& lines) {
    // Lines go in from the front, so the later ones are lost when space runs out: with one place
    // left and three lines to add, the first is kept and the other two are dropped. The caller is
    // not told.
    for (const std::string& line : lines) {
        if (list.size() >= kMaxListLines) {
            return;
        }
        list.push_back(line);
    }
}

// The parts of a list entry ("a,b,c").
StringList EntryParts(std::string_view entry) {
    StringList parts;
    // Callers must check the number of parts before indexing, as an entry without commas does not
    // give the parts they expect.
    SplitString(",", entry, parts, true);
    return parts;
}

// ---- Replies with their own rules ---------------------------------------

DecodeResult DecodeIdentification(const StringList& items, TUpsData& values) {
    // The code plus eleven fields. A reply of another length leaves the record untouched.
    if (items.size() != 12) {
        return DecodeResult::NotComplete;
    }
    TUpsInfoData& info = values.info;
    info.modelName = ValueText(items[1]);
    // Stored as sent, without ValueText, and so are the location and the challenge below.
    info.familyName = items[2];
    info.moduleCount = ValueText(items[3]);
    // The active power is kept as a number, with 0 standing for an unreadable field, while the
    // apparent power on the next line becomes text.
    info.activeNominalPower = TryParseInt32(items[4]).value_or(0);
    info.apparentNominalPower = fmt::format("{} VA", items[5]);
    info.firmware = ValueText(items[6]);
    info.serialNumber = ValueText(items[7]);
    // The family code is the one field here whose content can fail the reply. items[8] is skipped
    // on purpose and is listed in PassedByPlaces. As examples of the range check below, 6 stays 6
    // and both -1 and 300 become 255; cutting 300 down to a byte would have given 44.
    const auto family = TryParseInt32(items[9]);
    if (!family) {
        // The fields handled above are already stored when this returns, while the family code,
        // location and challenge keep their earlier values. A caller that gets Failed holds a
        // mixture of old and new.
        return DecodeResult::Failed;
    }
    // A code outside a byte is no family the monitor knows: it counts as a
    // family above 6 (a single UPS), never as a smaller code by truncation.
    info.familyCode = (*family < 0 || *family > 255) ? 255 : static_cast<uint8_t>(*family);
    info.location = items[10];
    // A keyed hash matches only over identical bytes, so the challenge must not pass through a
    // display formatter.
    info.passwordChallenge = items[11];
    return DecodeResult::Complete;
}

// Second step of MsgHardwareData, run after its rules. The item count was checked by DecodeByCode,
// so both fields can be indexed directly. Field 1 is shown by its own rule as well and serves here
// only to tell "no fault" from a fault type numbered 0.
DecodeResult DecodeFaultyType(const StringList& items, TUpsData& values) {
    const std::string& modules = items[1];
    const std::string& type = items[2];
    if (!IsRealValue(type)) {
        values.hardware.faultyType = ValueText(type);
    } else if (modules == "0" && type == "0") {
        // Both fields must be "0". With modules at "2" and type at "0", the branch below looks up
        // the name of fault 0 instead.
        values.hardware.faultyType = "None";
    } else {
        const auto index = TryParseInt32(type);
        const std::string_view name = index ? ModuleFaultName(*index) : std::string_view{};
        values.hardware.faultyType = name.empty() ? "???" : std::string(name);
    }
    return DecodeResult::Complete;
}

// Rebuilds the whole event list from one reply, unlike DecodeModularEventList, which appends to
// it. The count only tells an empty list from a filled one; how many lines appear depends on the
// entries that can be split into three parts.
DecodeResult DecodeEventList(const StringList& items, TUpsData& values) {
    if (items.size() < 2) {
        return DecodeResult::NotComplete;
    }
    StringList& lines = values.events.eventLines;
    // Done before the count is looked at, so a count of zero or an unreadable one empties the list
    // instead of leaving old events on the screen.
    lines.clear();
    if (PositiveCount(items[1]) == 0) {
        return DecodeResult::Complete;
    }
    // The loop also visits the code and the count at the front. They hold no commas, so they do
    // not split into three parts and are passed over like a malformed entry.
    for (const std::string& item : items) {
        const StringList parts = EntryParts(item);
        if (parts.size() != 3) {
            continue;
        }
        // The parts d, t and a known code give "- d t", two spaces and the event's text. A date or
        // time sent as not available is left out together with its spacing.
        std::string line = "- ";
        if (parts[0] != kFieldNotAvailable) line += parts[0] + " ";
        if (parts[1] != kFieldNotAvailable) line += parts[1] + "  ";
        // An unreadable code is looked up as 0. A code without a text still gets a line, so the
        // event does not vanish from the list.
        const std::string_view text = EventCodeText(TryParseInt32(parts[2]).value_or(0));
        line += text.empty() ? std::string_view("Unknown") : text;
        // The limit is tested per line because this decoder fills the list directly and does not
        // use AppendBounded.
        if (lines.size() < kMaxListLines) {
            lines.push_back(std::move(line));
        }
    }
    return DecodeResult::Complete;
}

// Shared by the alarm and the event text tables, which later replies use to turn codes into words.
// A count of zero or a placeholder updates the shown count and leaves the entries as they were.
DecodeResult DecodeTextTable(const StringList& items, TUpsAlarmsEventsTableData& table) {
    if (items.size() < 2) {
        return DecodeResult::NotComplete;
    }
    table.count = ValueText(items[1]);
    if (!IsRealValue(items[1])) {
        return DecodeResult::Complete;
    }
    // Two items, the code and the count, come before the entries: a count of 3 needs at least 5
    // items and reads items 2, 3 and 4. Items beyond the count are ignored.
    const std::size_t count = static_cast<std::size_t>(PositiveCount(items[1]));
    if (count == 0) {
        return DecodeResult::Complete;
    }
    // The entries must all be there before the table is replaced.
    if (items.size() < count + 2) {
        return DecodeResult::Failed;
    }
    // Filled apart from the table, so that a malformed entry returns Failed with the old entries
    // still whole. The shown count has been replaced by then.
    std::vector<TUpsAlarmsEventsTableRecordData> entries;
    // The check above ties count to the items really received, so a reply cannot ask for a large
    // reservation with a number alone.
    entries.reserve(count);
    for (std::size_t i = 2; i < count + 2; ++i) {
        const StringList parts = EntryParts(items[i]);
        if (parts.size() < 2) {
            return DecodeResult::Failed;
        }
        entries.push_back({parts[0], parts[1]});
    }
    // Replaces the entries in one step, after every one of them has been split successfully.
    table.entries = std::move(entries);
    return DecodeResult::Complete;
}

// Adds one line per alarm to the lines already in the record. Nothing in this decoder empties
// alarmLines, so decoding the same reply twice lists its alarms twice.
DecodeResult DecodeActiveAlarms(const StringList& items, TUpsData& values) {
    if (items.size() < 2) {
        return DecodeResult::NotComplete;
    }
    // Set before the entries are checked, so the count is updated even when the reply then fails.
    values.alarms.activeAlarmCount = ValueText(items[1]);
    const std::size_t count = static_cast<std::size_t>(PositiveCount(items[1]));
    if (count == 0) {
        return DecodeResult::Complete;
    }
    if (items.size() < count + 2) {
        return DecodeResult::Failed;
    }
    // Gathered separately so that a bad entry in the middle adds none of the reply's lines.
    StringList added;
    for (std::size_t i = 2; i < count + 2; ++i) {
        const StringList parts = EntryParts(items[i]);
        if (parts.size() < 2) {
            return DecodeResult::Failed;
        }
        // The code is turned into text now and not when the line is shown. The alarm text table
        // therefore has to be decoded before this reply; a table that arrives later does not
        // change lines already added.
        added.push_back(
            fmt::format(" Module ID: {}  -  Alarm: {}", parts[0], LookupTableText(parts[1], values.alarmTexts)));
    }
    AppendBounded(values.alarms.alarmLines, added);
    return DecodeResult::Complete;
}

// Like DecodeActiveAlarms, but with a list selector in front of the count, so three items come
// before the entries. A count of 2 needs at least 5 items and reads items 3 and 4.
DecodeResult DecodeModularEventList(const StringList& items, TUpsData& values) {
    if (items.size() < 3) {
        return DecodeResult::NotComplete;
    }
    // Keeps the first character of the selector. substr at position 0 accepts an empty field and
    // gives an empty text.
    values.events.selectedList = items[1].substr(0, 1);
    values.events.eventCount = ValueText(items[2]);
    const std::size_t count = static_cast<std::size_t>(PositiveCount(items[2]));
    if (count == 0) {
        return DecodeResult::Complete;
    }
    if (items.size() < count + 3) {
        return DecodeResult::Failed;
    }
    StringList added;
    for (std::size_t i = 3; i < count + 3; ++i) {
        const StringList parts = EntryParts(items[i]);
        if (parts.size() < 3) {
            return DecodeResult::Failed;
        }
        // Needs the event text table decoded beforehand, for the same reason as the alarm lines.
        added.push_back(fmt::format(" {} {} - {}", parts[0], parts[1], LookupTableText(parts[2], values.eventTexts)));
    }
    // Appends to the list that DecodeEventList clears and refills; both decoders write
    // events.eventLines.
    AppendBounded(values.events.eventLines, added);
    return DecodeResult::Complete;
}

// A schedule arrives as several replies under one code, told apart by their length: two items open
// or settle the transfer, eight items carry one entry. The entries collect in the record between
// calls, so the opening reply has to be decoded first.
DecodeResult DecodeScheduleTransfer(const StringList& items, TUpsData& values) {
    StringList& entries = values.scheduler.scheduleEntries;
    if (items.size() == 2) {
        // Completes without touching the entries, whereas any other two-item reply clears them.
        if (items[1] == kFieldNotApplicable) {
            return DecodeResult::Complete;
        }
        entries.clear();
        // "0" announces an empty schedule, so nothing more is awaited. Any other value leaves the
        // request open for the entries that follow.
        return items[1] == "0" ? DecodeResult::Complete : DecodeResult::NotComplete;
    }
    if (items.size() == 8 && entries.size() < kMaxScheduleEntries) {
        // Drops the code and field 1 and joins the remaining six fields again with the bars that
        // DecodeReply cut at: items c, 1, a, b, d, e, f, g become "a|b|d|e|f|g".
        entries.push_back(JoinStrings(StringList(items.begin() + 2, items.end()), '|'));
    }
    // Reached by entry replies, by entries over the limit and by unexpected lengths alike; none of
    // them ends the request here.
    return DecodeResult::NotComplete;
}

DecodeResult DecodeModularEventReset(const StringList& items, TUpsData& values) {
    if (items.size() != 3) {
        return DecodeResult::NotComplete;
    }
    // The verdict is in field 2; field 1 says which event list it concerns and goes into the
    // message.
    const std::string verdict = MappedText(items[2], {{"1", "Executed"}, {"0", "Not executed"}}, false);
    values.events.eventListResetResult = fmt::format("Events List \"{}\": {}", EventListName(items[1]), verdict);
    return DecodeResult::Complete;
}

DecodeResult DecodeBatteryTest(const StringList& items, TUpsData& values) {
    if (items.size() < 2) {
        return DecodeResult::NotComplete;
    }
    const std::string& field = items[1];
    std::string& result = values.test.batteryTestResult;
    // The special values are compared as text first, and whatever remains is taken as a
    // percentage: "0" gives "Ok" and "40" gives "40 %". A new special value must be tested before
    // the last branch.
    if (field == "0")
        result = "Ok";
    else if (field == "255")
        result = "battery must be replaced !";
    else if (field == kFieldNotAvailable)
        result = kNotAvailable;
    else if (field == kFieldNotApplicable)
        result = "Test imposssible !";
    else
        result = fmt::format("{} %", field);
    return DecodeResult::Complete;
}

// Here field 1 is the state of the test and field 2 the result, whereas DecodeBatteryTest finds
// both in one field. "0" therefore means that a percentage follows, not that the battery is fine.
DecodeResult DecodeModularBatteryTest(const StringList& items, TUpsData& values) {
    std::string& result = values.test.batteryTestResult;
    // Set before the length check, so even a reply that is too short removes the result of an
    // earlier test. DecodeBatteryTest keeps the old result in that case.
    result = kNotAvailable;
    if (items.size() < 3) {
        return DecodeResult::NotComplete;
    }
    const std::string& field = items[1];
    if (field == kFieldNotApplicable)
        result = "Test imposssible !";
    else if (field == kFieldNotAvailable)
        result = kNotAvailable;
    else if (field == "1")
        result = "Test is already running";
    else if (field == "0")
        result = ValueText(items[2], "%");
    else
        result = kUnknown;
    return DecodeResult::Complete;
}

// Also writes to outcome, because some states are to be announced at once and not only kept for
// the test screen.
DecodeResult DecodeAutonomyTest(const StringList& items, TUpsData& values, DecodeOutcome& outcome) {
    if (items.size() != 3) {
        return DecodeResult::NotComplete;
    }
    // Only the first character decides, so "3" and "3x" are the same state; an empty field falls
    // through to the unknown text.
    const std::string state = items[1].substr(0, 1);
    values.test.autonomyTestState = state;
    // The duration in items[2] is read for states 3 and 4 alone, although the reply must carry
    // that field in every state.
    std::string what;
    if (state == "0")
        what = "impossible to run";
    else if (state == "1")
        what = "started...";
    else if (state == "2")
        what = "already running...";
    else if (state == "3")
        what = fmt::format("stopped by user - new autonomy: {}", DurationText(items[2], false));
    else if (state == "4")
        what = fmt::format("successfully completed - new autonomy: {}", DurationText(items[2], false));
    else
        what = kUnknown;
    values.test.autonomyTestMessage = fmt::format("Autonomy Test {}", what);
    // Announces a test that has started, been stopped or been completed. A refused, already
    // running or unknown state just updates the stored message.
    if (state == "1" || state == "3" || state == "4") {
        outcome.notice = values.test.autonomyTestMessage;
    }
    return DecodeResult::Complete;
}

// Serves every reply in ModuleLayouts. The length must match exactly, as this function does not
// consult atLeast, which is false in all of those rows.
DecodeResult DecodeModuleReply(const StringList& items, const ReplyLayout& layout, TUpsData& values) {
    if (items.size() != layout.items) {
        return DecodeResult::NotComplete;
    }
    // Stored before the status is judged, so the screen can name the module even when its data is
    // not available.
    values.module.id = items[1];
    values.module.status = items[2];
    if (values.module.status == "0") {
        ApplyRules(items, layout.rules, values);
    } else {
        // Runs through the same rules for their targets alone. Without this, the texts of a module
        // decoded earlier would stay on the screen under the new module's id.
        for (const FieldRule& rule : layout.rules) {
            rule.target(values) = kNotAvailable;
        }
    }
    return DecodeResult::Complete;
}

// Chooses the decoder for a code. items[0] is the code itself and is always present; each branch
// checks the length it needs before reading further. Besides the result, outcome carries the
// notices that some codes raise.
DecodeResult DecodeByCode(int code, const StringList& items, TUpsData& values, DecodeOutcome& outcome) {
    if (auto fixed = FixedLayouts().find(code); fixed != FixedLayouts().end()) {
        const ReplyLayout& layout = fixed->second;
        // Must come before ApplyRules, which does not check its indexes.
        if (!CountFits(items, layout.items, layout.atLeast)) {
            return DecodeResult::NotComplete;
        }
        ApplyRules(items, layout.rules, values);
        // The only fixed layout with a second step: its fault type depends on two fields together,
        // which a rule for a single field cannot express.
        if (code == MsgHardwareData) {
            return DecodeFaultyType(items, values);
        }
        return DecodeResult::Complete;
    }
    if (auto module = ModuleLayouts().find(code); module != ModuleLayouts().end()) {
        return DecodeModuleReply(items, module->second, values);
    }
    switch (code) {
        case MsgIdentification:
            return DecodeIdentification(items, values);
        case MsgEventList:
            return DecodeEventList(items, values);
        case MsgClock:
        case MsgWriteClock:
            // The code and seven clock fields. Reading and setting the clock are answered in the
            // same shape, so both refresh the same text.
            if (items.size() != 8) return DecodeResult::NotComplete;
            values.hardware.upsClock =
                UpsClockText(items[1], items[2], items[3], items[4], items[5], items[6], items[7]);
            return DecodeResult::Complete;
        case MsgPasswordProof:
            if (items.size() != 2) return DecodeResult::NotComplete;
            // The raw verdict is kept for the caller; it is not interpreted here.
            values.info.passwordVerdict = items[1];
            return DecodeResult::Complete;
        case MsgAlarmTextTable:
            return DecodeTextTable(items, values.alarmTexts);
        case MsgEventTextTable:
            return DecodeTextTable(items, values.eventTexts);
        case MsgActiveAlarms:
            return DecodeActiveAlarms(items, values);
        case MsgModularEventList:
            return DecodeModularEventList(items, values);
        case MsgScheduleFile:
            return DecodeScheduleTransfer(items, values);
        case MsgResetModularEventList:
            return DecodeModularEventReset(items, values);
        case MsgBatteryTest:
            return DecodeBatteryTest(items, values);
        case MsgAutonomyTest:
            return DecodeAutonomyTest(items, values, outcome);
        case MsgModularBatteryTest:
            return DecodeModularBatteryTest(items, values);
        case MsgCommLost:
            outcome.notice = "Communication lost with ups";
            // The two link messages change upsPresent and raise a notice but bring no data, so
            // they return NotComplete and do not pass for a finished answer.
            outcome.upsPresent = false;
            return DecodeResult::NotComplete;
        case MsgCommRestored:
            outcome.notice = "Communication restored with ups";
            outcome.upsPresent = true;
            return DecodeResult::NotComplete;
        case MsgUnknownRequest:
            outcome.notice = "Unknown command";
            return DecodeResult::NotComplete;
        // Codes that appear only in PassedByPlaces, such as MsgCalendar, end here and leave the
        // record as it was.
        default:
            return DecodeResult::NotComplete;
    }
}

// A field place of the reply table that the decoder reads outside the
// field rules: index into the row's fields, or the row's repeated items.
constexpr std::size_t kItems = static_cast<std::size_t>(-1);
// Fields of one message that are handled without a FieldRule. The indexes start at 0 for the first
// field after the code, so index 0 is items[1] in a decoder.
struct ReadPlaces {
    int code;
    std::vector<std::size_t> indexes;  // kItems: the repeated items
};

// The decoders with rules of their own, and the fields they read.
const std::vector<ReadPlaces>& OwnDecoderPlaces() {
    // Kept by hand beside the decoders: when one starts or stops reading a field, its row must
    // follow. For MsgIdentification, indexes 0 to 6 are items[1] to items[7] and 8 to 10 are
    // items[9] to items[11]; index 7 is in PassedByPlaces.
    static const std::vector<ReadPlaces> places = {
        {MsgIdentification, {0, 1, 2, 3, 4, 5, 6, 8, 9, 10}},
        {MsgHardwareData, {1}},  // the faulty module's type, with field 0
        {MsgEventList, {0, kItems}},
        {MsgClock, {0, 1, 2, 3, 4, 5, 6}},
        {MsgWriteClock, {0, 1, 2, 3, 4, 5, 6}},
        {MsgPasswordProof, {0}},
        {MsgAlarmTextTable, {0, kItems}},
        {MsgEventTextTable, {0, kItems}},
        {MsgActiveAlarms, {0, kItems}},
        {MsgModularEventList, {0, 1, kItems}},
        {MsgScheduleFile, {0}},
        {MsgResetModularEventList, {0, 1}},
        {MsgBatteryTest, {0}},
        {MsgAutonomyTest, {0, 1}},
        {MsgModularBatteryTest, {0, 1}},
    };
    return places;
}

// Fields the monitor never shows: they serve the windowed clients (the
// plug-in's library name, waveforms, the programming calendar, the module
// list, the log and data files, the output states).
const std::vector<ReadPlaces>& PassedByPlaces() {
    // A row here makes MonitorAttachesReplyField answer true for a field that no decoder reads,
    // which marks it as left out knowingly.
    static const std::vector<ReadPlaces> places = {
        {MsgIdentification, {7}},
        {MsgOutputWaveform, {kItems}},
        {MsgInputWaveform, {kItems}},
        {MsgCalendar, {0, 1, kItems}},
        {MsgWriteCalendar, {0, 1, kItems}},
        {MsgModuleList, {0, kItems}},
        {MsgLogFile, {0}},
        {MsgDataFile, {0}},
        {MsgWriteOutputStates, {0, 1, 2}},
    };
    return places;
}

// Tells whether a table names the given place. itemsIndex is where the repeated items stand in
// this message: after two fixed fields at 0 and 1 it is 2, so an entry of kItems matches place
// index 2.
bool Lists(const std::vector<ReadPlaces>& table, const protocol::ReplyFieldPlace& place, std::size_t itemsIndex) {
    for (const ReadPlaces& row : table) {
        // The search goes on after a row that does not match the index, so a code may have more
        // than one row.
        if (row.code != place.Code) continue;
        for (std::size_t index : row.indexes) {
            if ((index == kItems ? itemsIndex : index) == place.Index) return true;
        }
    }
    return false;
}

bool RulesRead(const std::map<int, ReplyLayout>& layouts, const protocol::ReplyFieldPlace& place) {
    const auto it = layouts.find(place.Code);
    if (it == layouts.end()) return false;
    for (const FieldRule& rule : it->second.rules) {
        // Rules count fields from 1 and places from 0: the rule for field 3 answers for place
        // index 2.
        if (rule.field == place.Index + 1) return true;
    }
    return false;
}

}  // namespace

// True when a field is either shown by the monitor or knowingly passed by, so it does not prove
// that the value reaches a screen. False points to a field that none of the tables mentions.
bool MonitorAttachesReplyField(const protocol::ReplyFieldPlace& place) {
    const protocol::ReplyFields* row = protocol::FindReplyFields(place.Code);
    // The repeated items follow the fixed fields, so their index equals the number of those. For a
    // code without a row, kItems is left as it is and cannot match an ordinary index.
    const std::size_t itemsIndex = row ? row->Fields.size() : kItems;
    // A module reply's number and status are read for every module screen.
    if (ModuleLayouts().contains(place.Code) && place.Index < 2) return true;
    // All four tables are asked because one message can be spread over several: MsgHardwareData
    // has its rules in FixedLayouts and its field 2 in OwnDecoderPlaces.
    return RulesRead(FixedLayouts(), place) || RulesRead(ModuleLayouts(), place) ||
           Lists(OwnDecoderPlaces(), place, itemsIndex) || Lists(PassedByPlaces(), place, itemsIndex);
}

// Lists the lengths that the layout tables expect, the fixed layouts first and each group in
// ascending order of code. Replies with hand-written decoders check their length themselves and
// are not included.
std::vector<MonitorReplyShape> MonitorReplyShapes() {
    std::vector<MonitorReplyShape> shapes;
    // Holds pointers so that the loop visits the shared maps without copying them.
    for (const auto* layouts : {&FixedLayouts(), &ModuleLayouts()}) {
        for (const auto& [code, layout] : *layouts) shapes.push_back({code, layout.items, layout.atLeast});
    }
    return shapes;
}

// Entry point for one received line. Lines that are too short or have no usable code return an
// outcome as it was constructed, with the record untouched.
DecodeOutcome DecodeReply(std::string_view line, TUpsData& values) {
    DecodeOutcome outcome;
    StringList items;
    SplitStringByChar(line, '|', items, true);
    // A usable line has a bar before the code and one after the last field, so even a reply
    // without fields gives three pieces.
    if (items.size() < 3) {
        return outcome;
    }
    // Drops the pieces outside the outer bars: "|7|a|b|" leaves 7, a and b, which puts the code at
    // index 0 and field n at index n, as all decoders assume. Text before the first bar or after
    // the last one is ignored.
    items.pop_back();
    items.erase(items.begin());
    // An unreadable code becomes -1 and is turned away together with negative ones.
    const int code = TryParseInt32(items[0]).value_or(-1);
    if (code < 0) {
        return outcome;
    }
    // outcome is passed in as well, so that notice and upsPresent can be set on the way; the
    // assignment afterwards touches only result.
    outcome.result = DecodeByCode(code, items, values, outcome);
    return outcome;
}

}  // namespace ondalink::console

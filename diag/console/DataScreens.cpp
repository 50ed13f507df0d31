/*
 * Builds and runs the monitor's text screens for UPS data, events, alarms and single modules.
 * Tables tie each label to a getter and a set of families, so a screen is mostly data: its
 * requests go out through the session, the session's values are read back, and the lines that fit
 * the UPS family are joined into a list for the terminal. The builders work on the values handed
 * to them and send nothing, while the Show functions own the loop of request, display and prompt.
 * Values must be read after the requests, since the session is where the replies are picked up.
 * Event, alarm and module screens run their own loops or builders because their text depends on
 * counts, status or a chosen number.
 */
#include "diag/console/DataScreens.h"

#include <fmt/format.h>

#include <array>
#include <map>
#include <vector>

#include "common/protocol/DiagCodes.h"
#include "diag/console/ValueFormat.h"

namespace ondalink::console {

using namespace protocol;  // NOLINT: the codes are the protocol's vocabulary

namespace {

using Getter = std::string (*)(const TUpsData& values);
using Condition = bool (*)(const TUpsData& values);

// Makes a captureless lambda, which converts to the plain function pointer Getter, so the tables
// hold no closures. The path is pasted after "d.", so it may contain dots and indexes, as in
// main.load[0], and must name something that converts to std::string. It is undefined again after
// the last table.
#define GET(path) [](const TUpsData& d) -> std::string { return d.path; }

// One labelled line of a screen, shown for the families of the set (and when
// the condition, if any, holds).
struct ScreenLine {
    // Tested against the family code of the values being shown, not against the session's idea of
    // the family.
    Families families;
    // A view, not a copy: the text must outlive the table, which string literals do. The padding
    // dots and the final ": " are part of it, so labels of one screen need equal width to keep the
    // values in a column.
    std::string_view label;
    Getter value;
    // Tested after the family set matched; null means the family set alone decides. It sees the
    // same values as the getter, so a line can depend on data the screen has just requested.
    Condition when = nullptr;
};

// A request of a screen, sent for the families of the set.
struct ScreenRequest {
    // Families outside the set skip the request, which does not count as a failure.
    Families families;
    DiagMessage code;
};

// One table-driven screen. Requests are sent in table order and lines are shown in table order,
// except that a per-phase block makes BuildLines move the lines marked exactly kModular behind it.
struct DataScreen {
    std::string_view title;
    std::vector<ScreenRequest> requests;
    std::vector<ScreenLine> lines;
};

// The per-phase lines of a three-phase screen, grouped by quantity: the label
// pattern holds "{}" where the phase letter goes.
struct PhaseQuantity {
    // Used as a format string at run time, so it must hold exactly one placeholder and no other
    // braces. The two-character "{}" becomes one letter, so a pattern is written one character
    // longer than the plain labels beside it.
    std::string_view labelPattern;
    // A pointer to member, so one entry serves the three phases: the same field is read from each
    // phase record in turn.
    std::string TUpsInOutPhase::*field;
};

// Indexed together with the phase records, so position is meaning: record 0 is labelled R, 1 is S
// and 2 is T. The length must match the three-element phase arrays.
constexpr std::array<char, 3> kPhaseLetters = {'R', 'S', 'T'};

// Compares the decoded display text, so this wording must stay equal to what fills
// outputConfiguration. Any other text, an empty one included, counts as not single phase.
bool OutputIsSinglePhase(const TUpsData& d) {
    return d.hardware.outputConfiguration == "Single Phase";
}
// The exact opposite of the test above, so of two lines guarded by the pair one is shown and the
// other is not.
bool OutputIsNotSinglePhase(const TUpsData& d) {
    return !OutputIsSinglePhase(d);
}

// The nominal power has a handwritten getter because it adds the unit " W"; the other lines show
// their field's text unchanged.
const DataScreen kInfoScreen = {"UPS INFO DATA READ",
                                {{kAllFamilies, MsgIdentification}},
                                {
                                    {kAllFamilies, "Model Name.................: ", GET(info.modelName)},
                                    {kAllFamilies, "Family Name................: ", GET(info.familyName)},
                                    {kAllFamilies, "Apparent Nominal Power.....: ", GET(info.apparentNominalPower)},
                                    {kAllFamilies, "Active Nominal Power.......: ",
                                     [](const TUpsData& d) { return fmt::format("{} W", d.info.activeNominalPower); }},
                                    {kAllFamilies, "Number of Installed Modules: ", GET(info.moduleCount)},
                                    {kAllFamilies, "Firmware Version...........: ", GET(info.firmware)},
                                    {kAllFamilies, "Serial Number..............: ", GET(info.serialNumber)},
                                    {kAllFamilies, "UPS/Computer Location......: ", GET(info.location)},
                                }};

// The load appears either as three lines, from load[0] to load[2], or as one line from load[0].
// The single line uses the complement of kThreePhaseOutput, so a family gets one form or the
// other. The cast is there because ~ may promote its operand to int, which braces would not narrow
// back to Families.
const DataScreen kMainScreen = {
    "UPS MAIN DATA READ",
    {{kModular, MsgModularMainData}, {kSingle, MsgMainData}},
    {
        {kAllFamilies, "UPS Status...............: ", GET(main.upsState)},
        {kNotReduced, "Current Anomaly..........: ", GET(main.anomaly)},
        {kThreePhaseOutput, "Total Load (\"R\" phase)...: ", GET(main.load[0])},
        {kThreePhaseOutput, "Total Load (\"S\" phase)...: ", GET(main.load[1])},
        {kThreePhaseOutput, "Total Load (\"T\" phase)...: ", GET(main.load[2])},
        {static_cast<Families>(~kThreePhaseOutput), "Total Load...............: ", GET(main.load[0])},
        {kAllFamilies, "Autonomy Time............: ", GET(main.autonomyTime)},
        {kModular, "Autonomy Reserve Time....: ", GET(main.autonomyReserveTime)},
        {kAllFamilies, "Battery Capacity.........: ", GET(main.batteryCapacity)},
        {kAllFamilies, "Internal Temperature.....: ", GET(main.internalTemperature)},
        {kCalibrationFamilies, "Autonomy Calibration Test: ", GET(main.calibrationState)},
    }};

// The place of the phase block comes from the family sets, not from the position in this table:
// lines marked exactly kModular go after it and the others before it. Changing a set can therefore
// move a line as well as hide it. The last two lines read the output record although they belong
// to the input screen.
const DataScreen kInputScreen = {
    "UPS INPUT DATA READ",
    {{kModular, MsgModularInputData}, {kSingle, MsgInputData}},
    {
        {kSingle, "Voltage....................: ", GET(input.phase[0].voltage)},
        {kSingleNotReduced, "Apparent Power.............: ", GET(input.phase[0].apparentPower)},
        {kSingleNotReduced, "Active Power...............: ", GET(input.phase[0].activePower)},
        {kSingleNotReduced, "Current....................: ", GET(input.phase[0].current)},
        {kSingleNotReduced, "Peak Current...............: ", GET(input.phase[0].peakCurrent)},
        {kSingleNotReduced, "Stabiliser level...........: ", GET(input.stabiliserLevel)},
        {kSingleNotReduced, "Neutral Sense enabled......: ", GET(input.neutralSense)},
        {kSingleNotReduced, "Neutral Sense while running: ", GET(input.neutralSenseWhileRunning)},
        {kSingleNotReduced, "PLL enabled................: ", GET(input.pllEnabled)},
        {kSingleNotReduced, "PLL extended lock range....: ", GET(input.pllExtendedLockRange)},
        // The three-phase lines of families 5 and 6 are inserted here.
        {kModularSinglePhaseInput, "Voltage....................: ", GET(input.phase[0].voltage)},
        {kModularSinglePhaseInput, "Active Power...............: ", GET(input.phase[0].activePower)},
        {kModularSinglePhaseInput, "Apparent Power.............: ", GET(input.phase[0].apparentPower)},
        {kModularSinglePhaseInput, "Current....................: ", GET(input.phase[0].current)},
        {kModularSinglePhaseInput, "Peak Current...............: ", GET(input.phase[0].peakCurrent)},
        {kModularSinglePhaseInput, "Frequency..................: ", GET(input.phase[0].frequency)},
        {kModular, "PLL enabled................: ", GET(input.pllEnabled)},
        {kModular, "PLL extended lock range....: ", GET(input.pllExtendedLockRange)},
        {kModular, "Nominal Frequency..........: ", GET(output.nominalFrequency)},
        {kModular, "Mains Frequency Autoselect : ", GET(output.frequencyAutoselect)},
    }};

// Padded for this screen's 27-character labels before the colon: "Voltage" with the phase text
// takes 19 characters and eight dots fill the rest. Output labels are 26 wide, which is why that
// screen has its own table.
const std::vector<PhaseQuantity> kInputPhaseQuantities = {
    {"Voltage (\"{}\" phase)........: ", &TUpsInOutPhase::voltage},
    {"Active Power (\"{}\" phase)...: ", &TUpsInOutPhase::activePower},
    {"Apparent Power (\"{}\" phase) : ", &TUpsInOutPhase::apparentPower},
    {"Current (\"{}\" phase)........: ", &TUpsInOutPhase::current},
    {"Peak Current (\"{}\" phase)...: ", &TUpsInOutPhase::peakCurrent},
    {"Frequency (\"{}\" phase)......: ", &TUpsInOutPhase::frequency},
};

// The kSingle set has two requests, and both must succeed before the screen is drawn. As on the
// input screen, a line's set also decides on which side of the phase block it lands.
const DataScreen kOutputScreen = {
    "UPS OUTPUT DATA READ",
    {{kModular, MsgModularOutputData}, {kSingle, MsgOutputData}, {kSingle, MsgFrequencyAutoselect}},
    {
        {kSingle, "Voltage...................: ", GET(output.phase[0].voltage)},
        {kSingleNotReduced, "Apparent Power............: ", GET(output.phase[0].apparentPower)},
        {kSingleNotReduced, "Active Power..............: ", GET(output.phase[0].activePower)},
        {kSingleNotReduced, "Current...................: ", GET(output.phase[0].current)},
        {kSingleNotReduced, "Peak Current..............: ", GET(output.phase[0].peakCurrent)},
        {kSingle, "Frequency.................: ", GET(output.phase[0].frequency)},
        {kSingleNotReduced, "Mains Frequency Autoselect: ", GET(output.frequencyAutoselect)},
        {kSingleNotReduced, "Bypass enabled............: ", GET(output.bypassEnabled)},
        {kSingleNotReduced, "Forced Bypass enabled.....: ", GET(output.forcedBypass)},
        {kSingleNotReduced, "Bypass Dip Speed..........: ", GET(output.bypassDipSpeed)},
        {kSingleNotReduced, "OFF Line Mode enabled.....: ", GET(output.offLineMode)},
        {kSingleNotReduced, "Load Waiting Mode.........: ", GET(output.loadWaitingMode)},
        {kSingleNotReduced, "Load Waiting Threshold....: ", GET(output.loadWaitingThreshold)},
        // The three-phase lines of families 4 and 6 are inserted here.
        {kModularSinglePhaseOutput, "Voltage...................: ", GET(output.phase[0].voltage)},
        {kModularSinglePhaseOutput, "Active Power..............: ", GET(output.phase[0].activePower)},
        {kModularSinglePhaseOutput, "Apparent Power............: ", GET(output.phase[0].apparentPower)},
        {kModularSinglePhaseOutput, "Current...................: ", GET(output.phase[0].current)},
        {kModularSinglePhaseOutput, "Peak Current..............: ", GET(output.phase[0].peakCurrent)},
        {kModularSinglePhaseOutput, "Frequency.................: ", GET(output.phase[0].frequency)},
        {kModular, "Bypass enabled............: ", GET(output.bypassEnabled)},
        {kModular, "Bypass Dip Speed..........: ", GET(output.bypassDipSpeed)},
        {kModular, "Turn On Load With Bypass..: ", GET(output.turnOnLoadWithBypass)},
        {kModular, "Forced Bypass enabled.....: ", GET(output.forcedBypass)},
        {kModular, "OFF Line Mode enabled.....: ", GET(output.offLineMode)},
        {kModular, "EPS Mode..................: ", GET(output.epsMode)},
    }};

// The same six fields in the same order as for the input, with one padding character less: 19
// characters of "Voltage" and phase text plus seven dots make 26.
const std::vector<PhaseQuantity> kOutputPhaseQuantities = {
    {"Voltage (\"{}\" phase).......: ", &TUpsInOutPhase::voltage},
    {"Active Power (\"{}\" phase)..: ", &TUpsInOutPhase::activePower},
    {"Apparent Power (\"{}\" phase): ", &TUpsInOutPhase::apparentPower},
    {"Current (\"{}\" phase).......: ", &TUpsInOutPhase::current},
    {"Peak Current (\"{}\" phase)..: ", &TUpsInOutPhase::peakCurrent},
    {"Frequency (\"{}\" phase).....: ", &TUpsInOutPhase::frequency},
};

// There is no phase block here, so lines keep their table order. Shared quantities such as the
// battery voltage are listed once for each set, which lets each set have its own sequence. The
// reserve time comes from the main record, not from the battery record.
const DataScreen kBatteryScreen = {
    "UPS BATTERY DATA READ",
    {{kModular, MsgModularBatteryData}, {kSingle, MsgBatteryData}},
    {
        {kSingle, "Battery Voltage....................: ", GET(battery.batteryVoltage)},
        {kSingle, "Reserve Threshold..................: ", GET(battery.reserveThreshold)},
        {kSingle, "Exhaust Threshold..................: ", GET(battery.exhaustThreshold)},
        {kSingle, "Thresholds mode....................: ", GET(battery.thresholdsMode)},
        {kSingle, "Auto Battery Test enabled..........: ", GET(battery.autoBatteryTest)},
        {kSingle, "Max Time on Battery................: ", GET(battery.maxTimeOnBattery)},
        {kSingle, "Max Time after Reserve.............: ", GET(battery.maxTimeAfterReserve)},
        {kSingle, "Autorestart enabled................: ", GET(battery.autorestart)},
        {kModular, "Battery Voltage....................: ", GET(battery.batteryVoltage)},
        {kModular, "Autonomy Reserve Time..............: ", GET(main.autonomyReserveTime)},
        {kModular, "Number of KB Installed.............: ", GET(battery.batteryBoxes)},
        {kModular, "KB Capacity........................: ", GET(battery.batteryBoxCapacity)},
        {kModular, "Current on Batteries...............: ", GET(battery.batteryCurrent)},
        {kModular, "Charger Status.....................: ", GET(battery.chargerStatus)},
        {kModular, "Charger enabled with UPS Off.......: ", GET(battery.chargerWithUpsOff)},
        {kModular, "Min. Battery Charge for UPS Restart: ", GET(battery.minChargeForRestart)},
        {kModular, "Autorestart enabled................: ", GET(battery.autorestart)},
        {kModular, "Startup On Battery enabled.........: ", GET(battery.startupOnBattery)},
    }};

// modulesOnLine[0] is shown under one of two labels: the count for L1 when the output is not
// single phase, otherwise the number of modules installed. The L2 and L3 lines vanish in the
// single-phase case, while the L1 output state stays. The conditions read outputConfiguration, so
// it has to be current when the lines are built.
const DataScreen kHardwareScreen = {
    "UPS HARDWARE DATA READ",
    {{kModular, MsgModularHardwareData},
     {kSingle, MsgHardwareData},
     {kSingle, MsgBuzzerState},
     {kAllFamilies, MsgClock}},
    {
        {kSingle, "Faulty modules...................: ", GET(hardware.faultyModules)},
        {kSingle, "Faulty type......................: ", GET(hardware.faultyType)},
        {kSingle, "Vin A/D converter................: ", GET(hardware.vinAd)},
        {kSingle, "Iin A/D converter................: ", GET(hardware.iinAd)},
        {kSingle, "Vout A/D converter...............: ", GET(hardware.voutAd)},
        {kSingle, "Iout A/D converter...............: ", GET(hardware.ioutAd)},
        {kSingle, "Positive BUS voltage.............: ", GET(hardware.positiveBus)},
        {kSingle, "Negative BUS voltage.............: ", GET(hardware.negativeBus)},
        {kSingle, "UPS Buzzer enabled...............: ", GET(hardware.buzzerState)},
        {kModular, "Input Configuration..............: ", GET(hardware.inputConfiguration)},
        {kModular, "Output Configuration.............: ", GET(hardware.outputConfiguration)},
        {kModular, "L1 installed modules number......: ", GET(hardware.modulesOnLine[0]), OutputIsNotSinglePhase},
        {kModular, "L2 installed modules number......: ", GET(hardware.modulesOnLine[1]), OutputIsNotSinglePhase},
        {kModular, "L3 installed modules number......: ", GET(hardware.modulesOnLine[2]), OutputIsNotSinglePhase},
        {kModular, "Number of modules installed......: ", GET(hardware.modulesOnLine[0]), OutputIsSinglePhase},
        {kModular, "L1 Output State..................: ", GET(hardware.outputState[0])},
        {kModular, "L2 Output State..................: ", GET(hardware.outputState[1]), OutputIsNotSinglePhase},
        {kModular, "L3 Output State..................: ", GET(hardware.outputState[2]), OutputIsNotSinglePhase},
        {kModular, "Relay interface - Mains/Battery..: ", GET(hardware.contactMainsBattery)},
        {kModular, "Relay interface - Battery Reserve: ", GET(hardware.contactBatteryReserve)},
        {kModular, "Relay interface - General Alarm..: ", GET(hardware.contactGeneralAlarm)},
        {kModular, "Relay interface - Overload.......: ", GET(hardware.contactOverload)},
        {kAllFamilies, "UPS Clock (hh:mm:ss dd/mm/yy)....: ", GET(hardware.upsClock)},
    }};

// The counters common to both sets come first, followed by those of one set. The new order of a
// line here is directly the order on the terminal, as nothing regroups this table.
const DataScreen kHistoryScreen = {
    "UPS HISTORY DATA READ",
    {{kModular, MsgModularHistoryData}, {kSingle, MsgHistoryData}},
    {
        {kAllFamilies, "UPS operating time.......: ", GET(history.upsOperatingTime)},
        {kAllFamilies, "Inverter operating time..: ", GET(history.inverterOperatingTime)},
        {kAllFamilies, "UPS interventions........: ", GET(history.upsInterventions)},
        {kAllFamilies, "Battery full discharges..: ", GET(history.batteryFullDischarges)},
        {kAllFamilies, "Bypass/Stabiliser interv.: ", GET(history.bypassInterventions)},
        {kSingle, "Overheatings.............: ", GET(history.overheatings)},
        {kModular, "Charger operating time...: ", GET(history.chargerOperatingTime)},
        {kModular, "Battery Calibrations.....: ", GET(history.batteryCalibrations)},
        {kModular, "Battery Full Charges.....: ", GET(history.batteryFullCharges)},
        {kModular, "Battery Equalizations....: ", GET(history.batteryEqualizations)},
    }};

// The module screens: their lines read the module record.
const std::map<DiagMessage, std::vector<ScreenLine>> kModuleScreens = {
    {MsgModuleInfo,
     {{kAllFamilies, "Module ID..............: ", GET(module.id)},
      {kAllFamilies, "Installed on Phase.....: ", GET(module.info.installedPhase)},
      {kAllFamilies, "Active Nominal Power...: ", GET(module.info.activeNominalPower)},
      {kAllFamilies, "Apparent Nominal Power : ", GET(module.info.apparentNominalPower)},
      {kAllFamilies, "Battery charger Current: ", GET(module.info.chargerCurrent)},
      {kAllFamilies, "Firmware Version.......: ", GET(module.info.firmware)},
      {kAllFamilies, "Hardware Version.......: ", GET(module.info.hardwareVersion)},
      {kAllFamilies, "Serial Number..........: ", GET(module.info.serialNumber)}}},
    {MsgModuleMainData,
     {{kAllFamilies, "Work mode......: ", GET(module.main.workMode)},
      {kAllFamilies, "Battery charger: ", GET(module.main.batteryCharger)},
      {kAllFamilies, "Inverter.......: ", GET(module.main.inverter)},
      {kAllFamilies, "Booster........: ", GET(module.main.booster)},
      {kAllFamilies, "Overload.......: ", GET(module.main.overload)},
      {kAllFamilies, "Overheat.......: ", GET(module.main.overheat)}}},
    {MsgModuleInputData,
     {{kAllFamilies, "Module ID.....: ", GET(module.id)},
      {kAllFamilies, "Bypass Voltage: ", GET(module.input.bypassVoltage)},
      {kAllFamilies, "Voltage.......: ", GET(module.input.voltage)},
      {kAllFamilies, "Active Power..: ", GET(module.input.activePower)},
      {kAllFamilies, "Apparent Power: ", GET(module.input.apparentPower)},
      {kAllFamilies, "Current.......: ", GET(module.input.current)},
      {kAllFamilies, "Peak Current..: ", GET(module.input.peakCurrent)}}},
    {MsgModuleOutputData,
     {{kAllFamilies, "Module ID.....: ", GET(module.id)},
      {kAllFamilies, "Voltage.......: ", GET(module.output.voltage)},
      {kAllFamilies, "Active Power..: ", GET(module.output.activePower)},
      {kAllFamilies, "Apparent Power: ", GET(module.output.apparentPower)},
      {kAllFamilies, "Current.......: ", GET(module.output.current)},
      {kAllFamilies, "Peak Current..: ", GET(module.output.peakCurrent)}}},
    {MsgModuleHistoryData,
     {{kAllFamilies, "Total operating time..: ", GET(module.history.totalOperatingTime)},
      {kAllFamilies, "Booster operating time: ", GET(module.history.boosterOperatingTime)},
      {kAllFamilies, "Booster interventions : ", GET(module.history.boosterInterventions)},
      {kAllFamilies, "Bypass interventions..: ", GET(module.history.bypassInterventions)},
      {kAllFamilies, "Charger operating time: ", GET(module.history.chargerOperatingTime)},
      {kAllFamilies, "Overheatings..........: ", GET(module.history.overheatings)},
      {kAllFamilies, "Overloads.............: ", GET(module.history.overloads)},
      {kAllFamilies, "HV Bus Runaway........: ", GET(module.history.hvBusRunaway)},
      {kAllFamilies, "Output DC Level.......: ", GET(module.history.outputDcLevel)}}},
    {MsgModuleHardwareData,
     {{kAllFamilies, "Module ID.....................: ", GET(module.id)},
      {kAllFamilies, "Battery voltage...............: ", GET(module.hardware.batteryVoltage)},
      {kAllFamilies, "Charger status................: ", GET(module.hardware.chargerStatus)},
      {kAllFamilies, "Battery current...............: ", GET(module.hardware.batteryCurrent)},
      {kAllFamilies, "Positive BUS voltage..........: ", GET(module.hardware.positiveBus)},
      {kAllFamilies, "Negative BUS voltage..........: ", GET(module.hardware.negativeBus)},
      {kAllFamilies, "Inverter heat sink temperature: ", GET(module.hardware.inverterHeatSink)},
      {kAllFamilies, "Booster heat sink temperature : ", GET(module.hardware.boosterHeatSink)},
      {kAllFamilies, "Fan speed.....................: ", GET(module.hardware.fanSpeed)}}},
};

#undef GET

// Adds to the list without clearing it, so callers can put a title or other blocks before and
// after. The family test comes first, then the condition, then the getter, so a getter runs just
// for lines that are shown.
void AppendLines(StringList& list, const std::vector<ScreenLine>& lines, const TUpsData& values) {
    const uint8_t family = values.info.familyCode;
    for (const ScreenLine& line : lines) {
        if (InFamilies(line.families, family) && (!line.when || line.when(values))) {
            list.push_back(fmt::format("{}{}", line.label, line.value(values)));
        }
    }
}

// The quantity is the outer loop, so the three phases of one quantity stand together: voltage R,
// S, T, then active power R, S, T. Six quantities give 18 lines. No family test happens here; the
// caller has made it.
void AppendPhaseLines(StringList& list, const std::vector<PhaseQuantity>& quantities,
                      const std::array<TUpsInOutPhase, 3>& phases) {
    for (const PhaseQuantity& quantity : quantities) {
        for (std::size_t p = 0; p < phases.size(); ++p) {
            // The pattern comes from a table and is not a compile-time constant, so fmt::runtime
            // is needed to pass it. The value is appended after formatting, so braces in it are
            // not read as placeholders.
            list.push_back(fmt::format(fmt::runtime(quantity.labelPattern), kPhaseLetters[p]) +
                           phases[p].*quantity.field);
        }
    }
}

// The screen's lines; the per-phase block, when the family has one, goes
// right after the single-UPS lines (the modular lines of the other families
// follow it).
StringList BuildLines(const DataScreen& screen, const TUpsData& values,
                      const std::vector<PhaseQuantity>* phaseQuantities = nullptr, Families phaseFamilies = 0,
                      const std::array<TUpsInOutPhase, 3>* phases = nullptr) {
    StringList list{std::string(screen.title)};
    // Without a phase block the table is shown in its own order. Past this point phases is
    // dereferenced, so a caller that passes phaseQuantities must pass phases too.
    if (!phaseQuantities || !InFamilies(phaseFamilies, values.info.familyCode)) {
        AppendLines(list, screen.lines, values);
        return list;
    }
    // The split compares sets for equality and is not a family test. A line for part of the
    // modular families, such as kModularSinglePhaseInput, goes into the first group, and
    // AppendLines still drops it if the family does not match. Copying the lines is cheap: they
    // hold views and function pointers.
    std::vector<ScreenLine> single;
    std::vector<ScreenLine> modular;
    for (const ScreenLine& line : screen.lines) {
        (line.families == kModular ? modular : single).push_back(line);
    }
    AppendLines(list, single, values);
    AppendPhaseLines(list, *phaseQuantities, *phases);
    AppendLines(list, modular, values);
    return list;
}

// Stops at the first request that fails, leaving the later ones unsent. With no request for this
// family it returns true, and the screen is built from the values already held.
bool SendRequests(MonitorContext& context, const std::vector<ScreenRequest>& requests) {
    const uint8_t family = context.FamilyCode();
    for (const ScreenRequest& request : requests) {
        if (InFamilies(request.families, family) && !context.session.SendRequest(request.code)) {
            return false;
        }
    }
    return true;
}

// The loop of a data screen: request, lines, refresh prompt.
template <typename Lines>
void RunDataScreen(MonitorContext& context, const std::vector<ScreenRequest>& requests, Lines buildLines,
                   bool refresh = true, bool paging = false) {
    // Each round sends the requests again, so a refresh shows newly read values. The loop ends
    // when a request fails, without drawing, or when ShowScreen returns false.
    for (;;) {
        if (!SendRequests(context, requests)) {
            return;
        }
        // Read after the last request, so the lines can use the replies to them together. The list
        // owns its strings and does not depend on the values afterwards.
        const StringList list = buildLines(context.session.Values());
        if (!context.screen.ShowScreen(list, refresh, paging)) {
            return;
        }
    }
}

void RunTableScreen(MonitorContext& context, const DataScreen& screen, bool refresh = true) {
    // Capturing the screen by reference is fine because the loop finishes before this call
    // returns.
    RunDataScreen(
        context, screen.requests, [&](const TUpsData& values) { return BuildLines(screen, values); }, refresh);
}

// The total is the number of lines received, not a separate counter. Lines are copied in the order
// given, so the "most recent first" in the heading relies on the values already being sorted that
// way.
void AppendEventLines(StringList& list, const StringList& lines) {
    if (lines.empty()) {
        list.push_back("- None");
        return;
    }
    list.push_back(fmt::format("Total Count (most recent first): {}", lines.size()));
    list.insert(list.end(), lines.begin(), lines.end());
}

}  // namespace

// Gives the same lines as the main data screen for values the caller already has, without a
// request or a prompt.
StringList MainDataLines(const TUpsData& values) {
    return BuildLines(kMainScreen, values);
}

// The address of the phase array is used during this call alone, and the returned strings are
// copies, so values need not outlive it.
StringList InputDataLines(const TUpsData& values) {
    return BuildLines(kInputScreen, values, &kInputPhaseQuantities, kThreePhaseInput, &values.input.phase);
}

// The block depends on the output side: a family in kThreePhaseInput but not in kThreePhaseOutput
// gets the block on the input screen and single lines here.
StringList OutputDataLines(const TUpsData& values) {
    return BuildLines(kOutputScreen, values, &kOutputPhaseQuantities, kThreePhaseOutput, &values.output.phase);
}

// The caller supplies the title because the module tables hold lines only. A code without a table
// gives a list with just the title, not an error. Lines are filtered by the UPS family, not by
// anything in the module record.
StringList ModuleLines(DiagMessage code, std::string_view title, const TUpsData& values) {
    StringList list{std::string(title)};
    if (auto found = kModuleScreens.find(code); found != kModuleScreens.end()) {
        AppendLines(list, found->second, values);
    }
    return list;
}

// Passes refresh as false, unlike the other table screens.
void ShowInfoData(MonitorContext& context) {
    RunTableScreen(context, kInfoScreen, false);
}
void ShowMainData(MonitorContext& context) {
    RunTableScreen(context, kMainScreen);
}
void ShowBatteryData(MonitorContext& context) {
    RunTableScreen(context, kBatteryScreen);
}
void ShowHardwareData(MonitorContext& context) {
    RunTableScreen(context, kHardwareScreen);
}
void ShowHistoryData(MonitorContext& context) {
    RunTableScreen(context, kHistoryScreen);
}

// Passes InputDataLines as the builder, since RunTableScreen would build the lines without the
// phase block.
void ShowInputData(MonitorContext& context) {
    RunDataScreen(context, kInputScreen.requests, InputDataLines);
}

// Shares OutputDataLines with outside callers, so a change to the line order there shows on this
// screen too.
void ShowOutputData(MonitorContext& context) {
    RunDataScreen(context, kOutputScreen.requests, OutputDataLines);
}

// Uses the common loop with paging turned on, as the list can be of any length. A failed request
// leaves the screen, whereas the modular event list returns to its selection.
void ShowEventList(MonitorContext& context) {
    RunDataScreen(
        context, {{kAllFamilies, MsgEventList}},
        [](const TUpsData& values) {
            StringList list{"UPS EVENTS LIST READ"};
            AppendEventLines(list, values.events.eventLines);
            return list;
        },
        true, true);
}

// Nothing as the result means no list was chosen, which ends the caller's loop. The accepted range
// 0 to 3 must stay in step with the choices named in the prompt.
std::optional<int> AskEventListSelector(Screen& screen) {
    return screen.AskNumber(
        fmt::format("Select List ({}=all; {}=critical; {}=warning; {}=info) or <blank> to exit): ", "0", "1", "2", "3"),
        0, 3);
}

// Two nested uses of one loop: again true repeats the request for the same list, again false asks
// for a list first. Choosing 2 and then refreshing sends "2" again without a prompt; leaving the
// shown list leads back to the selection, and an empty choice there is the way out.
void ShowModularEventList(MonitorContext& context) {
    bool again = false;
    int selector = 0;
    for (;;) {
        // Cleared before the request so that lines of a previously chosen list cannot be shown as
        // part of the next one.
        context.session.UpdateValues([](TUpsData& values) { values.events.eventLines.clear(); });
        if (!again) {
            context.screen.WriteTitle("UPS EVENTS LIST READ");
            const auto chosen = AskEventListSelector(context.screen);
            if (!chosen) {
                return;
            }
            selector = *chosen;
        }
        // The selector travels as decimal text. On failure the loop goes back to the prompt,
        // because repeating with again still true would resend at once without the user having a
        // say.
        if (!context.session.SendRequest(MsgModularEventList, {fmt::format("{}", selector)})) {
            again = false;
            continue;
        }
        const TUpsData values = context.session.Values();
        // The heading names the list recorded in the values, not the local selector.
        StringList list{fmt::format("UPS \"{}\" EVENTS LIST READ", EventListName(values.events.selectedList))};
        // Checked before the lines, so a count that is not available is told apart from a list
        // that is merely empty, which shows "- None".
        if (values.events.eventCount == kNotAvailable) {
            list.push_back("- Not available");
        } else {
            AppendEventLines(list, values.events.eventLines);
        }
        // The answer steers the next round: true skips title and prompt, false brings both back,
        // after a blank line.
        again = context.screen.ShowScreen(list, true, true);
        if (!again) {
            context.screen.WriteBlankLines(1);
        }
    }
}

void ShowAlarmList(MonitorContext& context) {
    for (;;) {
        // Done on each round, refreshes included, so an alarm that has ended does not stay on the
        // screen from the previous reading.
        context.session.UpdateValues([](TUpsData& values) { values.alarms.alarmLines.clear(); });
        if (!context.session.SendRequest(MsgActiveAlarms)) {
            return;
        }
        const TUpsData values = context.session.Values();
        StringList list{"UPS ALARMS LIST READ"};
        const StringList& lines = values.alarms.alarmLines;
        // The availability marker wins over any lines. Otherwise the total is the number of lines,
        // and unlike the event lists the heading promises no order.
        if (values.alarms.activeAlarmCount == kNotAvailable) {
            list.push_back("- Not available");
        } else if (!lines.empty()) {
            list.push_back(fmt::format("Total Count: {}", lines.size()));
            list.insert(list.end(), lines.begin(), lines.end());
        } else {
            list.push_back("- None");
        }
        if (!context.screen.ShowScreen(list, true, true)) {
            return;
        }
    }
}

void RunModuleScreen(MonitorContext& context, DiagMessage code, std::string_view title) {
    Screen& screen = context.screen;
    // The count is text from the identification data; text that does not parse becomes 0 and ends
    // in the error below. It is read once, so the module range stays the same until the screen is
    // left.
    const int modules = TryParseInt32(context.session.Values().info.moduleCount).value_or(0);
    if (modules <= 0) {
        screen.WriteError("No Modules available");
        return;
    }
    const bool several = modules > 1;
    const bool refresh = code != MsgModuleInfo || several;
    // Modules are numbered from 0, so the upper bound is one less than the count: four modules
    // give "0-3". AskNumber gets the same bounds, which keeps the prompt and the check in
    // agreement.
    const std::string rangePrompt = fmt::format("< Press {}-{} for Modules or \"ENTER\" to exit >", 0, modules - 1);
    auto askModule = [&]() -> std::optional<int> {
        screen.WriteBlankLines(1);
        return screen.AskNumber(rangePrompt, 0, modules - 1);
    };
    // With one module there is nothing to choose and number 0 is requested directly. With several,
    // an empty answer leaves this without a value and the loop below is not entered.
    std::optional<int> module = 0;
    if (several) {
        module = askModule();
    }
    // Each round requests and shows the module held here. Taking a continue without changing it is
    // a refresh; giving it no value ends the screen.
    while (module) {
        if (!context.session.SendRequest(code, {fmt::format("{}", *module)})) {
            return;
        }
        // A local copy, so the reference to its status stays valid for the whole round.
        const TUpsData values = context.session.Values();
        const std::string& status = values.module.status;
        // The module's own status is checked before the lines are built, so a record without
        // usable data is not displayed. "0" is the one value that goes on to the display; "1" to
        // "3" have their own messages and any other text gets the general one. With several
        // modules the user may pick another, with one the screen ends.
        if (status != "0") {
            screen.WriteError(status == "1"   ? "Module is not present"
                              : status == "2" ? "No answer from Module"
                              : status == "3" ? "Function not supported by Module"
                                              : "Unknown Module Status");
            if (!several) {
                return;
            }
            module = askModule();
            continue;
        }
        screen.WriteLines(ModuleLines(code, title, values), false);
        if (!several) {
            const ConsoleKey key = screen.AskKey(refresh ? kRefreshPrompt : kEnterPrompt, true);
            // Continues with module unchanged, so the same module is requested again and its lines
            // are rebuilt from the new reply.
            if (key.character == 'R' || key.character == 'r') {
                continue;
            }
            if (key.character >= '0' && key.character <= '9') {
                module = key.character - '0';
                continue;
            }
            return;
        }
        if (!refresh) {
            module = askModule();
            continue;
        }
        screen.WriteBlankLines(1);
        // The answer is text since it can be the letter R or a module number; nothing means the
        // user leaves.
        const auto answer = screen.AskModuleOrRefresh(
            fmt::format("< Press \"R\" for refresh; {}-{} for Modules; \"ENTER\" to exit >", 0, modules - 1), 0,
            modules - 1);
        if (!answer) {
            return;
        }
        screen.WriteBlankLines(1);
        // For "R" the number is kept and the next round reads the same module again. Otherwise the
        // text is the new number: with module 1 on screen, "3" makes the next request ask for
        // module 3.
        if (*answer != "R") {
            module = TryParseInt32(*answer).value_or(0);
        }
    }
}

}  // namespace ondalink::console

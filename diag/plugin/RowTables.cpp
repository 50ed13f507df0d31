/*
 * Holds the row tables of the data windows and turns a reply field into the text of its row. Field
 * names are resolved to item indexes at compile time, and each table is wrapped with a caption key
 * and a message code in a spec that is handed out by reference. A window walks the rows of its
 * spec and passes each one to FormatRow with the split reply. The row's format alone selects the
 * formatter, so a new row of a known format needs only a table entry.
 */
#include "diag/plugin/RowTables.h"

#include <array>

#include "common/protocol/DiagCodes.h"
#include "common/protocol/DiagReplyFields.h"
#include "diag/plugin/DllUtils.h"
#include "diag/plugin/FamilyFormat.h"

namespace ondalink::plugin {
namespace {

using enum RowFormat;
using namespace ondalink::protocol;

// The rows name their fields as the reply table does; each helper turns a
// name into the item of its window's reply.
constexpr auto InputItem = [](std::string_view name) consteval {
    // The lambda is consteval, so the name lookup runs in the compiler and only the index remains
    // in the table.
    return ReplyItemIndex(MsgInputData, name);
};
// The helper must belong to the same message as the table it is used in: "Voltage" is looked up in
// the input reply by InputItem and in the output reply by this one.
constexpr auto OutputItem = [](std::string_view name) consteval {
    return ReplyItemIndex(MsgOutputData, name);
};
constexpr auto BatteryItem = [](std::string_view name) consteval {
    return ReplyItemIndex(MsgBatteryData, name);
};
constexpr auto HardwareItem = [](std::string_view name) consteval {
    return ReplyItemIndex(MsgHardwareData, name);
};
constexpr auto HistoryItem = [](std::string_view name) consteval {
    return ReplyItemIndex(MsgHistoryData, name);
};

// Table order is screen order from top to bottom. The first string is a lookup key rather than
// display text, and a key without a text gives an empty caption.
constexpr std::array<ValueRow, 9> kInputRows = {{
    {"IOInputVoltage", InputItem("Voltage"), Plain, " V"},
    {"IOInputApPower", InputItem("ApparentPower"), Plain, " VA"},
    {"IOInputAcPower", InputItem("ActivePower"), Plain, " W"},
    {"IOInputCurrent", InputItem("Current"), Tenths, " A"},
    {"IOInputPeakCurrent", InputItem("PeakCurrent"), Tenths, " A"},
    {"IONeutral", InputItem("NeutralSense"), OnOff, ""},
    {"IONeutralWhileRun", InputItem("NeutralSenseRunning"), OnOff, ""},
    {"IOPll", InputItem("Pll"), OnOff, ""},
    {"IOPllLockRange", InputItem("PllExtendedLockRange"), OnOff, ""},
}};

// The array size must follow the number of rows. One entry too many does not compile, but a size
// that is too large appends zeroed rows: empty caption key, format Plain and field 0, which is the
// reply code.
constexpr std::array<ValueRow, 12> kOutputRows = {{
    {"IOOutputVoltage", OutputItem("Voltage"), Plain, " V"},
    {"IOOutputApPower", OutputItem("ApparentPower"), Plain, " VA"},
    {"IOOutputAcPower", OutputItem("ActivePower"), Plain, " W"},
    {"IOOutputCurrent", OutputItem("Current"), Tenths, " A"},
    {"IOOutputPeakCurrent", OutputItem("PeakCurrent"), Tenths, " A"},
    {"IOOutFrequency", OutputItem("Frequency"), Frequency, ""},
    {"IOBypass", OutputItem("Bypass"), OnOff, ""},
    {"IOForcedBypass", OutputItem("ForcedBypass"), OnOff, ""},
    {"IODip", OutputItem("DipSpeed"), DipLevel, ""},
    {"IOOffLine", OutputItem("OffLine"), OnOff, ""},
    {"IOLoadWaitingMode", OutputItem("LoadWaiting"), OnOff, ""},
    {"IONoLoadThresold", OutputItem("LoadWaitingThreshold"), Plain, " W"},
}};

// FormatRow hands the unit on for Plain and Tenths only; the other formats ignore it.
constexpr std::array<ValueRow, 8> kBatteryRows = {{
    {"BattValue", BatteryItem("BatteryVoltage"), Tenths, " V"},
    {"BattReserve", BatteryItem("ReserveThreshold"), Tenths, " V"},
    {"BattExhaust", BatteryItem("ExhaustThreshold"), Tenths, " V"},
    {"BattAutothresholds", BatteryItem("ThresholdsMode"), ThresholdsMode, ""},
    {"BattAutotest", BatteryItem("AutoBatteryTest"), OnOff, ""},
    {"BattMaxBatteryTime", BatteryItem("MaxTimeOnBattery"), BatteryTime, ""},
    {"BattMaxReserveTime", BatteryItem("MaxTimeAfterReserve"), BatteryTime, ""},
    {"BattAutorestart", BatteryItem("Autorestart"), OnOff, ""},
}};

// FaultyModules feeds two rows: Plain shows the item itself, while FaultyModule also reads the
// item after it, so those two must stay neighbours in the reply.
constexpr std::array<ValueRow, 8> kHardwareRows = {{
    {"HwFaultModules", HardwareItem("FaultyModules"), Plain, ""},
    {"HwIdFaultMod", HardwareItem("FaultyModules"), FaultyModule, ""},
    {"HwBusPosVoltage", HardwareItem("BusPositive"), Plain, " V"},
    {"HwBusNegVoltage", HardwareItem("BusNegative"), NegativeBus, ""},
    {"HwVin", HardwareItem("AdInputVoltage"), Plain, "", true},
    {"HwIin", HardwareItem("AdInputCurrent"), Plain, "", true},
    {"HwVout", HardwareItem("AdOutputVoltage"), Plain, "", true},
    {"HwIout", HardwareItem("AdOutputCurrent"), Plain, "", true},
}};

constexpr std::array<ValueRow, 6> kHistoryRows = {{
    {"HistTotalTime", HistoryItem("OperatingTime"), RunTime, ""},
    {"HistBoosterTime", HistoryItem("InverterTime"), RunTime, ""},
    {"HistBoosterNum", HistoryItem("Interventions"), Plain, ""},
    {"HistBatteryDisch", HistoryItem("FullDischarges"), Plain, ""},
    {"HistBypass", HistoryItem("BypassInterventions"), Plain, ""},
    {"HistOverheatings", HistoryItem("Overheatings"), Plain, ""},
}};

// Each spec holds a span over its array, not a copy; both are static, so the references returned
// below stay valid while windows use them. The code must name the message whose helper built the
// rows, or the indexes would point into a different reply.
const RowWindowSpec kInput{"IOInData", MsgInputData, kInputRows};
const RowWindowSpec kOutput{"IOOutData", MsgOutputData, kOutputRows};
const RowWindowSpec kBattery{"Battery", MsgBatteryData, kBatteryRows};
const RowWindowSpec kHardware{"Hardware", MsgHardwareData, kHardwareRows};
const RowWindowSpec kHistory{"History", MsgHistoryData, kHistoryRows};

}  // namespace

const RowWindowSpec& InputWindowSpec() {
    return kInput;
}
const RowWindowSpec& OutputWindowSpec() {
    return kOutput;
}
const RowWindowSpec& BatteryWindowSpec() {
    return kBattery;
}
const RowWindowSpec& HardwareWindowSpec() {
    return kHardware;
}
const RowWindowSpec& HistoryWindowSpec() {
    return kHistory;
}

std::string FormatRow(const ValueRow& row, const StringList& items, const PluginTexts& texts, const ValueWords& words,
                      char decimalSeparator) {
    // The range check lets a short reply through without reading past its end: with items 0 to 4,
    // asking for 5 gives the not-available mark.
    auto field = [&items](size_t n) { return n < items.size() ? items[n] : std::string(kFieldNotAvailable); };
    const std::string value = field(row.field);
    std::string text;
    // There is no default case, so a new RowFormat value needs its own case here; without one the
    // text stays empty.
    switch (row.format) {
        case Plain:
            text = FormatValue(value, row.unit, false, 0, words, decimalSeparator);
            break;
        case Tenths:
            // Differs from Plain just in the two arguments that turn scaling on and ask for one
            // decimal.
            text = FormatValue(value, row.unit, true, 1, words, decimalSeparator);
            break;
        case OnOff:
            text = FormatOnOff(value, words);
            break;
        case Frequency:
            text = FormatFrequency(value, words);
            break;
        case DipLevel:
            text = FormatDipLevel(value, texts, words);
            break;
        case ThresholdsMode:
            text = FormatThresholdsMode(value, texts, words);
            break;
        case BatteryTime:
            text = FormatBatteryTime(value, texts, words);
            break;
        case RunTime:
            text = FormatRunTime(value, words);
            break;
        case FaultyModule:
            // The second item goes through the same range check, so a reply that ends at row.field
            // passes the mark as second argument.
            text = FormatFaultyModule(value, field(row.field + 1), words);
            break;
        case NegativeBus:
            text = FormatNegativeBus(value, words);
            break;
    }
    // The cases set text instead of returning, so the padding is applied here once for all
    // formats.
    return PadWithBlanks(text);
}

}  // namespace ondalink::plugin

#include "diag/plugin/RowTables.h"

#include <array>

#include "common/protocol/DiagCodes.h"
#include "diag/plugin/DllUtils.h"
#include "diag/plugin/FamilyFormat.h"

namespace ondalink::plugin {
namespace {

using enum RowFormat;
using namespace ondalink::protocol;

constexpr std::array<ValueRow, 9> kInputRows = {{
    {"IOInputVoltage", 1, Plain, " V"},
    {"IOInputApPower", 3, Plain, " VA"},
    {"IOInputAcPower", 2, Plain, " W"},
    {"IOInputCurrent", 4, Tenths, " A"},
    {"IOInputPeakCurrent", 5, Tenths, " A"},
    {"IONeutral", 7, OnOff, ""},
    {"IONeutralWhileRun", 8, OnOff, ""},
    {"IOPll", 9, OnOff, ""},
    {"IOPllLockRange", 10, OnOff, ""},
}};

constexpr std::array<ValueRow, 12> kOutputRows = {{
    {"IOOutputVoltage", 1, Plain, " V"},
    {"IOOutputApPower", 3, Plain, " VA"},
    {"IOOutputAcPower", 2, Plain, " W"},
    {"IOOutputCurrent", 4, Tenths, " A"},
    {"IOOutputPeakCurrent", 5, Tenths, " A"},
    {"IOOutFrequency", 6, Frequency, ""},
    {"IOBypass", 7, OnOff, ""},
    {"IOForcedBypass", 8, OnOff, ""},
    {"IODip", 9, DipLevel, ""},
    {"IOOffLine", 10, OnOff, ""},
    {"IOLoadWaitingMode", 11, OnOff, ""},
    {"IONoLoadThresold", 12, Plain, " W"},
}};

constexpr std::array<ValueRow, 8> kBatteryRows = {{
    {"BattValue", 1, Tenths, " V"},
    {"BattReserve", 2, Tenths, " V"},
    {"BattExhaust", 3, Tenths, " V"},
    {"BattAutothresholds", 4, ThresholdsMode, ""},
    {"BattAutotest", 5, OnOff, ""},
    {"BattMaxBatteryTime", 6, BatteryTime, ""},
    {"BattMaxReserveTime", 7, BatteryTime, ""},
    {"BattAutorestart", 8, OnOff, ""},
}};

constexpr std::array<ValueRow, 8> kHardwareRows = {{
    {"HwFaultModules", 1, Plain, ""},
    {"HwIdFaultMod", 1, FaultyModule, ""},
    {"HwBusPosVoltage", 7, Plain, " V"},
    {"HwBusNegVoltage", 8, NegativeBus, ""},
    {"HwVin", 3, Plain, "", true},
    {"HwIin", 4, Plain, "", true},
    {"HwVout", 5, Plain, "", true},
    {"HwIout", 6, Plain, "", true},
}};

constexpr std::array<ValueRow, 6> kHistoryRows = {{
    {"HistTotalTime", 1, RunTime, ""},
    {"HistBoosterTime", 2, RunTime, ""},
    {"HistBoosterNum", 3, Plain, ""},
    {"HistBatteryDisch", 4, Plain, ""},
    {"HistBypass", 5, Plain, ""},
    {"HistOverheatings", 6, Plain, ""},
}};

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
    auto field = [&items](size_t n) { return n < items.size() ? items[n] : std::string(kFieldNotAvailable); };
    const std::string value = field(row.field);
    std::string text;
    switch (row.format) {
        case Plain:
            text = FormatValue(value, row.unit, false, 0, words, decimalSeparator);
            break;
        case Tenths:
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
            text = FormatFaultyModule(value, field(row.field + 1), words);
            break;
        case NegativeBus:
            text = FormatNegativeBus(value, words);
            break;
    }
    return PadWithBlanks(text);
}

}  // namespace ondalink::plugin

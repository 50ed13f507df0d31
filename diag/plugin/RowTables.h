#pragma once

// The rows of the input, output, battery, hardware and history windows: the
// caption key, the reply field and how the field is shown. One loop fills
// any of them.

#include <span>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"
#include "diag/plugin/PluginTexts.h"

namespace ondalink::plugin {

enum class RowFormat {
    Plain,           // FormatValue without scaling, with the row's unit
    Tenths,          // FormatValue scaled with 1 decimal
    OnOff,           // FormatOnOff
    Frequency,       // FormatFrequency
    DipLevel,        // FormatDipLevel
    ThresholdsMode,  // FormatThresholdsMode
    BatteryTime,     // FormatBatteryTime
    RunTime,         // FormatRunTime
    FaultyModule,    // FormatFaultyModule of the field and the next one
    NegativeBus,     // FormatNegativeBus
};

struct ValueRow {
    std::string_view captionKey;  // UPSCUSTOM, empty default
    size_t field;                 // item of the reply (0 is the code), by its field name
    RowFormat format;
    std::string_view unit;
    bool hidden = false;  // filled but not shown
};

// One window of rows: its caption key, its request and reply code, its rows.
struct RowWindowSpec {
    std::string_view captionKey;
    int code;
    std::span<const ValueRow> rows;
};

const RowWindowSpec& InputWindowSpec();
const RowWindowSpec& OutputWindowSpec();
const RowWindowSpec& BatteryWindowSpec();
const RowWindowSpec& HardwareWindowSpec();
const RowWindowSpec& HistoryWindowSpec();

// What the row shows for the reply's items, already padded with blanks. A
// field the reply does not carry counts as "&" (the server always sends the
// full count; a short line shows Unavailable instead of failing).
std::string FormatRow(const ValueRow& row, const StringList& items, const PluginTexts& texts, const ValueWords& words,
                      char decimalSeparator);

}  // namespace ondalink::plugin

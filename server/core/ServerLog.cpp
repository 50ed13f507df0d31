/*
 * Turns the current measures into one separated text row and appends it, or a log line, to a file
 * under InstallPath. AppendDataSample has BuildDataRow format the columns through the helpers and
 * join header and values in the same order. A helper returns empty text for a column that is
 * switched off or has no reading, so the number of fields stays the same.
 */
#include "server/core/ServerLog.h"

#include <cmath>

#include <fmt/format.h>

#include "common/GlobalUtils.h"

namespace ondalink::server {

namespace {

bool IsReported(const std::string& value) {
    return !value.empty() && value != kFieldNotAvailable && value != kFieldNotApplicable;
}

std::string VoltageColumn(bool enabled, const std::string& value) {
    return enabled && IsReported(value) ? value : std::string();
}

struct PowerColumn {
    std::string value;
    std::string_view unit;
};

// Active power in W comes first, and the load in % stands in when it is not reported, so phases of
// one row can differ in unit. With neither, the unit is empty too and the heading reads
// "OutputPower_R()".
PowerColumn PowerColumnOf(bool enabled, const std::string& activePower, float load) {
    if (!enabled) return {};
    if (IsReported(activePower)) return {activePower, "W"};
    if (load != kLoadNotAvailable && load != kLoadNotApplicable) return {fmt::format("{:.1f}", load), "%"};
    return {};
}

std::string BatteryVoltageColumn(bool enabled, const std::string& tenths) {
    if (!enabled) return {};
    auto value = TryParseInt64(tenths);
    if (!value) return {};
    int64_t v = *value;
    // The sign is kept apart because integer division loses it for small values: "-5" has the
    // quotient 0 and still gives "-0.5", while "545" gives "54.5".
    std::string sign = v < 0 ? "-" : "";
    if (v < 0) v = -v;
    return fmt::format("{}{}.{}", sign, v / 10, v % 10);
}

}  // namespace

std::string FormatChargeColumn(float percent) {
    std::string text = fmt::format("{:.1f}", static_cast<double>(percent));
    if (text.size() >= 2 && text.ends_with(".0")) text.resize(text.size() - 2);
    // A slightly negative charge such as -0.04 rounds to "-0.0", is cut to "-0" and ends as "0".
    if (text == "-0") text = "0";
    return text;
}

DataRow BuildDataRow(const TSetupData& setup, const TUpsData& ups) {
    const TDataColumns& c = setup.DataColumns;
    const std::string& sep = setup.DataSeparator;
    PowerColumn powerR = PowerColumnOf(c.PoutR, ups.Output.PhaseR.ActivePower, ups.MainData.LoadR);
    PowerColumn powerS = PowerColumnOf(c.PoutS, ups.Output.PhaseS.ActivePower, ups.MainData.LoadS);
    PowerColumn powerT = PowerColumnOf(c.PoutT, ups.Output.PhaseT.ActivePower, ups.MainData.LoadT);

    StringList header = {
        "Date",
        "Time",
        "InputVoltage_R(V)",
        "InputVoltage_S(V)",
        "InputVoltage_T(V)",
        "OutputVoltage_R(V)",
        "OutputVoltage_S(V)",
        "OutputVoltage_T(V)",
        fmt::format("OutputPower_R({})", powerR.unit),
        fmt::format("OutputPower_S({})", powerS.unit),
        fmt::format("OutputPower_T({})", powerT.unit),
        "BatteryVoltage(V)",
        "BatteryCharge(%)",
        "AutonomyTime(sec)",
    };
    // Values pair with the header by position alone, so a new column must go to the same place in
    // both lists. Charge and autonomy have no column flag and are filled in every row.
    StringList values = {
        VoltageColumn(c.VinR, ups.Input.PhaseR.Voltage),
        VoltageColumn(c.VinS, ups.Input.PhaseS.Voltage),
        VoltageColumn(c.VinT, ups.Input.PhaseT.Voltage),
        VoltageColumn(c.VoutR, ups.Output.PhaseR.Voltage),
        VoltageColumn(c.VoutS, ups.Output.PhaseS.Voltage),
        VoltageColumn(c.VoutT, ups.Output.PhaseT.Voltage),
        powerR.value,
        powerS.value,
        powerT.value,
        BatteryVoltageColumn(c.Vbatt, ups.Battery.BatteryVoltage),
        FormatChargeColumn(setup.UpsSetup.UpsBatteryCapacity),
        std::to_string(ups.MainData.SecondsLeft),
    };
    DataRow row;
    for (size_t i = 0; i < header.size(); ++i) {
        if (i > 0) row.Header += sep;
        row.Header += header[i];
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) row.Values += sep;
        row.Values += values[i];
    }
    return row;
}

bool ServerLog::AppendLogLine(std::string_view text) {
    if (!setup_.LogEnabled || setup_.InstallPath.empty()) return false;
    // The path is joined as it stands, so InstallPath must end with a directory separator.
    return AppendTextLine(setup_.InstallPath + std::string(kServerLogFile), "", "", text, setup_.LogMaxSize, 0, clock_);
}

bool ServerLog::AppendDataSample(const TUpsData& ups) {
    if (!setup_.DataEnabled || setup_.InstallPath.empty()) return false;
    DataRow row = BuildDataRow(setup_, ups);
    return AppendTextLine(setup_.InstallPath + std::string(kDataFile), row.Header, setup_.DataSeparator, row.Values,
                          setup_.DataMaxSize, 1, clock_);
}

}  // namespace ondalink::server

#pragma once

// The server's two files under InstallPath: the server log data/ups_log.txt
// (one dated line per happening) and the data file data/ups_data.csv (one
// row of measures per data sample). Both go through AppendTextLine, which
// stamps the line, restarts a file at its size limit and writes the data
// file's header first in every new file. Callers hold the server lock.

#include <string>
#include <string_view>

#include "common/SetupData.h"
#include "common/UpsData.h"
#include "platform/Clock.h"

namespace ondalink::server {

inline constexpr std::string_view kServerLogFile = "data/ups_log.txt";
inline constexpr std::string_view kDataFile = "data/ups_data.csv";

// The header and the values of one data row, without date and time.
struct DataRow {
    std::string Header;  // every column, the power units of this row
    std::string Values;  // the values after date and time, joined by the separator
};

// The row of the current measures: the columns of the data file in order
// (input voltages R S T, output voltages R S T, output powers R S T with
// their unit, battery voltage, charge, autonomy); a column whose flag is off
// or whose value is not reported is empty.
DataRow BuildDataRow(const TSetupData& setup, const TUpsData& ups);

// The charge as written in the data file: rounded to one decimal, '.', no
// trailing zeros ("100", "57.5").
std::string FormatChargeColumn(float percent);

// Where the server's log lines go: the server log, or a test's recorder.
// Callers hold the server lock.
class LogLineSink {
public:
    virtual ~LogLineSink() = default;
    // Appends one line; false when it was not written.
    virtual bool AppendLogLine(std::string_view text) = 0;
};

class ServerLog final : public LogLineSink {
public:
    // The setup is read at every call (the paths and flags never change
    // after the start); both must outlive the object.
    ServerLog(const TSetupData& setup, platform::Clock& clock) : setup_(setup), clock_(clock) {}

    // Appends text to the server log when LogEnabled; false when it was not
    // written (write errors are otherwise ignored).
    bool AppendLogLine(std::string_view text) override;
    // Appends the current measures to the data file when DataEnabled.
    bool AppendDataSample(const TUpsData& ups);

private:
    const TSetupData& setup_;
    platform::Clock& clock_;
};

}  // namespace ondalink::server

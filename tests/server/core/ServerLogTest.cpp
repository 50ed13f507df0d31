/*
 * Checks how UPS measurements become rows of a data file and how rows and log lines reach the
 * disk. Fixed setup and measurement values go through BuildDataRow, and its header and values are
 * mostly compared as text, so a moved or lost column shows up. The file tests write through
 * ServerLog into a temporary directory, with a fake clock for the time. A row's values hold no
 * date or time; those two fields are put in front when the row is appended.
 */
#include "server/core/ServerLog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace ondalink::server {
namespace {

TSetupData AllColumnsOff() {
    TSetupData setup;
    TDataColumns& c = setup.DataColumns;
    c.VinR = c.VinS = c.VinT = c.VoutR = c.VoutS = c.VoutT = c.PoutR = c.PoutS = c.PoutT = c.Vbatt = 0;
    c.BattChg = c.AutTime = 0;
    return setup;
}

// The markers "&" and "@" and the empty string all end up as empty fields. Phase R has a load but
// no power, S has both and T has neither, which covers the three ways a power column is filled.
TUpsData Measures() {
    TUpsData ups;
    ups.Input.PhaseR.Voltage = "231";
    ups.Input.PhaseS.Voltage = "&";
    ups.Input.PhaseT.Voltage = "@";
    ups.Output.PhaseR.Voltage = "229";
    ups.Output.PhaseS.Voltage = "";
    ups.Output.PhaseT.Voltage = "228";
    ups.Output.PhaseR.ActivePower = "&";
    ups.Output.PhaseS.ActivePower = "640";
    ups.Output.PhaseT.ActivePower = "@";
    ups.MainData.LoadR = 45.67f;
    ups.MainData.LoadS = 12.0f;
    ups.MainData.LoadT = kLoadNotApplicable;
    ups.Battery.BatteryVoltage = "543";
    ups.MainData.SecondsLeft = 1180;
    return ups;
}

TEST(DataRowTest, EveryColumnOffLeavesDateTimeChargeAndAutonomy) {
    TSetupData setup = AllColumnsOff();
    setup.UpsSetup.UpsBatteryCapacity = 87.25f;
    DataRow row = BuildDataRow(setup, Measures());
    EXPECT_EQ(row.Header,
              "Date,Time,InputVoltage_R(V),InputVoltage_S(V),InputVoltage_T(V),OutputVoltage_R(V),"
              "OutputVoltage_S(V),OutputVoltage_T(V),OutputPower_R(),OutputPower_S(),OutputPower_T(),"
              "BatteryVoltage(V),BatteryCharge(%),AutonomyTime(sec)");
    // Ten empty fields keep their separators, so the values stay aligned with the unchanged
    // header. 87.25 is exact in binary, and the tie goes to the even digit: 87.2.
    EXPECT_EQ(row.Values, ",,,,,,,,,,87.2,1180");
}

TEST(DataRowTest, ValuesUnitsAndSeparator) {
    TSetupData setup;
    setup.DataSeparator = ";";
    setup.UpsSetup.UpsBatteryCapacity = 100.0f;
    DataRow row = BuildDataRow(setup, Measures());
    // Power R falls back to the load in percent, S is a power in W, T has neither.
    EXPECT_NE(row.Header.find(";OutputPower_R(%);OutputPower_S(W);OutputPower_T();"), std::string::npos) << row.Header;
    // The load 45.67 is rounded to 45.7, while the load of 12 for phase S is ignored because its
    // power reads 640. The 543 tenths become 54.3.
    EXPECT_EQ(row.Values, "231;;;229;;228;45.7;640;;54.3;100;1180");
}

TEST(DataRowTest, BatteryVoltageMustBeWholeTenths) {
    TSetupData setup;
    TUpsData ups = Measures();
    const std::pair<const char*, const char*> cases[] = {
        {"543", "54.3"}, {"7", "0.7"}, {"270", "27.0"}, {"&", ""}, {"@", ""}, {"27.4", ""},
    };
    for (auto [tenths, written] : cases) {
        ups.Battery.BatteryVoltage = tenths;
        StringList values;
        // Empty fields must survive the split, or index 9, which follows three input voltages,
        // three output voltages and three powers, would no longer be the battery voltage.
        SplitStringByChar(BuildDataRow(setup, ups).Values, ',', values, false);
        ASSERT_EQ(values.size(), 12u);
        EXPECT_EQ(values[9], written) << tenths;
    }
}

TEST(DataRowTest, ChargeHasOneDecimalAndNoTrailingZero) {
    EXPECT_EQ(FormatChargeColumn(100.0f), "100");
    EXPECT_EQ(FormatChargeColumn(57.5f), "57.5");
    EXPECT_EQ(FormatChargeColumn(33.333f), "33.3");
    EXPECT_EQ(FormatChargeColumn(0.0f), "0");
    // Rounding comes before the zero is stripped: 99.96 becomes 100.0 and then 100.
    EXPECT_EQ(FormatChargeColumn(99.96f), "100");
}

class ServerFilesTest : public testing::Test {
protected:
    ServerFilesTest() {
        std::filesystem::create_directories(dir.path() / "data");
        setup.InstallPath = dir.path().string() + "/";
        clock.SetLocalTime({.year = 2026, .month = 3, .day = 9, .hour = 14, .minute = 5, .second = 7});
    }
    std::string LogFile() const { return test::ReadFile(dir.path() / "data/ups_log.txt"); }
    std::string DataFile() const { return test::ReadFile(dir.path() / "data/ups_data.csv"); }

    test::TempDir dir{"core-files"};
    TSetupData setup;
    platform::FakeClock clock;
    // Declared last because it is built from setup and clock. Tests change setup afterwards and
    // expect the log to follow.
    ServerLog log{setup, clock};
};

TEST_F(ServerFilesTest, LogLinesCarryDateTimeAndTwoBlanks) {
    EXPECT_TRUE(log.AppendLogLine("Mains failure"));
    EXPECT_EQ(LogFile(), "09/03/2026 14:05:07  Mains failure\r\n");
}

TEST_F(ServerFilesTest, NothingIsLoggedWhileLoggingIsOff) {
    setup.LogEnabled = 0;
    EXPECT_FALSE(log.AppendLogLine("x"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data/ups_log.txt"));
}

TEST_F(ServerFilesTest, DataFileStartsWithTheHeaderAndRestartsAtItsLimit) {
    TUpsData ups = Measures();
    ASSERT_TRUE(log.AppendDataSample(ups));
    ASSERT_TRUE(log.AppendDataSample(ups));
    // The limit is later set to exactly this size, so reaching it is enough for a restart.
    std::string first = DataFile();
    DataRow row = BuildDataRow(setup, ups);
    std::string line = "09/03/2026,14:05:07," + row.Values + "\r\n";
    EXPECT_EQ(first, row.Header + "\r\n" + line + line);

    // At the limit the file is started again, with the header of the new
    // row's units.
    setup.DataMaxSize = static_cast<int32_t>(first.size());
    // A power reading replaces the percent fallback of phase R, so its unit turns from % to W.
    ups.Output.PhaseR.ActivePower = "700";
    ASSERT_TRUE(log.AppendDataSample(ups));
    DataRow next = BuildDataRow(setup, ups);
    EXPECT_NE(next.Header, row.Header);
    EXPECT_EQ(DataFile(), next.Header + "\r\n09/03/2026,14:05:07," + next.Values + "\r\n");
}

TEST_F(ServerFilesTest, NoDataFileWhileDataIsOff) {
    setup.DataEnabled = 0;
    EXPECT_FALSE(log.AppendDataSample(Measures()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data/ups_data.csv"));
}

}  // namespace
}  // namespace ondalink::server

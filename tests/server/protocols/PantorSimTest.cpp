/*
 * Runs the Pantor driver against a simulated UPS inside the test process, one request at a time. A
 * test shapes the UPS through simState_ or script lines, sends requests with Run, and checks the
 * values stored in h_.ups and, in places, the number of messages in run.sent. Driver, harness and
 * simulator last for the whole test, so each step builds on the ones before it: the identification
 * with 100 comes first where the number of output phases matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/ModelTypes.h"
#include "server/protocols/Pantor.h"
#include "tests/server/protocols/DriverHarness.h"
#include "tests/sim/PantorSim.h"

namespace ondalink::server {
namespace {

class PantorAgainstSim : public ::testing::Test {
protected:
    PantorAgainstSim() : h_(ModelPantor4) { h_.ups.Info.ModelModuleCount = "-1"; }

    test::SimRun Run(const StringList& request) { return test::RunAgainstSim(driver_, h_, sim_, simState_, request); }
    // Splits the line at its blanks and hands the words to the simulator, which must accept them.
    // The assertion leaves only this helper: the test is marked as failed but goes on.
    void Script(const std::string& line) {
        StringList words;
        SplitStringByChar(line, ' ', words, true);
        ASSERT_TRUE(sim_.OnScript(words, simState_)) << line;
    }

    test::DriverHarness h_;
    sim::PantorSim sim_;
    sim::SimUpsState simState_;
    PantorDriver driver_;
};

TEST_F(PantorAgainstSim, IdentificationAndMainData) {
    ASSERT_TRUE(Run({"100"}).completed);
    EXPECT_EQ(h_.ups.Info.FamilyCode, "3");
    EXPECT_EQ(h_.ups.Info.ModuleCount, "3");
    EXPECT_EQ(h_.ups.Info.ModelName, "Model X 9 kVA");
    EXPECT_EQ(h_.ups.Info.NominalPowerVA, "9000");
    EXPECT_EQ(h_.ups.Info.Firmware, "2.05");
    EXPECT_EQ(h_.ups.Info.SerialNumber, "PNT0001234");
    // "&" stands for a value that does not exist: with a single output phase there is nothing to
    // store for phase S.
    EXPECT_EQ(h_.ups.Output.PhaseS.Voltage, "&");

    simState_.loadPercent = 50;
    test::SimRun run = Run({"131"});
    ASSERT_TRUE(run.completed);
    EXPECT_EQ(run.sent.size(), 5u);  // one output phase after the identification
    EXPECT_EQ(h_.ups.MainData.PowerState, "0");
    EXPECT_EQ(h_.ups.MainData.Fault, "0");
    EXPECT_FLOAT_EQ(h_.ups.MainData.LoadR, 50);
    EXPECT_EQ(h_.ups.Battery.BatteryVoltage, "2740");  // hundredths of a volt
    EXPECT_EQ(h_.ups.MainData.SecondsLeft, 1200);
    EXPECT_EQ(h_.ups.MainData.ReserveTime, "3");  // minutes
    EXPECT_EQ(h_.ups.Battery.BatteryBoxes, "2");
    // The float current of three chargers, 0.1 A each, in hundredths.
    EXPECT_EQ(h_.ups.Battery.BatteryCurrent, "30");

    simState_.mainsOk = false;
    simState_.batteryPercent = 10;
    ASSERT_TRUE(Run({"131"}).completed);
    // With the battery down to 10 % the state is "2"; in PantorRoadTest the mains failure alone
    // gives "1".
    EXPECT_EQ(h_.ups.MainData.PowerState, "2");
    EXPECT_FLOAT_EQ(h_.setup.UpsSetup.UpsBatteryCapacity, 10);
    // The UPS reports the autonomy of a full battery; scaled by the charge
    // it is the autonomy left.
    EXPECT_EQ(h_.ups.MainData.SecondsLeft, 1200);
    // The battery carries 4050 W and the losses: 155.6 A, in hundredths.
    EXPECT_EQ(h_.ups.Battery.BatteryCurrent, "15558");
}

// After a lost link the server identifies the UPS again: the name keeps the
// power it learns, also when the UPS now has another number of modules.
TEST_F(PantorAgainstSim, ModelNameKeepsThePowerAtEveryIdentification) {
    ASSERT_TRUE(Run({"100"}).completed);
    EXPECT_EQ(h_.ups.Info.ModelName, "Model X 9 kVA");
    // The stored name already carries its power at this point; adding the power to it once more
    // would give "Model X 9 kVA 9 kVA".
    ASSERT_TRUE(Run({"100"}).completed);
    EXPECT_EQ(h_.ups.Info.ModelName, "Model X 9 kVA");
    // Slots need not follow each other: module 7 joins the three already there. Each module counts
    // for 3 kVA, so 3 modules give 9 kVA and 4 give 12 kVA.
    Script("module 7 ok");
    ASSERT_TRUE(Run({"100"}).completed);
    EXPECT_EQ(h_.ups.Info.ModuleCount, "4");
    EXPECT_EQ(h_.ups.Info.ModelName, "Model X 12 kVA");
}

TEST_F(PantorAgainstSim, ThreeOutputPhasesAfterIdentification) {
    Script("config 3");
    // Moves modules 1 and 2 to other phases; module 0 stays where it starts.
    Script("module 1 phase 1");
    Script("module 2 phase 2");
    ASSERT_TRUE(Run({"100"}).completed);
    EXPECT_EQ(h_.ups.Output.OutputConfiguration, "1");
    EXPECT_EQ(h_.ups.Info.ModuleCount, "3");
    test::SimRun run = Run({"132"});
    ASSERT_TRUE(run.completed);
    EXPECT_EQ(run.sent.size(), 9u);
    EXPECT_EQ(h_.ups.Output.PhaseT.Voltage, "230");
}

TEST_F(PantorAgainstSim, ModulesListAndOneModule) {
    Script("module 1 fault");
    Script("module 7 ok");
    ASSERT_TRUE(Run({"130"}).completed);
    // Only working modules are listed: 1 is left out because of its fault, and 7 is added after
    // the gap.
    EXPECT_EQ(h_.ups.Info.ModuleList, (StringList{"0", "2", "7"}));
    // A failed module gives no answer; an empty slot has no module.
    ASSERT_TRUE(Run({"153", "1"}).completed);
    // The request completes although the module is silent; the status tells the cases apart: '2'
    // for a failed module, '1' for an empty slot, '0' for a working one.
    EXPECT_EQ(h_.ups.Module.OutputData.Status, '2');
    EXPECT_EQ(h_.ups.Module.OutputData.Voltage, "&");
    ASSERT_TRUE(Run({"153", "5"}).completed);
    EXPECT_EQ(h_.ups.Module.OutputData.Status, '1');
    ASSERT_TRUE(Run({"155", "2"}).completed);
    EXPECT_EQ(h_.ups.Module.HardwareData.Status, '0');
    EXPECT_EQ(h_.ups.Module.HardwareData.FanSpeed, "60");
    // Whole volts here, while the battery voltage stored by 131 is in hundredths.
    EXPECT_EQ(h_.ups.Module.BatteryData.BatteryVoltage, "27");
    EXPECT_EQ(h_.ups.Module.MainData.ChargerStatus, "1");  // charging on mains
}

TEST_F(PantorAgainstSim, TextTablesAlarmsAndEvents) {
    test::SimRun run = Run({"136"});
    ASSERT_TRUE(run.completed);
    EXPECT_EQ(run.sent.size(), 6u);  // indexes 0..4, then the end
    EXPECT_EQ(h_.ups.AlarmTextTable.Count, "4");
    ASSERT_EQ(h_.ups.AlarmTextTable.Entries.size(), 4u);
    // Codes start at 1 and positions at 0, so code 4 is found at Entries[3].
    EXPECT_EQ(h_.ups.AlarmTextTable.Entries[3].Code, "4");
    EXPECT_EQ(h_.ups.AlarmTextTable.Entries[3].Text, "Battery low");
    // An alarm without a text keeps its place in the table, so the entries after it do not move
    // up.
    EXPECT_EQ(h_.ups.AlarmTextTable.Entries[2].Text, "&");

    Script("alarm add 2 17");
    ASSERT_TRUE(Run({"137"}).completed);
    EXPECT_EQ(h_.ups.ActiveAlarmList.Count, "1");

    Script("event add 9");
    ASSERT_TRUE(Run({"139", "0"}).completed);
    EXPECT_EQ(h_.ups.ModularEventList.Count, "4");
    // The newest event comes first in the list.
    EXPECT_EQ(h_.ups.ModularEventList.List.front().Code, "9");
    // A second reading must replace the list; if it added to it, the count would be 8.
    ASSERT_TRUE(Run({"139", "0"}).completed);
    EXPECT_EQ(h_.ups.ModularEventList.Count, "4");

    ASSERT_TRUE(Run({"313", "0"}).completed);
    EXPECT_EQ(h_.ups.EventResetResult, "1");
    ASSERT_TRUE(Run({"139", "0"}).completed);
    EXPECT_EQ(h_.ups.ModularEventList.Count, "0");
}

TEST_F(PantorAgainstSim, BatteryTestRunsToItsEnd) {
    test::SimRun run = Run({"402"});
    ASSERT_TRUE(run.completed);
    // One request covers the whole test: it takes three messages and completes with the result
    // already stored.
    EXPECT_EQ(run.sent.size(), 3u);
    EXPECT_EQ(h_.ups.Test.BatteryTestRunning, "0");
    EXPECT_EQ(h_.ups.Test.BatteryTestResult, "0");
}

TEST_F(PantorAgainstSim, UpsOffAndOnDelays) {
    ASSERT_TRUE(Run({"2", "180", "@"}).completed);
    // The simulator runs in this process, so its state can be read directly, without the waiting
    // that SimValue needs.
    EXPECT_EQ(simState_.extras["pantor.off"], "180");
    EXPECT_EQ(simState_.extras["pantor.on"], "4294967295");
}

TEST_F(PantorAgainstSim, SettingsWrittenAreReadBack) {
    ASSERT_TRUE(Run({"311", "220", "1", "0", "3", "1", "1", "0", "1"}).completed);
    // Reads the settings back with a request of its own, so the values checked come from the UPS
    // and not from the write.
    ASSERT_TRUE(Run({"132"}).completed);
    EXPECT_EQ(h_.ups.Output.NominalVoltage, "220");
    EXPECT_EQ(h_.ups.Output.Bypass, "0");
    EXPECT_EQ(h_.ups.Output.DipSpeed, "3");
    EXPECT_EQ(h_.ups.Output.StartOnBypass, "1");
    EXPECT_EQ(h_.ups.Output.ForcedBypass, "1");
    EXPECT_EQ(h_.ups.Output.EpsMode, "1");

    ASSERT_TRUE(Run({"314", "1", "0", "1", "1"}).completed);
    ASSERT_TRUE(Run({"138"}).completed);
    EXPECT_EQ(h_.ups.Hardware.RelayMainsBattery, "1");
    EXPECT_EQ(h_.ups.Hardware.RelayBatteryReserve, "0");

    ASSERT_TRUE(Run({"303", "0"}).completed);
    EXPECT_EQ(h_.ups.Hardware.Buzzer, "0");
    // No reading request follows the buzzer command, so the simulator's own state shows that it
    // arrived.
    EXPECT_FALSE(simState_.buzzerOn);

    // The order is year, month, day, hour, minute, second, weekday. 28/02/2026 is a Saturday,
    // which is 6 when Monday is 1.
    ASSERT_TRUE(Run({"307", "26", "2", "28", "23", "59", "30", "6"}).completed);
    ASSERT_TRUE(Run({"111"}).completed);
    EXPECT_EQ(h_.ups.Clock.Year, "26");
    EXPECT_EQ(h_.ups.Clock.Day, "28");
    EXPECT_EQ(h_.ups.Clock.Weekday, "6");

    // One value per output phase in the order R, S, T: only S is switched off.
    ASSERT_TRUE(Run({"315", "1", "0", "1"}).completed);
    EXPECT_EQ(h_.ups.Output.PhaseS.OutputState, "0");
}

TEST_F(PantorAgainstSim, RefusedOrDamagedReplyLeavesTheCommandWaiting) {
    simState_.refuseNext = true;
    EXPECT_FALSE(Run({"110"}).completed);
    // The refused command stays in the queue instead of being dropped as done.
    EXPECT_EQ(h_.Queue(), StringList{"68,2"});
    simState_.corruptChecksum = true;
    EXPECT_FALSE(Run({"110"}).completed);
    // Nothing here clears the two flags, yet this run completes: each fault spoils a single reply
    // and is then spent.
    EXPECT_TRUE(Run({"110"}).completed);
    EXPECT_EQ(h_.ups.Hardware.Buzzer, "1");
}

}  // namespace
}  // namespace ondalink::server

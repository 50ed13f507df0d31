// Pantor end to end: pty serial port and loopback device server.
#include <gtest/gtest.h>

#include "common/ModelTypes.h"
#include "server/protocols/Pantor.h"
#include "tests/server/protocols/ProtocolRoadFixture.h"

namespace ondalink::server {
namespace {

using test::ProtocolRoad;

// Adds nothing to the shared fixture; a suite name of its own ties the Pantor roads instantiated
// at the end to these tests alone.
class PantorRoadTest : public test::ProtocolRoadTest {};

TEST_P(PantorRoadTest, IdentificationModulesAndMainData) {
    ASSERT_TRUE(Transact({"100"}));
    ASSERT_TRUE(Transact({"130"}));
    ASSERT_TRUE(Transact({"131"}));
    // Taken only after the transactions: replies are delivered under this lock, so holding it
    // across Transact would keep the reader thread out until the wait gave up.
    std::lock_guard lock(serverLock_);
    EXPECT_EQ(ups_.Info.ModelName, "Sim UPS 9 kVA");
    EXPECT_EQ(ups_.Info.FamilyCode, "3");
    EXPECT_EQ(ups_.Info.ModuleList, (StringList{"0", "1", "2"}));
    EXPECT_EQ(ups_.MainData.PowerState, "0");
    EXPECT_EQ(ups_.Output.PhaseR.Voltage, "230");
    EXPECT_FLOAT_EQ(ups_.MainData.LoadR, 30);
    EXPECT_EQ(ups_.MainData.SecondsLeft, 1200);
    EXPECT_EQ(ups_.MainData.ReserveTime, "3");
}

TEST_P(PantorRoadTest, DataSampleAsksForTheInputThroughTheServer) {
    ASSERT_TRUE(Transact({"1"}));
    // The rig only records what the manager queues and runs none of it, so the test has to send
    // 133 itself.
    EXPECT_EQ(internalRequests_, std::vector<int32_t>{133});
    ASSERT_TRUE(Transact({"133"}));
    std::lock_guard lock(serverLock_);
    EXPECT_EQ(ups_.Input.PhaseR.Voltage, "230");
}

TEST_P(PantorRoadTest, MainsFailureAndActiveAlarms) {
    sim_->Ok("mains off");
    sim_->Ok("alarm add 2 17");
    ASSERT_TRUE(Transact({"131"}));
    ASSERT_TRUE(Transact({"137"}));
    std::lock_guard lock(serverLock_);
    EXPECT_EQ(ups_.MainData.PowerState, "1");
    EXPECT_EQ(ups_.ActiveAlarmList.Count, "1");
}

TEST_P(PantorRoadTest, BatteryTestRunsToItsResult) {
    ASSERT_TRUE(Transact({"402"}));
    std::lock_guard lock(serverLock_);
    EXPECT_EQ(ups_.Test.BatteryTestRunning, "0");
    EXPECT_EQ(ups_.Test.BatteryTestResult, "0");
}

TEST_P(PantorRoadTest, UpsOffAndNeverOn) {
    ASSERT_TRUE(Transact({"2", "180", "@"}));
    EXPECT_EQ(SimValue("pantor.off"), "180");
    // The "@" given as the on delay reaches the simulator as 4294967295, the largest unsigned
    // 32-bit value.
    EXPECT_EQ(SimValue("pantor.on"), "4294967295");
}

TEST_P(PantorRoadTest, RefusedCommandIsRetriedAfterTheTimeOut) {
    sim_->Ok("refuse");
    {
        std::lock_guard lock(serverLock_);
        // Set by hand because RequestUps is called directly here; otherwise the rig's Request does
        // it.
        serverRequestCode_ = 110;
        EXPECT_FALSE(manager_->RequestUps({"110"}));
    }
    // The refusal completes nothing; the retry after the time-out is answered.
    ASSERT_TRUE(sim_->WaitForChunks(1));
    // The refusal arrives in real time. Without this wait the busy check below could pass merely
    // because the refusal had not come in yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard lock(serverLock_);
        EXPECT_TRUE(manager_->TransactionBusy());
        // Only the fake clock moves the manager's time-out, so 3000 ms pass at once and the next
        // poll sees the reply timer fire.
        clock_.AdvanceMs(timeouts_.ModelReplyTimeoutMs);
        ASSERT_TRUE(PollTick());
    }
    ASSERT_TRUE(test::WaitUntil([this] {
        // Locked anew in each round, so that the reader thread can deliver the reply between two
        // polls.
        std::lock_guard lock(serverLock_);
        PollTick();  // the resynchronisation's pause passes and the retry goes out
        return !manager_->TransactionBusy();
    }));
    std::lock_guard lock(serverLock_);
    EXPECT_TRUE(manager_->ReplyOk());
    EXPECT_EQ(ups_.Hardware.Buzzer, "1");
}

// Both roads use the same driver and simulated protocol and differ in transport and link; the name
// becomes the suffix of the test, as in "/Serial".
INSTANTIATE_TEST_SUITE_P(Roads, PantorRoadTest,
                         testing::Values(ProtocolRoad{"Serial", "pantor", "pty", ModelPantor4, kLinkSerial},
                                         ProtocolRoad{"DeviceServer", "pantor", "tcp", ModelPantor4,
                                                      kLinkDeviceServer}),
                         [](const testing::TestParamInfo<ProtocolRoad>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondalink::server

// The transaction manager with the real links and drivers against the
// simulated UPS (ups-sim as a child process). The manager's time runs on a
// fake clock: replies arrive in real time, but time-outs and the pauses of
// the resynchronisation only pass when the test moves the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "common/GlobalUtils.h"
#include "common/ModelTypes.h"
#include "tests/server/protocols/SimManagerRig.h"

namespace ondalink::server {
namespace {

struct Road {
    const char* name;
    const char* simProtocol;
    const char* transport;  // "pty" (serial link), "tcp" (device server) or "hid" (USB)
    int32_t modelType;
    uint8_t linkType;
    const char* statusCode;      // the status poll: 101, or 131 for the modular UPS
    std::string statusCommand;   // the first command of the status poll, as written
    std::string resync;          // the resynchronisation bytes
    std::string loggedCommand;   // statusCommand as the traffic log shows it
    std::string loggedReply;     // how the traffic log shows a received reply
    int64_t waitAfterCommandMs;  // the wait before a type-7 USB reply is fetched
};

void PrintTo(const Road& road, std::ostream* os) {
    *os << road.name;
}

// The manager as the server runs it, with the traffic log on, against a
// simulator started by the test.
class SimManagerFixture : public testing::Test, protected test::SimManagerRig {
protected:
    SimManagerFixture() { debugMode_ = true; }

    // Runs the command tick (the timer poll) until the transaction ends;
    // false when it does not within a few real seconds.
    bool WaitForTransaction() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(serverLock_);
                PollTick();
                if (!manager_->TransactionBusy()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Tell what hung: the commands left, and the traffic both ways.
        std::lock_guard lock(serverLock_);
        ADD_FAILURE() << "transaction still running; commands left: "
                      << JoinStrings(manager_->Transaction().Command.ProtocolCommandQueue, ' ') << "\ntraffic log:\n"
                      << test::ReadFile(dir_.path() / "data" / "ups_debug.txt");
        return false;
    }

    // Lets a pause under way pass (the command goes out again), then moves
    // the fake clock past the reply time-out and fires the timer.
    void ExpireReplyTimer() {
        std::lock_guard lock(serverLock_);
        PassPauses();
        clock_.AdvanceMs(timeouts_.ModelReplyTimeoutMs);
        ASSERT_TRUE(PollTick());
    }
};

class ManagerSimTest : public SimManagerFixture, public testing::WithParamInterface<Road> {
protected:
    void SetUp() override {
        const Road& road = GetParam();
        StartSim(road.simProtocol, road.transport);
        StartManager(road.modelType, road.linkType, sim_->Port());
    }
};

TEST_P(ManagerSimTest, IdentifiesAndPollsTheStatus) {
    EXPECT_FALSE(Request({"100"}));
    ASSERT_TRUE(WaitForTransaction());
    {
        std::lock_guard lock(serverLock_);
        EXPECT_TRUE(manager_->ReplyOk());
        EXPECT_FALSE(manager_->CommLost());
    }
    EXPECT_FALSE(Request({GetParam().statusCode}));
    ASSERT_TRUE(WaitForTransaction());
    std::lock_guard lock(serverLock_);
    EXPECT_TRUE(manager_->ReplyOk());
    EXPECT_EQ(ups_.Output.PhaseR.Voltage, "230");
    EXPECT_EQ(ups_.MainData.PowerState, "0");
}

TEST_P(ManagerSimTest, StatusFollowsTheMainsFailure) {
    sim_->Ok("mains off");
    EXPECT_FALSE(Request({GetParam().statusCode}));
    ASSERT_TRUE(WaitForTransaction());
    std::lock_guard lock(serverLock_);
    EXPECT_TRUE(manager_->ReplyOk());
    EXPECT_EQ(ups_.MainData.PowerState, "1");
}

TEST_P(ManagerSimTest, SilentUpsIsRetriedTwiceThenLostThenRecovered) {
    const Road& road = GetParam();
    sim_->Ok("silence on");
    EXPECT_FALSE(Request({GetParam().statusCode}));
    ASSERT_TRUE(sim_->WaitForBytes(road.statusCommand.size()));
    int64_t slept = pausedMs_;
    ExpireReplyTimer();
    ExpireReplyTimer();
    {
        std::lock_guard lock(serverLock_);
        PollTick();  // the second resynchronisation's pause passes
        EXPECT_EQ(manager_->RetryCount(), 2);
        EXPECT_TRUE(manager_->TransactionBusy());
        EXPECT_FALSE(manager_->CommLost());
        EXPECT_EQ(pausedMs_ - slept, 2 * (kResyncPauseMs + road.waitAfterCommandMs));
    }
    // The command, then twice the resynchronisation and the command again.
    std::string expected = road.statusCommand + road.resync + road.statusCommand + road.resync + road.statusCommand;
    ASSERT_TRUE(sim_->WaitForBytes(expected.size()));
    EXPECT_EQ(sim_->ReceivedBytes(), expected);
    ExpireReplyTimer();
    {
        std::lock_guard lock(serverLock_);
        EXPECT_TRUE(manager_->CommLost());
        EXPECT_FALSE(manager_->ReplyOk());
        EXPECT_FALSE(manager_->TransactionBusy());
    }

    // What the command tick does while the link is lost: resynchronise and
    // identify; the UPS answers again.
    sim_->Ok("silence off");
    {
        std::lock_guard lock(serverLock_);
        manager_->ResyncLink();
    }
    EXPECT_FALSE(Request({"100"}));
    ASSERT_TRUE(WaitForTransaction());
    std::lock_guard lock(serverLock_);
    EXPECT_FALSE(manager_->CommLost());
    EXPECT_TRUE(manager_->ReplyOk());
}

TEST_P(ManagerSimTest, DebugModeLogsTheTrafficInHex) {
    EXPECT_FALSE(Request({GetParam().statusCode}));
    ASSERT_TRUE(WaitForTransaction());
    std::string log = test::ReadFile(dir_.path() / "data" / "ups_debug.txt");
    // Written bytes on channel 1, received bytes on channel 2.
    EXPECT_NE(log.find(GetParam().loggedCommand), std::string::npos) << log;
    EXPECT_NE(log.find(GetParam().loggedReply), std::string::npos) << log;
}

// The device server is off when the server starts: the link counts as lost
// after the retries, and comes back by itself once the device server
// answers, through the reconnect of the resynchronisation.
TEST_F(SimManagerFixture, DeviceServerOffAtStartIsReconnected) {
    StartSim("megatec1", "tcp");
    uint16_t port = sim_->Port();
    ASSERT_EQ(sim_->Stop(), 0);
    StartManager(ModelMegatec1, kLinkDeviceServer, port);
    EXPECT_FALSE(Request({"100"}));
    for (int attempt = 0; attempt < 3; ++attempt) ExpireReplyTimer();
    {
        std::lock_guard lock(serverLock_);
        ASSERT_TRUE(manager_->CommLost());
    }

    StartSim("megatec1", "tcp", port);
    {
        std::lock_guard lock(serverLock_);
        manager_->ResyncLink();
    }
    EXPECT_FALSE(Request({"100"}));
    ASSERT_TRUE(WaitForTransaction());
    std::lock_guard lock(serverLock_);
    EXPECT_TRUE(manager_->ReplyOk());
    EXPECT_FALSE(manager_->CommLost());
}

// The Megatec battery test: "T" expects no reply and is followed by a 12 s
// pause (a deadline on the fake clock), then the status inquiry.
TEST_F(SimManagerFixture, MegatecBatteryTestPausesBeforeTheStatusInquiry) {
    StartSim("megatec3", "pty");
    StartManager(ModelMegatec3, kLinkSerial);
    ASSERT_FALSE(Request({"101"}));  // learn that the UPS is on mains
    ASSERT_TRUE(WaitForTransaction());
    int64_t slept = pausedMs_;
    EXPECT_FALSE(Request({"400"}));
    ASSERT_TRUE(WaitForTransaction());
    EXPECT_EQ(pausedMs_ - slept, 12000);
    EXPECT_EQ(sim_->ReceivedBytes(), "Q1\rT\rQ1\r");
    std::lock_guard lock(serverLock_);
    EXPECT_TRUE(manager_->ReplyOk());
    EXPECT_EQ(ups_.Test.BatteryTestResult, "0");
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ManagerSimTest,
    testing::Values(Road{"MegatecSerial", "megatec3", "pty", ModelMegatec3, kLinkSerial, "101", "Q1\r", "\r",
                         "01)51 31 0D ", "02)28 ", 0},
                    Road{"Megatec7Serial", "megatec7", "pty", ModelMegatec7, kLinkSerial, "101", "Q1\r", "\r",
                         "01)51 31 0D ", "02)28 ", 0},
                    Road{"KorvaneSerial", "korvane", "pty", ModelKorvane0, kLinkSerial, "101",
                         std::string("\x02\x02\x03\x05", 4), std::string(255, '\0'), "01)02 02 03 05 ", "02)02 ", 0},
                    Road{"PantorSerial", "pantor", "pty", ModelPantor4, kLinkSerial, "131",
                         std::string("\x02\x03\x20\x00\x23", 5), std::string(255, '\0'), "01)02 03 20 00 23 ", "02)02 ",
                         0},
                    // USB writes no resynchronisation; its trace shows
                    // each report with its first byte.
                    Road{"MegatecUsb", "megatec3", "hid", ModelMegatec3, kLinkUsbHid, "101",
                         std::string("\0Q1\r\0\0\0\0\0", 9), "", "1) 00 | 00 51 31 0D", "2) 00 | 28 ", 0},
                    Road{"Megatec7Usb", "megatec7", "hid", ModelMegatec7, kLinkUsbHid, "101",
                         std::string("\x05\x00\x03Q1\r", 6) + std::string(58, '\0'), "", "1) 05 | 05 00 03 51 31 0D",
                         "2) ", kFeatureReportWaitMs},
                    Road{"MegatecDeviceServer", "megatec1", "tcp", ModelMegatec1, kLinkDeviceServer, "101", "Q1\r",
                         "\r", "01)51 31 0D ", "02)28 ", 0}),
    [](const testing::TestParamInfo<Road>& info) { return info.param.name; });

}  // namespace
}  // namespace ondalink::server

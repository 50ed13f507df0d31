// The maker's protocol end to end: the transaction manager with the real
// serial link on the pty of a running simulator (ups-sim --protocol korvane).
// Time-outs run on a fake clock; only the bytes travel in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/ModelTypes.h"
#include "platform/Clock.h"
#include "server/protocols/Korvane.h"
#include "server/protocols/UpsManager.h"
#include "tests/server/protocols/KorvaneTestContext.h"
#include "tests/server/protocols/SimManagerRig.h"

namespace ondalink::test {
namespace {

class KorvaneSerial : public testing::Test, protected SimManagerRig {
protected:
    static constexpr uint32_t kTimeoutMs = 3000;

    KorvaneSerial() {
        StartSim("korvane");
        setup_.UpsSetup.UpsModelName = "Sim 1000";
        setup_.UpsSetup.ProtocolSetup.SerialParameters = "9600,8,N,1";
        timeouts_.ModelReplyTimeoutMs = kTimeoutMs;
        timeouts_.BatteryTestReplyTimeoutMs = kTimeoutMs;
    }

    void Start(int32_t modelType) { StartManager(modelType, server::kLinkSerial); }

    // Starts a request as the command tick does.
    void Begin(const StringList& request) { Request(request); }

    // Waits (in real time) until the transaction is over; its time-outs
    // pass only through TimeOut.
    bool WaitDone() {
        return WaitUntil([this] {
            std::lock_guard lock(serverLock_);
            PollTick();  // a pause under way passes, as in the command tick
            return !manager_->TransactionBusy();
        });
    }

    // A request that must complete without a time-out.
    void Complete(const StringList& request) {
        Begin(request);
        ASSERT_TRUE(WaitDone()) << "request " << request.front();
        std::lock_guard lock(serverLock_);
        EXPECT_FALSE(manager_->CommLost());
        EXPECT_TRUE(manager_->ReplyOk());
    }

    // Lets a pause under way pass (the command goes out again), then the
    // reply time-out run out on the fake clock.
    bool TimeOut() {
        std::lock_guard lock(serverLock_);
        PassPauses();
        clock_.AdvanceMs(kTimeoutMs);
        return PollTick();
    }

    // Command frames with this number that the simulator received.
    size_t Sent(int command) {
        std::string all = sim_->ReceivedBytes();
        std::string payload;
        size_t count = 0;
        while (!all.empty()) {
            auto cut = server::CutKorvaneFrame(all, payload);
            if (cut == server::KorvaneCut::NeedMore) {
                break;
            }
            if (cut == server::KorvaneCut::Frame && static_cast<uint8_t>(payload[0]) == command) {
                ++count;
            }
        }
        return count;
    }

    std::string Locked(const std::function<std::string()>& read) {
        std::lock_guard lock(serverLock_);
        return read();
    }
};

TEST_F(KorvaneSerial, Identification) {
    Start(ModelKorvane0);
    Complete({"100"});
    std::lock_guard lock(serverLock_);
    EXPECT_EQ(ups_.Info.ModelName, "Sim 1000");
    EXPECT_EQ(ups_.Info.Firmware, "1.05");
    EXPECT_EQ(ups_.Info.SerialNumber, "SIM000000001");
}

TEST_F(KorvaneSerial, StatusPollThroughNoiseAndSplitReplies) {
    Start(ModelKorvane2);
    sim_->Ok("mains off");
    sim_->Ok("battery 40");
    sim_->Ok("set secondsleft 720");
    sim_->Ok("noise on");
    sim_->Ok("split on");
    Complete({"101"});
    std::lock_guard lock(serverLock_);
    EXPECT_EQ(ups_.MainData.PowerState, "1");
    EXPECT_EQ(ups_.MainData.Fault, "0");
    EXPECT_EQ(ups_.MainData.UpsOwnAutonomy, 1);
    EXPECT_EQ(ups_.MainData.SecondsLeft, 720);
    EXPECT_EQ(setup_.UpsSetup.UpsBatteryCapacity, 40.0f);
    EXPECT_EQ(ups_.MainData.ReserveTime, "300");
}

TEST_F(KorvaneSerial, EventListWalk) {
    Start(ModelKorvane2);
    for (const char* code : {"12", "5", "30"}) {
        sim_->Ok(std::string("event add ") + code);
    }
    Complete({"109"});
    EXPECT_EQ(Sent(46), 4u);
    EXPECT_EQ(Locked([&] { return ups_.Events.Count; }), "3");
    EXPECT_EQ(Locked([&] { return ups_.Events.List.front().Code; }), "30");

    sim_->Ok("event add 7");
    Complete({"109"});
    EXPECT_EQ(Sent(46), 6u) << "one new entry, then the known one";
    EXPECT_EQ(Locked([&] { return ups_.Events.Count; }), "4");
    EXPECT_EQ(Locked([&] { return ups_.Events.List.front().Code; }), "7");
}

TEST_F(KorvaneSerial, CalendarWrittenAndRead) {
    Start(ModelKorvane0);
    Complete({"308", "1", "0,*,*,1,8,0,1", "1,*,*,5,18,30,0"});
    EXPECT_EQ(Sent(52), 2u);
    {
        std::lock_guard lock(serverLock_);
        ups_.Calendar = {};
    }
    Complete({"112"});
    std::lock_guard lock(serverLock_);
    EXPECT_EQ(ups_.Calendar.Enabled, "1");
    ASSERT_EQ(ups_.Calendar.StepCount, 2);
    EXPECT_EQ(ups_.Calendar.Steps[1].Weekday, "5");
    EXPECT_EQ(ups_.Calendar.Steps[1].Hour, "18");
    EXPECT_EQ(ups_.Calendar.Steps[1].Minute, "30");
}

TEST_F(KorvaneSerial, UpsOffCompletes) {
    Start(ModelKorvane0);
    Complete({"2", "180", "@"});
    EXPECT_EQ(sim_->Ok("get korvane.upsoff"), "ok 180,@");
    EXPECT_EQ(Sent(10), 1u);
}

TEST_F(KorvaneSerial, DamagedReplyIsRetriedAfterResync) {
    Start(ModelKorvane0);
    sim_->Ok("corrupt");
    Begin({"100"});
    ASSERT_TRUE(sim_->WaitForBytes(4));
    // Time for the spoilt reply to arrive: it must not complete the command.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Locked([&] { return std::to_string(manager_->TransactionBusy()); }), "1");
    EXPECT_TRUE(TimeOut());
    ASSERT_TRUE(WaitDone());
    std::lock_guard lock(serverLock_);
    EXPECT_FALSE(manager_->CommLost());
    EXPECT_EQ(ups_.Info.Firmware, "1.05");
    EXPECT_NE(sim_->ReceivedBytes().find(std::string(255, '\0')), std::string::npos);
    EXPECT_EQ(Sent(0), 2u);
}

TEST_F(KorvaneSerial, SilentUpsIsALostLink) {
    Start(ModelKorvane0);
    sim_->Ok("silence on");
    Begin({"101"});
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_TRUE(TimeOut());
    }
    std::lock_guard lock(serverLock_);
    EXPECT_TRUE(manager_->CommLost());
    EXPECT_FALSE(manager_->TransactionBusy());
}

}  // namespace
}  // namespace ondalink::test

// The Megatec driver inside the real transaction manager, over a fake link
// that answers with the simulated UPS: the pauses and the type-7 report fetch
// run on the manager's fake clock.
#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "common/ModelTypes.h"
#include "server/protocols/Megatec.h"
#include "server/protocols/UpsManager.h"
#include "tests/server/protocols/FakeLinkManagerRig.h"
#include "tests/sim/MegatecSim.h"

namespace ondalink::server {
namespace {

class MegatecManagerTest : public testing::Test, protected test::FakeLinkManagerRig {
protected:
    // Opens the manager for a model type and link kind. With answer set, the
    // link hands every written command to the simulated UPS: its reply
    // arrives at once, or for type 7 on USB in the feature report that the
    // manager fetches after the command.
    UpsManager& Start(int32_t modelType, uint8_t linkType, bool answer = true) {
        setup_.UpsSetup.UpsModelName = "Megatec UPS";
        timeouts_.ModelReplyTimeoutMs = 4000;
        sim_ = std::make_unique<sim::MegatecSim>(modelType);
        const bool report = modelType == ModelMegatec7 && linkType == kLinkUsbHid;
        if (answer) {
            link_.responder = [this, report](const std::string& frame) -> std::string {
                std::string reply = sim_->OnBytes(frame, simState_);
                if (!report) {
                    return reply;
                }
                // The report begins with its id; the text stops at the CR.
                link_.featureReport = reply.empty() ? std::string() : "\x05" + reply;
                return {};
            };
        }
        return StartManager(modelType, linkType);
    }

    // Lets every pause run out in turn as the command tick would see them
    // (a pause may end in a command with a pause of its own); their sum.
    int64_t PassPauses() {
        int64_t total = 0;
        for (int i = 0; i < 100; ++i) {
            std::optional<int64_t> end = manager_->PauseDeadlineMs();
            if (!end) break;
            total += *end - clock_.MonotonicMs();
            clock_.AdvanceMs(*end - clock_.MonotonicMs());
            manager_->PollReplyTimer();
        }
        return total;
    }

    std::unique_ptr<sim::MegatecSim> sim_;
    sim::SimUpsState simState_;
};

TEST_F(MegatecManagerTest, BatteryTestPausesTwelveSecondsThenWaitsForTheStatus) {
    UpsManager& m = Start(ModelMegatec3, kLinkSerial, false);
    ups_.MainData.PowerState = "0";
    EXPECT_FALSE(m.RequestUps({"400"}));
    EXPECT_EQ(link_.Writes(), (std::vector<std::string>{"T\r"}));
    EXPECT_TRUE(m.TransactionBusy());
    EXPECT_EQ(PassPauses(), kMegatecBatteryTestPauseMs);
    EXPECT_EQ(clock_.SleptMs(), 0);
    EXPECT_EQ(link_.Writes(), (std::vector<std::string>{"T\r", "Q1\r"}));
    EXPECT_TRUE(m.TransactionBusy());
    EXPECT_EQ(ups_.Test.BatteryTestResult, "0");
    EXPECT_EQ(m.ReceiveUpsData("(230.0 229.0 231.0 045 50.0 27.4 30.0 00001100\r"), 1);
    EXPECT_FALSE(m.TransactionBusy());
    EXPECT_TRUE(m.ReplyOk());
}

TEST_F(MegatecManagerTest, UpsOffEndsInsideTheRequest) {
    UpsManager& m = Start(ModelMegatec1, kLinkSerial);
    EXPECT_FALSE(m.RequestUps({"2", "180", "3600"}));
    EXPECT_FALSE(m.TransactionBusy());
    EXPECT_EQ(link_.Writes(), (std::vector<std::string>{"S03R0060\r"}));
    EXPECT_EQ(simState_.extras["shutdown"], "S03R0060");
}

TEST_F(MegatecManagerTest, Type7OnUsbFetchesEachReplyReport) {
    UpsManager& m = Start(ModelMegatec7, kLinkUsbHid);
    EXPECT_FALSE(m.RequestUps({"100"}));
    EXPECT_EQ(PassPauses(), 2 * kFeatureReportWaitMs);
    EXPECT_FALSE(m.TransactionBusy());
    EXPECT_TRUE(m.ReplyOk());
    EXPECT_EQ(link_.Writes(), (std::vector<std::string>{std::string("\x05\x00\x02"
                                                                    "F\r",
                                                                    5),
                                                        std::string("\x05\x00\x03"
                                                                    "Q1\r",
                                                                    6)}));
    EXPECT_EQ(ups_.MainData.PowerState, "0");
    EXPECT_EQ(ups_.Battery.BatteryVoltage, "274");

    // A command without reply gets no report fetch.
    EXPECT_FALSE(m.RequestUps({"303", "0"}));
    EXPECT_EQ(PassPauses(), kFeatureReportWaitMs);  // the status read only
    EXPECT_EQ(link_.Writes().at(2), std::string("\x05\x02\x02"
                                                "Q\r",
                                                5));
    EXPECT_FALSE(simState_.buzzerOn);
    EXPECT_EQ(ups_.Hardware.Buzzer, "0");
}

TEST_F(MegatecManagerTest, RetryResetsWhatMegatecCannotReport) {
    UpsManager& m = Start(ModelMegatec3, kLinkSerial, false);
    ups_.Info.SerialNumber = "stale";
    ups_.History.OperatingTime = "1234";
    EXPECT_FALSE(m.RequestUps({"101"}));
    clock_.AdvanceMs(timeouts_.ModelReplyTimeoutMs);
    ASSERT_TRUE(m.PollReplyTimer());
    EXPECT_EQ(PassPauses(), kResyncPauseMs);
    EXPECT_EQ(link_.Writes(), (std::vector<std::string>{"Q1\r", "resync:\r", "Q1\r"}));
    EXPECT_EQ(ups_.Info.SerialNumber, "&");
    EXPECT_EQ(ups_.History.OperatingTime, "&");
    EXPECT_EQ(ups_.Info.ModelName, "Megatec UPS");
}

}  // namespace
}  // namespace ondalink::server

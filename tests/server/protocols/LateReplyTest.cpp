// A UPS that answers late: its reply to a command comes after the reply
// time-out, the resynchronisation and the command's second sending, so two
// replies to that command arrive. The transaction manager with the real
// drivers of the binary protocols and a scripted link.
#include <gtest/gtest.h>

#include "common/ModelTypes.h"
#include "server/protocols/Korvane.h"
#include "server/protocols/Pantor.h"
#include "server/protocols/UpsManager.h"
#include "tests/server/protocols/FakeLinkManagerRig.h"

namespace ondalink::server {
namespace {

class LateReply : public testing::Test, protected test::FakeLinkManagerRig {
protected:
    static constexpr uint32_t kTimeoutMs = 5000;

    LateReply() {
        setup_.UpsSetup.UpsModelName = "Model X";
        timeouts_.ModelReplyTimeoutMs = kTimeoutMs;
        timeouts_.BatteryTestReplyTimeoutMs = kTimeoutMs;
    }

    UpsManager& Start(int32_t modelType) { return StartManager(modelType, kLinkSerial); }

    // The first command of the request gets no reply in time: the reply
    // timer fires and the command goes out again after the resynchronisation.
    void FirstCommandTimesOut(const StringList& request) {
        serverRequestCode_ = std::stoi(request.front());
        ASSERT_FALSE(manager_->RequestUps(request));
        clock_.AdvanceMs(kTimeoutMs);
        ASSERT_TRUE(manager_->PollReplyTimer());
        std::optional<int64_t> end = manager_->PauseDeadlineMs();
        ASSERT_TRUE(end);
        clock_.AdvanceMs(*end - clock_.MonotonicMs());
        manager_->PollReplyTimer();
        ASSERT_EQ(link_.Writes().size(), 3u);  // the command, the resync, the command again
    }

    // The frame last written; its command byte.
    int LastCommand() { return static_cast<uint8_t>(link_.Writes().back().at(2)); }
};

TEST_F(LateReply, MakersProtocolAnswerToAnotherCommandCompletesNothing) {
    UpsManager& m = Start(ModelKorvane0);
    ups_.Info.NominalPowerW = "700";
    ups_.Info.ModelModuleCount = "1";
    FirstCommandTimesOut({"101"});  // 3, 27, 1
    ASSERT_EQ(LastCommand(), 3);
    const std::string status = BuildKorvaneFrame(3, {"0", "0", "158"});

    EXPECT_EQ(m.ReceiveUpsData(status), 1);  // the late answer to the first sending
    ASSERT_EQ(LastCommand(), 27);
    // The answer to the second sending, then 27's own one in the same chunk.
    EXPECT_EQ(m.ReceiveUpsData(status + BuildKorvaneFrame(27, {"0", "0"})), 1);
    ASSERT_EQ(LastCommand(), 1);
    EXPECT_TRUE(m.TransactionBusy());
    EXPECT_EQ(m.ReceiveUpsData(BuildKorvaneFrame(1, {"94", "1", "230", "0", "16", "0", "32", "0"})), 1);
    EXPECT_FALSE(m.TransactionBusy());
    EXPECT_EQ(ups_.Output.PhaseR.ActivePower, "350");
    EXPECT_FLOAT_EQ(ups_.MainData.LoadR, 50.0f);
}

TEST_F(LateReply, PantorAnswerToAnotherCommandCompletesNothing) {
    UpsManager& m = Start(ModelPantor4);
    ups_.Output.OutputConfiguration = "0";
    FirstCommandTimesOut({"131"});  // 32, (67,35), (67,37), 35, (33,0)
    ASSERT_EQ(LastCommand(), 32);
    const std::string status = BuildPantorFrame(32, {"0", "65", "0", "30"});
    auto parameter = [](const char* number, const char* value) {
        return BuildPantorFrame(67, {"0", number, "0", "0", value, "0", "0", "0"});
    };

    EXPECT_EQ(m.ReceiveUpsData(status), 1);
    ASSERT_EQ(LastCommand(), 67);
    EXPECT_EQ(m.ReceiveUpsData(status + parameter("35", "2")), 1);
    EXPECT_EQ(m.ReceiveUpsData(parameter("37", "7")), 1);
    ASSERT_EQ(LastCommand(), 35);
    StringList battery = {"0", "0", "0", "0", "0", "80", "0", "0", "0", "0", "0", "0"};
    EXPECT_EQ(m.ReceiveUpsData(BuildPantorFrame(35, battery)), 1);
    ASSERT_EQ(LastCommand(), 33);
    StringList phase = {"0", "0", "16", "39", "16", "39", "136", "19", "136", "19", "230", "0"};
    phase.insert(phase.end(), 6, "0");
    EXPECT_EQ(m.ReceiveUpsData(BuildPantorFrame(33, phase)), 1);
    EXPECT_FALSE(m.TransactionBusy());
    EXPECT_EQ(ups_.Battery.BatteryBoxes, "2");
    EXPECT_EQ(ups_.Battery.BoxCapacity, "7");
    EXPECT_EQ(ups_.Output.PhaseR.Voltage, "230");
    EXPECT_FLOAT_EQ(ups_.MainData.LoadR, 50.0f);
}

// A table the UPS hands out entry by entry: the late answer for an entry
// does not make the walk take it twice.
TEST_F(LateReply, PantorTextTableTakesEachEntryOnce) {
    UpsManager& m = Start(ModelPantor4);
    FirstCommandTimesOut({"136"});  // (97,0)
    auto entry = [](int index, int status) {
        StringList params = {"0", std::to_string(index), std::to_string(status)};
        params.insert(params.end(), 35, "65");
        return BuildPantorFrame(97, params);
    };
    EXPECT_EQ(m.ReceiveUpsData(entry(0, 0)), 1);
    EXPECT_EQ(m.ReceiveUpsData(entry(0, 0) + entry(1, 0)), 1);
    EXPECT_EQ(m.ReceiveUpsData(entry(2, 128)), 1);
    EXPECT_FALSE(m.TransactionBusy());
    ASSERT_EQ(ups_.AlarmTextTable.Entries.size(), 2u);
    EXPECT_EQ(ups_.AlarmTextTable.Entries[1].Code, "1");
    EXPECT_EQ(ups_.AlarmTextTable.Count, "2");
}

}  // namespace
}  // namespace ondalink::server

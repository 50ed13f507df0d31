#include "server/protocols/UpsManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "common/ModelDatabase.h"
#include "common/ModelTypes.h"
#include "tests/server/protocols/FakeLinkManagerRig.h"

namespace ondalink::server {
namespace {

using test::FakeProtocolDriver;

class ManagerTest : public testing::Test, protected test::FakeLinkManagerRig {
protected:
    ManagerTest() {
        setup_.UpsSetup.ProtocolSetup.ModelType = ModelKorvane0;
        setup_.ServerSetup.UpsLinkType = kLinkSerial;
        timeouts_.ModelReplyTimeoutMs = 5000;
        timeouts_.BatteryTestReplyTimeoutMs = 70000;
    }

    // Builds the manager with the fake driver and opens and connects its
    // link.
    UpsManager& Start(int32_t modelType = ModelKorvane0, uint8_t linkType = kLinkSerial) {
        UpsManager& m = StartManager(modelType, linkType, FakeDrivers());
        if (driver_) {
            driver_->requests[100] = {"I"};
            driver_->requests[101] = {"A", "B", "C"};
            driver_->requests[2] = {"S/0"};
            driver_->requests[400] = {"T/12000", "Q"};
        }
        return m;
    }

    // The fake driver for every type that has a driver; driver_ is the last
    // one built.
    ProtocolDriverFactory FakeDrivers() {
        return [this](int32_t type) -> std::unique_ptr<UpsProtocolDriver> {
            if (type > kLastModelProtocolType) return nullptr;
            auto driver = std::make_unique<FakeProtocolDriver>();
            driver_ = driver.get();
            return driver;
        };
    }

    void Reply(const std::string& bytes) { link_.onReceive(bytes); }
    // Lets the pause under way run out as the command tick would see it:
    // the clock moves to its end and the tick carries on. The pause's length
    // in ms; 0 when none was under way.
    int64_t PassPause() {
        std::optional<int64_t> end = manager_->PauseDeadlineMs();
        if (!end) return 0;
        int64_t ms = *end - clock_.MonotonicMs();
        clock_.AdvanceMs(ms);
        manager_->PollReplyTimer();
        return ms;
    }
    // Lets a pause under way pass, then advances the fake clock by ms and
    // runs the command tick's poll: true when the reply timer fired.
    bool AdvanceAndPoll(int64_t ms) {
        PassPause();
        clock_.AdvanceMs(ms);
        return manager_->PollReplyTimer();
    }

    FakeProtocolDriver* driver_ = nullptr;
};

TEST_F(ManagerTest, RequestWithoutCommandsIsAnsweredAtOnce) {
    UpsManager& m = Start();
    EXPECT_TRUE(m.RequestUps({"999", "x"}));
    EXPECT_FALSE(m.TransactionBusy());
    EXPECT_TRUE(link_.Writes().empty());
    EXPECT_EQ(m.Transaction().RequestCode, 999);
    EXPECT_EQ(m.Transaction().RequestParams, (StringList{"999", "x"}));
}

TEST_F(ManagerTest, ProtocolTypeAboveSevenHasNoCommands) {
    UpsManager& m = Start(kLastModelProtocolType + 1);
    EXPECT_EQ(driver_, nullptr);
    EXPECT_TRUE(m.RequestUps({"101"}));
    EXPECT_FALSE(m.TransactionBusy());
    EXPECT_EQ(m.ReceiveUpsData("(230"), 0);
    EXPECT_EQ(m.ReceiveUpsData(" 50\r"), 0);
    EXPECT_EQ(m.ReceiveBuffer(), "(230 50\r");  // left for nobody
    m.ResyncLink();
    EXPECT_TRUE(link_.Writes().empty());  // no resynchronisation text
    EXPECT_EQ(PassPause(), kResyncPauseMs);
    EXPECT_EQ(clock_.SleptMs(), 0);  // a deadline: nobody waited
    EXPECT_EQ(m.ReceiveBuffer(), "");
}

TEST_F(ManagerTest, StatusPollRunsCommandAfterCommand) {
    UpsManager& m = Start();
    serverRequestCode_ = 101;
    EXPECT_FALSE(m.RequestUps({"101"}));
    EXPECT_TRUE(m.TransactionBusy());
    EXPECT_EQ(driver_->seenServerCodes, (std::vector<int32_t>{101}));
    EXPECT_EQ(link_.Writes(), (std::vector<std::string>{"<A>"}));
    EXPECT_EQ(m.ReplyTimeout(), 5000u);
    ASSERT_TRUE(m.ReplyTimerDeadlineMs());
    EXPECT_EQ(*m.ReplyTimerDeadlineMs(), clock_.MonotonicMs() + 5000);

    EXPECT_EQ(m.ReceiveUpsData("[A]"), 1);
    EXPECT_TRUE(m.TransactionBusy());
    EXPECT_TRUE(m.ReplyOk());
    EXPECT_EQ(link_.Writes().back(), "<B>");
    EXPECT_EQ(m.ReceiveUpsData("[B]"), 1);
    EXPECT_EQ(m.ReceiveUpsData("[C]"), 1);
    EXPECT_FALSE(m.TransactionBusy());
    EXPECT_FALSE(m.CommLost());
    EXPECT_FALSE(m.ReplyTimerDeadlineMs());
    EXPECT_EQ(driver_->decoded, (std::vector<std::string>{"A", "B", "C"}));
    // No time-out fires after the transaction.
    EXPECT_FALSE(AdvanceAndPoll(60000));
}

TEST_F(ManagerTest, ChunkedReplyIsDecodedWhenItsLastChunkArrives) {
    UpsManager& m = Start();
    m.RequestUps({"101"});
    EXPECT_EQ(m.ReceiveUpsData("noise["), 0);
    EXPECT_EQ(m.ReceiveUpsData("A"), 0);
    EXPECT_TRUE(m.ReplyTimerDeadlineMs());
    // The rest of this chunk belongs to the next reply and stays buffered.
    EXPECT_EQ(m.ReceiveUpsData("][B"), 1);
    EXPECT_EQ(m.ReceiveBuffer(), "[B");
    EXPECT_EQ(link_.Writes().back(), "<B>");
    EXPECT_EQ(m.ReceiveUpsData("]"), 1);
    EXPECT_EQ(link_.Writes().back(), "<C>");
}

TEST_F(ManagerTest, DamagedReplyLeavesTheTimerRunning) {
    UpsManager& m = Start();
    m.RequestUps({"101"});
    EXPECT_EQ(m.ReceiveUpsData("[Z]"), 0);
    EXPECT_TRUE(m.TransactionBusy());
    EXPECT_FALSE(m.ReplyOk());
    EXPECT_FALSE(AdvanceAndPoll(4999));
    EXPECT_TRUE(AdvanceAndPoll(1));
    EXPECT_EQ(m.RetryCount(), 1);
}

// Flag transitions of a command that never gets its reply.
TEST_F(ManagerTest, TwoRetriesWithResynchronisationThenLinkLost) {
    UpsManager& m = Start();
    m.RequestUps({"101"});
    ASSERT_EQ(m.ReceiveUpsData("[A]"), 1);  // ReplyOk from an earlier step
    ASSERT_EQ(link_.Writes().back(), "<B>");

    struct Step {
        uint8_t retryCount;
        bool busy, commLost, replyOk;
        std::vector<std::string> writesAdded;
    } steps[] = {
        {1, true, false, true, {"resync:~~", "<B>"}},
        {2, true, false, true, {"resync:~~", "<B>"}},
        {3, false, true, false, {}},
    };
    for (const Step& step : steps) {
        size_t before = link_.Writes().size();
        m.ReceiveUpsData("[");  // a partial reply is dropped by the resync
        EXPECT_FALSE(AdvanceAndPoll(4999));
        EXPECT_TRUE(AdvanceAndPoll(1));
        // The retry goes out when the resynchronisation's pause has passed.
        const int64_t paused = PassPause();
        EXPECT_EQ(m.RetryCount(), step.retryCount);
        EXPECT_EQ(m.TransactionBusy(), step.busy);
        EXPECT_EQ(m.CommLost(), step.commLost);
        EXPECT_EQ(m.ReplyOk(), step.replyOk);
        auto writes = link_.Writes();
        EXPECT_EQ(std::vector<std::string>(writes.begin() + static_cast<long>(before), writes.end()), step.writesAdded);
        if (!step.writesAdded.empty()) {
            EXPECT_EQ(paused, kResyncPauseMs);
            EXPECT_EQ(m.ReceiveBuffer(), "");
        }
    }
    // Given up: the timer is stopped and the queue keeps the commands.
    EXPECT_FALSE(m.ReplyTimerDeadlineMs());
    EXPECT_EQ(m.Transaction().Command.ProtocolCommandQueue, (StringList{"B", "C"}));
    EXPECT_EQ(link_.reconnects, 0);  // CommLost was clear at each resync
}

TEST_F(ManagerTest, ReplyToSecondRetryResetsRetryCountForNextCommand) {
    UpsManager& m = Start();
    m.RequestUps({"101"});
    EXPECT_TRUE(AdvanceAndPoll(5000));
    EXPECT_TRUE(AdvanceAndPoll(5000));
    EXPECT_EQ(m.RetryCount(), 2);
    PassPause();  // the second retry goes out
    EXPECT_EQ(m.ReceiveUpsData("[A]"), 1);
    EXPECT_EQ(m.RetryCount(), 0);
    // B now has its own three attempts.
    EXPECT_TRUE(AdvanceAndPoll(5000));
    EXPECT_TRUE(AdvanceAndPoll(5000));
    EXPECT_FALSE(m.CommLost());
    EXPECT_TRUE(AdvanceAndPoll(5000));
    EXPECT_TRUE(m.CommLost());
}

TEST_F(ManagerTest, LostLinkRecoversThroughIdentification) {
    UpsManager& m = Start();
    m.RequestUps({"100"});
    for (int i = 0; i < 3; ++i) AdvanceAndPoll(5000);
    ASSERT_TRUE(m.CommLost());

    // What the command tick does on a lost link: resync, then identify.
    m.ResyncLink();
    EXPECT_EQ(link_.reconnects, 1);  // a TCP link reconnects while CommLost
    EXPECT_FALSE(m.RequestUps({"100"}));
    EXPECT_TRUE(link_.Writes().back().starts_with("resync"));  // the identification waits for the pause
    EXPECT_EQ(PassPause(), kResyncPauseMs);
    EXPECT_FALSE(m.CommLost());  // writing the command clears it
    EXPECT_TRUE(m.TransactionBusy());
    EXPECT_EQ(m.ReceiveUpsData("[I]"), 1);
    EXPECT_FALSE(m.TransactionBusy());
    EXPECT_TRUE(m.ReplyOk());
    EXPECT_FALSE(m.CommLost());
}

TEST_F(ManagerTest, CommandsWithoutReplyGiveTheDeviceItsTimeWithoutWaiting) {
    UpsManager& m = Start();
    // The UPS-off command alone: done before RequestUps returns.
    EXPECT_FALSE(m.RequestUps({"2", "180", "3600"}));
    EXPECT_FALSE(m.TransactionBusy());
    EXPECT_EQ(link_.Writes(), (std::vector<std::string>{"<S>"}));
    EXPECT_FALSE(m.PauseDeadlineMs());

    // The battery test: "T" and its 12 s pause, then "Q" waits for its reply.
    // RequestUps returns at once; the pause is a deadline of the command tick.
    EXPECT_FALSE(m.RequestUps({"400"}));
    EXPECT_EQ(link_.Writes(), (std::vector<std::string>{"<S>", "<T>"}));
    EXPECT_TRUE(m.TransactionBusy());
    ASSERT_TRUE(m.NextDeadlineMs());
    EXPECT_EQ(*m.NextDeadlineMs(), clock_.MonotonicMs() + 12000);
    // Bytes during the pause answer nothing that was asked.
    EXPECT_EQ(m.ReceiveUpsData("[Q]"), 0);
    clock_.AdvanceMs(11999);
    m.PollReplyTimer();
    EXPECT_EQ(link_.Writes().size(), 2u);
    clock_.AdvanceMs(1);
    m.PollReplyTimer();
    EXPECT_EQ(clock_.SleptMs(), 0);
    EXPECT_EQ(link_.Writes(), (std::vector<std::string>{"<S>", "<T>", "<Q>"}));
    EXPECT_TRUE(m.TransactionBusy());
    EXPECT_EQ(m.ReceiveUpsData("[Q]"), 1);
    EXPECT_FALSE(m.TransactionBusy());
}

TEST_F(ManagerTest, ReplyTimeoutAboveSixtyFiveSecondsDoesNotWrap) {
    UpsManager& m = Start();
    driver_->requests[400] = {"T"};
    m.RequestUps({"400"});
    EXPECT_EQ(m.ReplyTimeout(), 70000u);
    // A 16-bit interval would have wrapped to 4464 ms.
    EXPECT_FALSE(AdvanceAndPoll(4464));
    EXPECT_FALSE(AdvanceAndPoll(65535 - 4464));
    EXPECT_FALSE(AdvanceAndPoll(70000 - 65535 - 1));
    EXPECT_TRUE(AdvanceAndPoll(1));
}

TEST_F(ManagerTest, TypeSevenUsbFetchesTheFeatureReportAfterEachCommand) {
    link_.featureReport = "[I]";
    UpsManager& m = Start(ModelMegatec7, kLinkUsbHid);
    EXPECT_FALSE(m.RequestUps({"100"}));
    EXPECT_TRUE(m.TransactionBusy());
    EXPECT_EQ(PassPause(), kFeatureReportWaitMs);
    EXPECT_FALSE(m.TransactionBusy());
    EXPECT_TRUE(m.ReplyOk());
    EXPECT_EQ(driver_->decoded, (std::vector<std::string>{"I"}));
}

TEST_F(ManagerTest, ReplyHandedBackInsideTheWriteCompletesTheTransaction) {
    // A link may deliver the reply before Write returns (an in-process
    // simulator): the transaction must still end cleanly.
    link_.responder = [](const std::string& frame) { return "[" + frame.substr(1, frame.size() - 2) + "]"; };
    UpsManager& m = Start();
    EXPECT_FALSE(m.RequestUps({"101"}));
    EXPECT_FALSE(m.TransactionBusy());
    EXPECT_TRUE(m.ReplyOk());
    EXPECT_FALSE(m.ReplyTimerDeadlineMs());
    EXPECT_EQ(link_.Writes(), (std::vector<std::string>{"<A>", "<B>", "<C>"}));
    EXPECT_EQ(deliveries_, 3);  // each through the owner's delivery hook
}

TEST_F(ManagerTest, ReplyFromReaderThreadStopsTheTimer) {
    std::mutex mutex;
    std::condition_variable written;
    std::vector<std::string> pending;
    link_.responder = [&](const std::string& frame) {
        std::lock_guard lock(mutex);
        pending.push_back("[" + frame.substr(1, frame.size() - 2) + "]");
        written.notify_one();
        return std::string();
    };
    UpsManager& m = Start();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        for (int n = 0; n < 3 && !stop; ++n) {
            std::unique_lock lock(mutex);
            written.wait(lock, [&] { return !pending.empty() || stop; });
            if (stop) return;
            std::string reply = pending.front();
            pending.erase(pending.begin());
            lock.unlock();
            Reply(reply);  // in the reader's thread
        }
    });
    m.RequestUps({"101"});
    // The main thread keeps polling its timer meanwhile (the clock does not
    // move, so only the reader's replies end the transaction).
    while (m.TransactionBusy()) {
        m.PollReplyTimer();
        std::this_thread::yield();
    }
    stop = true;
    written.notify_all();
    reader.join();
    EXPECT_TRUE(m.ReplyOk());
    EXPECT_FALSE(m.ReplyTimerDeadlineMs());
    EXPECT_EQ(driver_->decoded.size(), 3u);
}

TEST_F(ManagerTest, LinkIsBuiltFromTheSettings) {
    setup_.InstallPath = "/opt/ondalink/";
    setup_.ServerSetup.UpsDevice = "COM2";
    setup_.UpsSetup.ProtocolSetup.SerialParameters = "2400,8,N,1";
    setup_.UpsSetup.UsbIds = {{1, 2}};
    UpsManager& m = Start(ModelMegatec3, kLinkUsbHid);
    EXPECT_EQ(link_.config.InstallPath, "/opt/ondalink/");
    EXPECT_EQ(link_.config.UpsDevice, "COM2");
    EXPECT_EQ(link_.config.SerialParameters, "2400,8,N,1");
    EXPECT_EQ(link_.config.ModelType, ModelMegatec3);
    EXPECT_EQ(link_.config.UsbIds, setup_.UpsSetup.UsbIds);
    EXPECT_EQ(link_.config.Clock, &clock_);
    EXPECT_FALSE(link_.config.Debug);
    EXPECT_EQ(m.ReplyTimeout(), kInitialReplyTimeoutMs);
    // A second open frees the first link before it builds the new one.
    EXPECT_EQ(m.OpenUpsLink(), 0);
    EXPECT_EQ(link_.closes, 1);
}

TEST_F(ManagerTest, OpenFailuresCloseEverythingAgain) {
    struct Case {
        uint8_t linkType;
        bool failCreation;
        int openResult;
        int expected;
        int closes;
    } cases[] = {
        {3, false, 0, kLinkErrInvalidSetup, 0},
        {kLinkSerial, true, 0, kLinkErrCreate, 0},
        {kLinkDeviceServer, false, kErrModelDatabase, kErrModelDatabase, 1},
    };
    for (const Case& c : cases) {
        link_.closes = 0;
        link_.openResult = c.openResult;
        failLinkCreation_ = c.failCreation;
        setup_.ServerSetup.UpsLinkType = c.linkType;
        auto m = MakeManager(FakeDrivers());
        EXPECT_EQ(m->OpenUpsLink(), c.expected);
        EXPECT_EQ(link_.closes, c.closes);
        EXPECT_EQ(m->ConnectUpsLink(), kLinkErrInvalidSetup);  // nothing left to connect
    }
}

TEST_F(ManagerTest, ConnectClearsTheFlagsOnlyOnSuccess) {
    UpsManager& m = Start();
    m.RequestUps({"100"});
    for (int i = 0; i < 3; ++i) AdvanceAndPoll(5000);
    ASSERT_TRUE(m.CommLost());
    link_.connectResult = kLinkErrDeviceMissing;
    EXPECT_EQ(m.ConnectUpsLink(), kLinkErrDeviceMissing);
    EXPECT_TRUE(m.CommLost());
    link_.connectResult = 0;
    EXPECT_EQ(m.ConnectUpsLink(), 0);
    EXPECT_FALSE(m.CommLost());
    EXPECT_FALSE(m.ReplyOk());
    EXPECT_FALSE(m.TransactionBusy());
}

TEST_F(ManagerTest, CloseStopsTheTimerAndLeavesNoLink) {
    UpsManager& m = Start();
    m.RequestUps({"101"});
    m.CloseUpsLink();
    EXPECT_EQ(link_.closes, 1);
    EXPECT_FALSE(m.ReplyTimerDeadlineMs());
    EXPECT_FALSE(AdvanceAndPoll(60000));
    EXPECT_TRUE(m.Transaction().Command.ProtocolCommandQueue.empty());
}

TEST_F(ManagerTest, ReceiveBufferIsBounded) {
    UpsManager& m = Start();
    m.RequestUps({"101"});
    std::string noise(kMaxReceiveBufferBytes, 'x');
    m.ReceiveUpsData(noise);
    m.ReceiveUpsData(noise);
    EXPECT_EQ(m.ReceiveBuffer().size(), kMaxReceiveBufferBytes);
    EXPECT_EQ(m.ReceiveUpsData("[A]"), 1);  // the newest bytes are kept
}

}  // namespace
}  // namespace ondalink::server

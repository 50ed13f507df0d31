/*
 * Runs the UPS server core against a simulated UPS, or a fake driver where a test needs to hold
 * back single replies, and checks what comes out. A test puts its settings in place, calls Start,
 * changes the state of the UPS and lets time pass with Run or RunUntil, both in milliseconds. It
 * then reads the raised event numbers, the log, the commands written to the UPS, the messages sent
 * to clients and the scripts run. Core state is touched under the core's lock, in a block that
 * ends before time moves on, because the ticks take that lock too.
 */
#include <gtest/gtest.h>

#include "platform/Socket.h"
#include "tests/server/CoreRig.h"
#include "tests/support/ScopedEnv.h"

namespace ondalink::server {
namespace {

using test::CoreRig;

// A plain substring test, case-sensitive and without regard to position. Both parameters are
// strings, so a null pointer must not be passed for the part; the start error test checks for one
// first.
bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Adds nothing to the rig and only gives the suite its name. GoogleTest builds a new fixture
// object for each test, so settings, events and counters held in it do not carry over from one
// test to the next.
class ServerCoreTest : public CoreRig {};

TEST_F(ServerCoreTest, StartsInOrderIdentifiesTheUpsAndPollsEverySecond) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(timers.mainEnabled);
    EXPECT_TRUE(timers.commandEnabled);
    // Start itself raises only event 0. Event 2 follows while time runs, which is why it is looked
    // for only after the Run below.
    EXPECT_EQ(events, std::vector<int>{0});
    Run(5000);
    EXPECT_EQ(events, (std::vector<int>{0, 2}));
    std::string log = Log();
    EXPECT_TRUE(Holds(log, "  ------------ New session ------------\r\n")) << log;
    EXPECT_TRUE(Holds(log, "  UPS Server started (UPS on /dev/ttyS0, diagnostic port 5769)\r\n")) << log;
    EXPECT_TRUE(Holds(log, "  UPS identified: Vela 650\r\n")) << log;
    // This compares positions only. A missing second text would give npos, the largest value, and
    // pass, so the checks above that both lines are present have to come first.
    EXPECT_LT(log.find("New session"), log.find("UPS Server started"));
    // One status poll a second (SrvPollingUps 1), the identification first.
    EXPECT_EQ(Writes().front(), "resync:\r");  // the resynchronisation before it
    // Five seconds at one poll a second give about five polls. The range of 4 to 6 leaves one
    // either way for where the first and last tick fall.
    EXPECT_GE(WritesOf("Q1\r"), 4);
    EXPECT_LE(WritesOf("Q1\r"), 6);
}

TEST_F(ServerCoreTest, MainsFailureAndReturnRaiseEvents6And7AndCountSecondsOnBattery) {
    ASSERT_TRUE(Start());
    Run(3000);
    simState.mainsOk = false;
    // The change is seen at the next status poll, up to a second away, so 1200 ms covers one full
    // poll period with 200 ms to spare. The same limit is used for the return of the mains.
    ASSERT_TRUE(RunUntil([&] { return Count(6) == 1; }, 1200));
    Run(10000);
    {
        std::lock_guard lock(Core().Lock());
        // Ten seconds pass after event 6. The bound of 9 allows for one tick falling outside the
        // span.
        EXPECT_GE(Core().State().SecondsOnBattery, 9);
        EXPECT_EQ(Core().Ups().MainData.PowerState, "1");
    }
    simState.mainsOk = true;
    ASSERT_TRUE(RunUntil([&] { return Count(7) == 1; }, 1200));
    EXPECT_TRUE(Holds(Log(), "  Mains failure: the UPS runs on battery\r\n"));
    EXPECT_TRUE(Holds(Log(), "  Mains restored\r\n"));
}

TEST_F(ServerCoreTest, TimeLeftRunningOutSwitchesTheUpsOffAndRunsTheShutdownScriptOnce) {
    // The delays are set in seconds but the command carries minutes: 180 s becomes 03 and 3600 s
    // becomes 0060, giving the S03R0060 expected below. Changing either setting means changing
    // that text as well.
    Set("UpsOffEnabled", 1);
    Set("UpsOffDelay", 180);
    Set("UpsOnEnabled", 1);
    Set("UpsOnDelay", 3600);
    Set("SrvBroadcast", 20);
    ASSERT_TRUE(Start());
    Run(3000);
    simState.mainsOk = false;
    // The model has no calibration: the estimate of UpsFixedTime (60 s) runs out.
    ASSERT_TRUE(RunUntil([&] { return Count(10) == 1; }, 70000));
    Run(2000);
    EXPECT_EQ(WritesOf("S03R0060\r"), 1);
    // Comparing the whole vector checks the path and also that no other script ran.
    EXPECT_EQ(scripts, std::vector<std::string>{dir.path().string() + "/script/system/lcldown.sh"});
    EXPECT_GE(Count(9), 1);  // the time-left notices before it
    // No second shutdown while on battery.
    Run(30000);
    EXPECT_EQ(Count(10), 1);
    EXPECT_EQ(scripts.size(), 1u);
}

TEST_F(ServerCoreTest, ALaterShutdownCauseDoesNotSwitchTheUpsOffAgain) {
    Set("UpsOffEnabled", 1);
    Set("UpsOffDelay", 180);
    Set("UpsOnEnabled", 1);
    Set("UpsOnDelay", 3600);
    Set("SrvDownFromMonitor", 1);
    // Ties a shutdown to event 8, so that the low battery below is a second, independent cause on
    // top of the time that ran out.
    WriteRegString(kUpsServerKey, "Event8", "8|$LOG|$SHUTDOWN", *reg);
    ASSERT_TRUE(Start());
    Run(3000);
    simState.mainsOk = false;
    ASSERT_TRUE(RunUntil([&] { return Count(10) == 1; }, 70000));
    Run(2000);
    ASSERT_EQ(WritesOf("S03R0060\r"), 1);
    // The battery reaches its reserve, and a client asks for the shutdown.
    simState.batteryPercent = 10;
    // Event 8 must really have been raised before the counts below mean anything; otherwise the
    // second cause would never have been tried.
    ASSERT_TRUE(RunUntil([&] { return Count(8) == 1; }, 5000));
    {
        std::lock_guard lock(Core().Lock());
        // The third cause, a client's request, is set by hand and evaluated at once instead of
        // waiting for a tick. Both steps stay under one lock, so no tick can act on the flag in
        // between.
        Core().State().MonitorShutdownDue = true;
        Core().EvaluateUpsStatus();
    }
    Run(3000);
    EXPECT_EQ(Count(10), 1);
    const auto writes = Writes();
    // Calling rfind with position 0 can match only at the start, so this counts the writes that
    // begin with S, whatever delays they carry. Comparing with S03R0060 alone would miss a second
    // switch-off with other numbers.
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(), [](const std::string& w) { return w.rfind("S", 0) == 0; }),
              1);
    EXPECT_EQ(scripts.size(), 1u);
}

// Switching off the S and T phases does not remove their columns. The heading still names them,
// with an empty unit for their output power, and a row still has 14 fields, so the indexes used
// below stay fixed: 8 is the output power of R, 12 the charge, 13 the autonomy time.
TEST_F(ServerCoreTest, DataSamplesGoToTheDataFile) {
    // The columns of the model's single phase.
    for (const char* name : {"DataReadVinPhaseS", "DataReadVinPhaseT", "DataReadVoutPhaseS", "DataReadVoutPhaseT",
                             "DataReadPoutPhaseS", "DataReadPoutPhaseT"}) {
        Set(name, 0);
    }
    ASSERT_TRUE(Start());
    Run(11000);
    std::string data = DataFile();
    StringList lines;
    SplitString("\r\n", data, lines, true);
    // One heading and at least two samples are needed from the 11 seconds; the data are printed on
    // failure because the later indexing depends on this check.
    ASSERT_GE(lines.size(), 3u) << data;
    EXPECT_EQ(lines[0],
              "Date,Time,InputVoltage_R(V),InputVoltage_S(V),InputVoltage_T(V),OutputVoltage_R(V),"
              "OutputVoltage_S(V),OutputVoltage_T(V),OutputPower_R(%),OutputPower_S(),OutputPower_T(),"
              "BatteryVoltage(V),BatteryCharge(%),AutonomyTime(sec)");
    StringList row;
    SplitStringByChar(lines[1], ',', row, false);
    ASSERT_EQ(row.size(), 14u) << lines[1];
    EXPECT_EQ(row[0], "09/03/2026");
    EXPECT_EQ(row[2], "230");   // the simulator's input voltage
    EXPECT_EQ(row[8], "30.0");  // load in percent: the model reports no power
    EXPECT_EQ(row[12], "100");
    // The 60 is the estimate from UpsFixedTime in seconds, since this model has no calibration to
    // work from.
    EXPECT_EQ(row[13], "60");
}

TEST_F(ServerCoreTest, TheChargeIsNotRewrittenWhileItStaysTheSame) {
    ASSERT_TRUE(Start());
    Run(30000);
    // On mains the charge does not change, so after 30 seconds the value has still not been
    // written at all. The discharge that follows proves that the write does happen once the charge
    // moves.
    EXPECT_FALSE(reg->Read(kUpsServerKey, "UpsBatteryCapacity"));
    simState.mainsOk = false;
    Run(5000);
    EXPECT_TRUE(reg->Read(kUpsServerKey, "UpsBatteryCapacity"));
}

TEST_F(ServerCoreTest, LinkLossAndReturnRaiseEvents4And5AndStopTheMainTickMeanwhile) {
    ASSERT_TRUE(Start());
    Run(3000);
    {
        std::lock_guard lock(Core().Lock());
        // Gives the queue something to hold before the link goes, for the check further down that
        // it is empty after the loss.
        Core().QueueIpCommand("10.0.0.7#1", "<|102|>", false);
    }
    simState.silent = true;
    ASSERT_TRUE(RunUntil([&] { return Count(4) == 1; }, 60000));
    EXPECT_FALSE(timers.mainEnabled);
    EXPECT_TRUE(Core().Queue().Empty());
    // Sent messages are recorded as recipient, code and data with a blank between them. With no
    // data the trailing blank remains, so it belongs to the expected text.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "* 500 "), sent.end());
    Run(20000);
    // Another 20 seconds of silence must not raise the loss a second time: event 4 marks the
    // change, not the state.
    EXPECT_EQ(Count(4), 1);
    simState.silent = false;
    ASSERT_TRUE(RunUntil([&] { return Count(5) == 1; }, 30000));
    EXPECT_TRUE(timers.mainEnabled);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "* 501 "), sent.end());
    EXPECT_TRUE(Holds(Log(), "  Communication with the UPS lost\r\n"));
    EXPECT_TRUE(Holds(Log(), "  Communication with the UPS restored\r\n"));
    size_t before = WritesOf("Q1\r");
    Run(3000);
    EXPECT_GE(WritesOf("Q1\r"), before + 2);  // polling again
}

// The UPS-off request of a shutdown asked for while the UPS does not
// answer, or still waiting when it stops answering, never reaches it later;
// the server goes on watching the UPS when the computer stayed up.
class UpsOffWithoutLinkTest : public CoreRig {
protected:
    UpsOffWithoutLinkTest() {
        Set("UpsOffEnabled", 1);
        Set("UpsOffDelay", 180);
        Set("UpsOnEnabled", 1);
        Set("UpsOnDelay", 3600);
        Set("SrvDownEnabled", 1);
    }
    // Ends the outage and checks that the switch-off command given in upsOff was not kept for
    // later. Call it only after the loss and the shutdown have happened, since it expects event 5,
    // the log line and exactly one script run. A failed ASSERT in here leaves only this helper;
    // the calling test goes on.
    void ExpectLinkBackWithoutUpsOff(const std::string& upsOff) {
        simState.silent = false;
        // Clears replies held back in the fake driver, as the line above does for the simulator,
        // so the helper serves either way of silencing the UPS. The binding has to be a reference,
        // or only copies would be set to 0.
        for (auto& [name, count] : withheld) count = 0;
        ASSERT_TRUE(RunUntil([&] { return Count(5) == 1; }, 30000)) << Log();
        EXPECT_TRUE(timers.mainEnabled);
        EXPECT_NE(std::find(sent.begin(), sent.end(), "* 501 "), sent.end());
        // Leaves a forgotten request five seconds in which to reach the UPS; checking straight
        // after event 5 could miss one that is sent a little later.
        Run(5000);
        EXPECT_EQ(WritesOf(upsOff), 0);
        EXPECT_TRUE(Holds(Log(), "  The UPS could not be switched off: it does not answer\r\n")) << Log();
        EXPECT_EQ(scripts.size(), 1u);  // the computer's own shutdown still ran
    }
};

TEST_F(UpsOffWithoutLinkTest, ShutdownAtTheLossOfTheLinkDoesNotSwitchTheUpsOffWhenItAnswersAgain) {
    // Makes the loss of the link itself the cause of the shutdown, so the request to switch off
    // arises at the moment the UPS has stopped answering.
    WriteRegString(kUpsServerKey, "Event4", "4|$LOG|$SHUTDOWN", *reg);
    ASSERT_TRUE(Start());
    Run(3000);
    simState.silent = true;
    ASSERT_TRUE(RunUntil([&] { return Count(10) == 1; }, 60000));
    EXPECT_EQ(Count(4), 1);
    EXPECT_TRUE(Core().Queue().Empty());
    Run(20000);
    ExpectLinkBackWithoutUpsOff("S03R0060\r");
    size_t polls = WritesOf("Q1\r");
    Run(3000);
    EXPECT_GE(WritesOf("Q1\r"), polls + 2);  // polling again
}

TEST_F(UpsOffWithoutLinkTest, ClientShutdownDuringTheOutageDoesNotSwitchTheUpsOffLater) {
    ASSERT_TRUE(Start());
    Run(3000);
    simState.silent = true;
    ASSERT_TRUE(RunUntil([&] { return Count(4) == 1; }, 60000));
    {
        std::lock_guard lock(Core().Lock());
        Core().State().MonitorShutdownDue = true;  // an accepted 309
        Core().EvaluateUpsStatus();
    }
    // No time passes between the evaluation and this check: event 10 is raised inside
    // EvaluateUpsStatus, and the request must already be gone from the queue.
    EXPECT_EQ(Count(10), 1);
    EXPECT_TRUE(Core().Queue().Empty());
    Run(20000);
    ExpectLinkBackWithoutUpsOff("S03R0060\r");
}

TEST_F(UpsOffWithoutLinkTest, UpsOffWaitingWhenTheLinkIsLostIsDropped) {
    useFakeDriver = true;
    ASSERT_TRUE(Start());
    Run(3000);
    // The number is how many replies are held back. 1000 is far more than the test uses up, so in
    // effect the UPS stays silent until the counts are cleared.
    withheld["S"] = 1000;  // the UPS stops answering during a status poll
    Run(1000);
    ASSERT_TRUE(Core().RequestPending());
    {
        // The shutdown began before the loss, so the loss raises nothing
        // and the queue is not emptied by it.
        std::lock_guard lock(Core().Lock());
        Core().State().ShutdownStarted = true;
        Core().ShutdownLocalComputer(false, true);
        // The pending poll keeps the new request from being sent, so it has to sit in the queue.
        // Without this check the test could pass with no request ever having waited.
        ASSERT_EQ(Core().Queue().Size(), 1u);
    }
    withheld["I"] = 1000;
    ASSERT_TRUE(RunUntil([&] { return Holds(Log(), "could not be switched off"); }, 60000)) << Log();
    EXPECT_EQ(Count(4), 0);
    for (auto& [name, count] : withheld) count = 0;
    Run(10000);
    EXPECT_EQ(WritesOf("<O>"), 0);
    EXPECT_GT(WritesOf("<I>"), 0);
}

TEST_F(ServerCoreTest, AnAutonomyTestStartDroppedWithTheQueueIsNoLongerMarkedStarted) {
    ASSERT_TRUE(Start());
    Run(3000);
    simState.silent = true;
    // Without a transaction under way, the command queued next could be sent at once instead of
    // being dropped with the queue.
    Run(1000);  // a poll is under way and gets no answer
    {
        std::lock_guard lock(Core().Lock());
        // The state is set to 1 before the command reaches the UPS. If the command is then
        // dropped, the state has to go back to 0, or the core would go on reporting a test that
        // never began.
        Core().Ups().Test.AutonomyTestState = "1";  // the start check passed
        Core().QueueIpCommand("10.0.0.7#1", "<|401|1|>", false);
    }
    ASSERT_TRUE(RunUntil([&] { return Count(4) == 1; }, 60000));
    std::lock_guard lock(Core().Lock());
    EXPECT_EQ(Core().Ups().Test.AutonomyTestState, "0");
}

TEST_F(ServerCoreTest, TheStopSendsTheAutonomyTestStopEvenWhileATransactionIsBusy) {
    useFakeDriver = true;
    ASSERT_TRUE(Start());
    Run(3000);
    withheld["S"] = 1;  // the next status poll is answered only after a retry
    Run(1000);
    ASSERT_TRUE(Core().RequestPending());
    {
        // 25 minutes measured on battery.
        std::lock_guard lock(Core().Lock());
        Core().Shutdown().StartCalibration();
        Core().Ups().Test.AutonomyTestState = "1";
        Core().Ups().MainData.PowerState = "1";
        // Each call counts one second on battery, so 1500 calls stand for 25 minutes without
        // running the clock. This gives the 1500 in the registry and the 25 minutes in the log
        // below.
        for (int i = 0; i < 1500; ++i) Core().Shutdown().UpdateBatteryEstimates();
        Core().Ups().MainData.LoadR = 40.0f;
    }
    server->StopServer();
    // The stop command is written exactly once, although the status poll was still waiting for its
    // reply when StopServer was called.
    EXPECT_EQ(WritesOf("<A>"), 1);
    std::lock_guard lock(Core().Lock());
    EXPECT_EQ(Core().Ups().Test.AutonomyTestState, "3");
    EXPECT_EQ(ReadRegInteger(kUpsServerKey, "UpsAutonomyTime", 0, false, *reg), 1500);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "* 401 3"), sent.end());
    std::string log = Log();
    EXPECT_TRUE(Holds(log, "  Autonomy test stopped by a client: full autonomy 25 minutes\r\n")) << log;
    EXPECT_LT(log.find("Autonomy test stopped"), log.find("UPS Server stopped"));
    EXPECT_EQ(events.back(), 1);
}

TEST_F(ServerCoreTest, AnAutonomyTestStoppedBeforeAnyTimeOnBatteryLeavesTheLearnedAutonomy) {
    useFakeDriver = true;
    // The learned values are set before the start, so that the checks at the end can tell a kept
    // result from one overwritten by a test with no time on battery.
    Set("UpsAutonomyTime", 1200);
    WriteRegString(kUpsServerKey, "UpsLoadPercent", "40", *reg);
    ASSERT_TRUE(Start());
    Run(3000);
    {
        std::lock_guard lock(Core().Lock());
        Core().Ups().Test.AutonomyTestState = "1";  // the start check passed
        Core().QueueIpCommand("10.0.0.7#1", "<|401|1|>", false);
    }
    ASSERT_TRUE(RunUntil([&] { return Holds(Log(), "Autonomy test started"); }, 5000)) << Log();
    Run(5000);  // the UPS never went on battery
    {
        std::lock_guard lock(Core().Lock());
        Core().QueueIpCommand("10.0.0.7#1", "<|401|0|>", false);
    }
    ASSERT_TRUE(RunUntil([&] { return Holds(Log(), "without a result"); }, 5000)) << Log();
    EXPECT_TRUE(Holds(Log(), "  Autonomy test ended without a result: the learned autonomy is kept\r\n"));
    EXPECT_FALSE(Holds(Log(), "full autonomy"));
    // Clients get the same message as for a test that ended with a result; only the log and the
    // stored values tell the two apart.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "* 401 3"), sent.end());
    std::lock_guard lock(Core().Lock());
    // The learned time is checked in the loaded setup as well as in the registry, because either
    // could be changed without the other.
    EXPECT_EQ(Core().Setup().UpsSetup.UpsAutonomyTime, 1200);
    EXPECT_EQ(ReadRegInteger(kUpsServerKey, "UpsAutonomyTime", 0, false, *reg), 1200);
    EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsLoadPercent", "", false, *reg), "40");
    EXPECT_EQ(Core().Ups().Test.AutonomyTestState, "0");
    EXPECT_NE(Core().Ups().MainData.CalibrationState, "1");
}

TEST_F(ServerCoreTest, LowBatteryDuringAnAutonomyTestHoldsTheStopASecondWithoutStoppingTheServer) {
    useFakeDriver = true;
    ASSERT_TRUE(Start());
    Run(3000);
    const int64_t slept = clock.SleptMs();
    {
        std::lock_guard lock(Core().Lock());
        Core().Shutdown().StartCalibration();
        Core().Ups().Test.AutonomyTestState = "1";
        // Both states start at 1, and only the current one then moves to 2. EvaluateUpsStatus thus
        // sees the step from 1 to 2 once, as it would after a real status poll.
        Core().Ups().MainData.PowerState = Core().Ups().MainData.PrevPowerState = "1";
        Core().Ups().MainData.PowerState = "2";  // the battery reached its reserve
        Core().EvaluateUpsStatus();
    }
    // The second before the stop is a deadline: nothing sleeps, so the ticks
    // and the clients' threads are not held up by it.
    EXPECT_EQ(clock.SleptMs(), slept);
    Core().CommandTick();  // completes what was under way; the stop waits
    EXPECT_EQ(Core().CommandWorkDueMs(), clock.MonotonicMs() + 1000);
    // The stop is due after 1000 ms. At 800 ms nothing may have been written; the next wait
    // reaches up to 1800 ms, so the command must fall after the deadline but soon behind it.
    Run(800);
    EXPECT_EQ(WritesOf("<A>"), 0);
    ASSERT_TRUE(RunUntil([&] { return WritesOf("<A>") == 1; }, 1000));
    ASSERT_TRUE(RunUntil([&] { return Holds(Log(), "Autonomy test ended"); }, 2000)) << Log();
}

// Follows the due time of the command tick through its four cases: the pause at the start, no work
// at all, a queued request that is due now, and a transaction that is due when its reply timer
// runs out. Wrong due times would either wake the tick for nothing or leave a request waiting.
TEST_F(ServerCoreTest, TheCommandTickHasWorkOnlyWhenSomethingWaits) {
    useFakeDriver = true;
    ASSERT_TRUE(Start());
    // The start's resynchronisation pause is a deadline of the command tick.
    EXPECT_EQ(Core().CommandWorkDueMs(), clock.MonotonicMs() + server::kResyncPauseMs);
    Run(2500);
    EXPECT_FALSE(Core().CommandWorkDueMs());  // idle: only a kick brings work
    // Earlier kicks are left out by comparing with this value, so the check below shows that one
    // queued request causes exactly one kick.
    int kicks = timers.kicks;
    {
        std::lock_guard lock(Core().Lock());
        Core().QueueIpCommand("10.0.0.7#1", "<|101|>", false);
    }
    EXPECT_EQ(timers.kicks, kicks + 1);
    EXPECT_EQ(Core().CommandWorkDueMs(), clock.MonotonicMs());
    withheld["S"] = 1;
    Core().CommandTick();  // hands the request over; its reply is held back
    ASSERT_TRUE(Core().RequestPending());
    EXPECT_EQ(Core().CommandWorkDueMs(), Core().Manager()->ReplyTimerDeadlineMs());
}

TEST_F(ServerCoreTest, ARequestWithoutDeviceCommandsIsAnsweredAtOnceAndLeavesTheCompletionAlone) {
    useFakeDriver = true;
    ASSERT_TRUE(Start());
    Run(2500);
    {
        std::lock_guard lock(Core().Lock());
        // The flag has to be true beforehand, otherwise finding it true after the tick would prove
        // nothing.
        ASSERT_TRUE(Core().State().CompletionDone);
        Core().QueueIpCommand("10.0.0.7#1", "<|102|>", false);  // nothing to send for it
    }
    Core().CommandTick();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "10.0.0.7#1 102 "), sent.end());
    std::lock_guard lock(Core().Lock());
    EXPECT_TRUE(Core().State().CompletionDone);
    EXPECT_EQ(Core().State().TcpCmdInfo.Code, 102);
}

TEST_F(ServerCoreTest, RequestsWithoutDeviceCommandsAreAllAnsweredInOneTickUpToATransaction) {
    useFakeDriver = true;
    ASSERT_TRUE(Start());
    Run(2500);
    const std::string client = "10.0.0.7#1";
    {
        std::lock_guard lock(Core().Lock());
        for (int i = 0; i < 3; ++i) Core().QueueIpCommand(client, "<|102|>", false);  // nothing to send
        Core().QueueIpCommand(client, "<|101|>", false);                              // a transaction
        Core().QueueIpCommand(client, "<|102|>", false);
        // Five requests are queued. The tick answers the first three and starts the fourth, and a
        // started request still counts as pending until it ends, which leaves 5 - 3 = 2 below.
        EXPECT_EQ(Core().PendingRequests(client), 5u);
    }
    // Drops what the start has sent, so that the whole vector can be compared, including the
    // order: all three replies first, then the three settled notices.
    sent.clear();
    withheld["S"] = 1;
    Core().CommandTick();
    // The connection is woken once the tick has let go of the server lock.
    EXPECT_EQ(sent, (std::vector<std::string>{client + " 102 ", client + " 102 ", client + " 102 ", "settled " + client,
                                              "settled " + client, "settled " + client}));
    // The status request is under way, the last one waits behind it.
    EXPECT_EQ(Core().PendingRequests(client), 2u);
    // The connection closes: what it queued goes, what runs ends unheard.
    Core().DropRequestsOf(client);
    // Only the waiting request is removed. The one already with the UPS stays counted until its
    // transaction ends, and its settled notice still comes last.
    EXPECT_EQ(Core().PendingRequests(client), 1u);
    ASSERT_TRUE(RunUntil([&] { return Core().PendingRequests(client) == 0; }, 10000));
    // Still three replies: the last 102 was dropped before its turn and must never be answered.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), client + " 102 "), 3);
    EXPECT_EQ(sent.back(), "settled " + client);
}

TEST_F(ServerCoreTest, NoTimeLeftNoticeWhileLessThanHalfAMinuteIsLeft) {
    Set("UpsFixedTime", 29);  // the estimate starts below 30 s: 0 minutes
    // With a notice due every second, the five seconds on battery would bring several if the zero
    // minutes did not hold them back.
    Set("SrvBroadcast", 1);
    ASSERT_TRUE(Start());
    Run(3000);
    simState.mainsOk = false;
    ASSERT_TRUE(RunUntil([&] { return Count(6) == 1; }, 1500));
    Run(5000);
    EXPECT_EQ(Count(9), 0);
    std::lock_guard lock(Core().Lock());
    EXPECT_EQ(Core().State().BroadcastCounter, 0);
}

TEST_F(ServerCoreTest, TimeLeftNoticesComeEverySrvBroadcastSecondsOnBattery) {
    // Ten minutes are far more than the 20 seconds spent on battery here, so no shutdown can cut
    // the notices short. At one every 5 seconds, 20 / 5 gives the 4 expected.
    Set("UpsFixedTime", 600);
    Set("SrvBroadcast", 5);
    ASSERT_TRUE(Start());
    Run(3000);
    simState.mainsOk = false;
    ASSERT_TRUE(RunUntil([&] { return Count(6) == 1; }, 1500));
    Run(20000);
    EXPECT_EQ(Count(9), 4);
    EXPECT_TRUE(Holds(Log(), " minutes left before the shutdown\r\n")) << Log();
}

TEST_F(ServerCoreTest, StopRaisesEvent1AndFreesTheLink) {
    ASSERT_TRUE(Start());
    Run(3000);
    server->StopServer();
    EXPECT_EQ(events.back(), 1);
    EXPECT_TRUE(Holds(Log(), "  UPS Server stopped\r\n"));
    EXPECT_FALSE(timers.mainEnabled);
    EXPECT_FALSE(timers.commandEnabled);
    EXPECT_EQ(Core().Manager(), nullptr);
    EXPECT_EQ(linkLog.closes, 1);
    server->StopServer();  // twice is harmless
    EXPECT_EQ(Count(1), 1);
}

TEST_F(ServerCoreTest, AnEventLogSourceThatCannotOpenFailsTheStart) {
    // The directories in this path do not exist, so the file cannot be created. The object needs a
    // name: a temporary would be destroyed at the end of the line, before Start reads the
    // variable.
    test::ScopedEnv unreachable("ONDALINK_EVENTLOG_FILE", (dir.path() / "no/such/dir/events.txt").string());
    EXPECT_FALSE(Start());
    ASSERT_EQ(errors.size(), 1u);
    // The message box puts its two parts on separate lines, while the log joins them with a dash,
    // as the check on the log shows.
    EXPECT_EQ(errors[0], "The server could not create its objects.\r\nThe server cannot start.");
    const std::string log = Log();
    EXPECT_TRUE(Holds(log, "  Unable to register event source.\r\n")) << log;
    EXPECT_TRUE(Holds(log, "  The server could not create its objects. - The server cannot start.\r\n")) << log;
    EXPECT_EQ(Core().Manager(), nullptr);
    EXPECT_FALSE(timers.mainEnabled);
    EXPECT_FALSE(timers.commandEnabled);
    EXPECT_EQ(Count(0), 0);  // never counted as started
}

// One way for the start to go wrong. The arrange function gets the finished rig and runs before
// Start; starts says whether the server is expected to run on in spite of the reported error.
struct StartErrorCase {
    const char* name;
    std::function<void(CoreRig&)> arrange;
    bool starts;
    const char* shown;   // the box text starts with it
    const char* logged;  // the log holds it; nullptr: no log file at all
};

// GoogleTest finds this overload by the type's namespace and prints the case's name with it.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const StartErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// The rig already brings the GoogleTest fixture base, so only the parameter interface is added.
// TestWithParam would bring in that base a second time.
class StartErrorTest : public CoreRig, public testing::WithParamInterface<StartErrorCase> {};

// The cases fall into three groups. Errors in the basic setup, such as a missing or wrongly typed
// language file, leave no log file, hence the nullptr. Later errors are logged and stop the start.
// Two errors of the diagnostic port, address in use and no TCP/IP, are reported too, but the
// server starts without the port; any other listen error, such as 24, is fatal.
const StartErrorCase kStartErrors[] = {
    {"no language file", [](CoreRig& r) { WriteRegString(kGlobalsKey, "LanguageFile", "Missing.lng", *r.reg); }, false,
     "Invalid setup.\r\n Pls. uninstall and then install this software again.\r\n", nullptr},
    {"install path of another kind", [](CoreRig& r) { WriteRegInteger(kGlobalsKey, "InstallPath", 1, *r.reg); }, false,
     "Invalid setup.\r\n Pls. uninstall and then install this software again.\r\n", nullptr},
    {"language file of another kind", [](CoreRig& r) { WriteRegInteger(kGlobalsKey, "LanguageFile", 1, *r.reg); },
     false, "Invalid setup.\r\n Pls. uninstall and then install this software again.\r\n", nullptr},
    {"model name of another kind", [](CoreRig& r) { WriteRegInteger(kUpsServerKey, "UpsModelName", 1, *r.reg); }, false,
     "No UPS model is configured.",
     "No UPS model is configured.\rChoose a model in the server configuration. - The server cannot start."},
    {"no model", [](CoreRig& r) { WriteRegString(kUpsServerKey, "UpsModelName", "", *r.reg); }, false,
     "No UPS model is configured.",
     "No UPS model is configured.\rChoose a model in the server configuration. - The server cannot start."},
    {"unknown model", [](CoreRig& r) { WriteRegString(kUpsServerKey, "UpsModelName", "Nope", *r.reg); }, false,
     "The UPS model database", " - The server cannot start."},
    {"serial device missing", [](CoreRig& r) { r.connectResult = 100004; }, false,
     "The serial port /dev/ttyS0 does not exist or cannot be opened.\r\nThe server cannot start.",
     "The serial port /dev/ttyS0 does not exist or cannot be opened. - The server cannot start."},
    {"system error of the link", [](CoreRig& r) { r.connectResult = 13; }, false, "Permission denied (error code: 13)",
     "Permission denied (error code: 13) - The server cannot start."},
    {"unknown link kind", [](CoreRig& r) { r.Set("UpsLinkType", 5); }, false,
     "Invalid setup.\r\n Pls. uninstall and then install this software again.\r\nThe server cannot start.",
     "Pls. uninstall and then install this software again. - The server cannot start."},
    {"diagnostic port in use", [](CoreRig& r) { r.diagnosticResult = platform::kWsaAddressInUse; }, true,
     "The port 5769 is already in use", "The port 5769 is already in use"},
    {"no TCP/IP", [](CoreRig& r) { r.diagnosticResult = platform::kWsaSocketNotSupported; }, true,
     "TCP/IP is not available", "TCP/IP is not available"},
    {"other listen error", [](CoreRig& r) { r.diagnosticResult = 24; }, false, "Too many open files (error code: 24)",
     "Too many open files (error code: 24) - The server cannot start."},
};

TEST_P(StartErrorTest, ReportsTheErrorWithItsTextAndStopsOnlyWhenFatal) {
    const StartErrorCase& c = GetParam();
    c.arrange(*this);
    EXPECT_EQ(Start(), c.starts);
    ASSERT_EQ(errors.size(), 1u);
    // A prefix check, because the box may go on after the text in the table, for example with the
    // line saying that the server cannot start.
    EXPECT_EQ(errors[0].rfind(c.shown, 0), 0u) << errors[0];
    // The null check has to come first, since a string cannot be built from a null pointer. For
    // those cases the log must be empty.
    if (c.logged) {
        EXPECT_TRUE(Holds(Log(), c.logged)) << Log();
    } else {
        EXPECT_EQ(Log(), "");
    }
    if (c.starts) {
        Run(3000);
        EXPECT_EQ(Count(2), 1);  // running on without the port
    } else {
        EXPECT_EQ(Core().Manager(), nullptr);
        EXPECT_FALSE(timers.commandEnabled);
        // A server that never started must not raise the stop event either.
        EXPECT_EQ(Count(1), 0);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, so "no TCP/IP" becomes
// "no_TCP_IP". The results must also be unique: two cases whose names differ only in punctuation
// would clash. The cast is needed because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Errors, StartErrorTest, testing::ValuesIn(kStartErrors), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace
}  // namespace ondalink::server

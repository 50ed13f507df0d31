/*
 * Drives the status evaluator one evaluation at a time and checks which numbered events it raises,
 * in which order, and what it asks of the core. Tests set fields in the shared server state, UPS
 * data and setup; Step then runs one evaluation and returns the events the fake host recorded. The
 * evaluator keeps the previous power state and fault itself, so a step's result depends on the
 * steps before it. Several causes are pending flags that an evaluation uses up. An event's actions
 * ask for a shutdown through the flag RunEventActions returns, and the shutdown itself is event
 * 10.
 */
#include "server/core/StatusEvaluation.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace ondalink::server {
namespace {

// Records the events and what the evaluation asked of the core. Event lists
// holding "$SHUTDOWN" behave as the runner does: ShutdownStarted, and the
// flag for events other than 10.
struct FakeHost : StatusEvaluationHost, EventActionRunner {
    TServerData* state = nullptr;
    TSetupData* setup = nullptr;
    std::vector<int> events;
    std::map<int, StringList> arguments;
    std::vector<int> shutdownLists;  // events whose list holds $SHUTDOWN
    // Requests to the core are kept as text in call order. Step does not clear them, so an
    // expectation covers the whole test so far.
    std::vector<std::string> calls;
    std::vector<bool> scheduledAtShutdown;
    std::vector<uint8_t> upsOnAtShutdown;
    int32_t timeToShutdown = 600;

    bool RunEventActions(int event, const StringList& args, bool wanted) override {
        events.push_back(event);
        arguments[event] = args;
        // Both values are captured while event 10 runs, because the evaluator clears the schedule
        // flag and restores the UPS-on setting afterwards.
        if (event == 10) {
            scheduledAtShutdown.push_back(state->SchedShutdownDue);
            upsOnAtShutdown.push_back(setup->UpsSetup.UpsOnEnabled);
        }
        if (std::find(shutdownLists.begin(), shutdownLists.end(), event) != shutdownLists.end()) {
            state->ShutdownStarted = true;
            if (setup->ServerSetup.SrvDownEnabled && event != 10) wanted = true;
        }
        return wanted;
    }
    void QueueInternalRequest(int32_t code, const StringList& params) override {
        calls.push_back("queue " + std::to_string(code) + (params.empty() ? "" : " " + params[0]));
    }
    void DropQueuedRequests() override { calls.push_back("drop"); }
    void AnnounceLinkLost() override { calls.push_back("lost"); }
    void AnnounceLinkRestored() override {
        calls.push_back("restored");
        ResetServerState(*state);
    }
    void WriteDataSample() override { calls.push_back("data"); }
    int32_t TimeToShutdown() const override { return timeToShutdown; }
    void HoldRequestsMs(int64_t ms) override { calls.push_back("hold " + std::to_string(ms)); }
};

class StatusEvaluationTest : public testing::Test {
protected:
    // The starting point is mains power without a fault, current and previous values alike, so the
    // first evaluation sees no change unless a test makes one. The same object serves as the
    // evaluation's host and as its action runner.
    StatusEvaluationTest() {
        host.state = &state;
        host.setup = &setup;
        evaluator.SetRunner(&host);
        ups.MainData.PowerState = ups.MainData.PrevPowerState = "0";
        ups.MainData.Fault = ups.MainData.PrevFault = "0";
        ups.MainData.CalibrationState = "@";
        ups.Test.AutonomyTestState = "0";
        ups.Info.ModelName = "Vela 650";
        setup.ServerSetup.UpsDevice = "/dev/ttyS0";
        setup.ServerSetup.SrvListenPort = 5769;
    }
    // Sets the power state and fault, evaluates, returns the events raised.
    std::vector<int> Step(const char* power, const char* fault = "0") {
        ups.MainData.PowerState = power;
        ups.MainData.Fault = fault;
        host.events.clear();
        evaluator.Evaluate();
        return host.events;
    }

    TServerData state;
    TUpsData ups;
    TSetupData setup;
    FakeHost host;
    StatusEvaluator evaluator{state, ups, setup, host};
};

using Events = std::vector<int>;

TEST_F(StatusEvaluationTest, PowerAndFaultChangesRaiseTheirEvents) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> steps;  // power, fault
        Events last;                                             // events of the last step
    };
    // A change from one fault straight to another raises only the new fault's event: 1 to 2 gives
    // 18 without the 13 that ends an overload. Going from low battery to mains likewise gives a
    // plain 7. When fault and power change together, the fault's event comes first.
    const Case cases[] = {
        {"mains failure", {{"1", "0"}}, {6}},
        {"mains return", {{"1", "0"}, {"0", "0"}}, {7}},
        {"battery to low battery", {{"1", "0"}, {"2", "0"}}, {8}},
        {"low battery back to mains is a mains return", {{"1", "0"}, {"2", "0"}, {"0", "0"}}, {7}},
        {"bypass", {{"3", "0"}}, {14}},
        {"back from bypass", {{"3", "0"}, {"0", "0"}}, {15}},
        {"maintenance bypass", {{"4", "0"}}, {16}},
        {"back from maintenance bypass", {{"4", "0"}, {"0", "0"}}, {17}},
        {"overload", {{"0", "1"}}, {12}},
        {"overload ended", {{"0", "1"}, {"0", "0"}}, {13}},
        {"overload straight to overheat", {{"0", "1"}, {"0", "2"}}, {18}},
        {"overheat ended", {{"0", "2"}, {"0", "0"}}, {19}},
        {"hardware fault", {{"0", "3"}}, {20}},
        {"charger fault ended", {{"0", "4"}, {"0", "0"}}, {21}},
        {"unknown fault value", {{"0", "9"}}, {}},
        {"fault and mains failure together", {{"1", "1"}}, {12, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Current and previous values both go back to normal, or the first step of a case would be
        // compared with the end of the case before it.
        ups.MainData.PowerState = ups.MainData.PrevPowerState = "0";
        ups.MainData.Fault = ups.MainData.PrevFault = "0";
        state.ShutdownStarted = false;
        Events last;
        for (auto [power, fault] : c.steps) last = Step(power, fault);
        EXPECT_EQ(last, c.last);
    }
}

// The remembered state stays 1 through both steps, so coming back to 1 raises no second event 6
// and the step to 0 still gives 7.
TEST_F(StatusEvaluationTest, StatesFiveAndSixAreNotEvaluatedButRemembered) {
    Step("1");
    EXPECT_EQ(Step("5"), Events{});
    EXPECT_EQ(Step("6"), Events{});
    // Leaving 5/6: compared with the state seen before them.
    EXPECT_EQ(Step("1"), Events{});
    EXPECT_EQ(Step("0"), Events{7});
}

TEST_F(StatusEvaluationTest, MainsFailureRemembersTheTimeLeftAndRestartsTheCounters) {
    ups.MainData.SecondsLeft = 1234;
    state.BroadcastCounter = 17;
    state.SecondsOnBattery = 9;
    Step("1");
    EXPECT_EQ(ups.MainData.SecondsLeftAtBattery, 1234);
    EXPECT_EQ(state.BroadcastCounter, 0);
    EXPECT_EQ(state.SecondsOnBattery, 0);
}

// While the autonomy test state is 1, the changes 0 to 1 and 1 to 2 do not raise events 6 and 8.
// Only the low battery acts: it queues request 4 with parameter 0 and holds further requests for
// 1000 ms.
TEST_F(StatusEvaluationTest, DuringAnAutonomyTestLowBatteryQueuesTheStopInsteadOfEvents) {
    ups.Test.AutonomyTestState = "1";
    EXPECT_EQ(Step("1"), Events{});
    EXPECT_EQ(Step("2"), Events{});
    EXPECT_EQ(host.calls, (std::vector<std::string>{"queue 4 0", "hold 1000"}));
    // Mains back while the calibration runs: no event, calibration done.
    ups.MainData.CalibrationState = "1";
    EXPECT_EQ(Step("0"), Events{});
    EXPECT_EQ(ups.MainData.CalibrationState, "0");
}

TEST_F(StatusEvaluationTest, StartStopAndIdentificationEvents) {
    state.ServerInfo.StartPending = true;
    state.ServerInfo.IdentifyPending = true;
    // Only the start is reported although identification is pending too; that one waits until
    // IdentifyResult holds an outcome.
    EXPECT_EQ(Step("0"), Events{0});
    EXPECT_EQ(host.arguments[0], (StringList{"/dev/ttyS0", "5769"}));
    EXPECT_FALSE(state.ServerInfo.StartPending);
    // Identification pending without result: no event yet.
    EXPECT_EQ(Step("0"), Events{});
    state.ServerInfo.IdentifyResult = kIdentifyOk;
    EXPECT_EQ(Step("0"), Events{2});
    EXPECT_EQ(host.arguments[2], StringList{"Vela 650"});
    EXPECT_EQ(host.calls, std::vector<std::string>{"queue 109"});
    EXPECT_FALSE(state.ServerInfo.IdentifyPending);
    state.ServerInfo.Stopping = true;
    EXPECT_EQ(Step("1"), Events{1});  // no mains failure while stopping
}

TEST_F(StatusEvaluationTest, LinkLostDuringIdentificationGivesEvent3ThenItsReturnEvent5) {
    state.ServerInfo.IdentifyPending = true;
    state.CommLostNow = true;
    // The first evaluation only turns the loss into a failed identification, and the event follows
    // in the next one. On this path event 3 takes the place of event 4, and the queue is not
    // dropped nor the loss announced, as the single recorded call at the end shows.
    EXPECT_EQ(Step("0"), Events{});
    EXPECT_EQ(state.ServerInfo.IdentifyResult, kIdentifyFailed);
    EXPECT_TRUE(state.CommLostReported);
    EXPECT_EQ(Step("0"), Events{3});
    state.CommLostNow = false;
    EXPECT_EQ(Step("0"), Events{5});
    EXPECT_EQ(host.calls, std::vector<std::string>{"restored"});
}

TEST_F(StatusEvaluationTest, LinkLostAfterIdentificationDropsTheQueueAndStopsTheMainTick) {
    state.CommLostNow = true;
    EXPECT_EQ(Step("0"), Events{4});
    EXPECT_EQ(host.calls, (std::vector<std::string>{"drop", "lost"}));
    EXPECT_EQ(Step("0"), Events{});  // reported once
    state.CommLostNow = false;
    EXPECT_EQ(Step("0"), Events{5});
}

TEST_F(StatusEvaluationTest, NoLinkLossEventAfterTheShutdownStarted) {
    state.ShutdownStarted = true;
    state.CommLostNow = true;
    EXPECT_EQ(Step("0"), Events{});
    // This matters because a loss marked as reported is what makes the link's return raise event
    // 5.
    EXPECT_FALSE(state.CommLostReported);
}

TEST_F(StatusEvaluationTest, TheLinksReturnIsNoticedAlsoAfterTheShutdownStarted) {
    // The loss itself started the shutdown; the computer stayed up.
    state.CommLostNow = true;
    EXPECT_EQ(Step("0"), Events{4});
    state.ShutdownStarted = true;
    state.CommLostNow = false;
    EXPECT_EQ(Step("0"), Events{5});
    EXPECT_EQ(host.calls, (std::vector<std::string>{"drop", "lost", "restored"}));
    EXPECT_FALSE(state.CommLostReported);
}

// With shutdowns disabled, neither the expired time, the schedule, the warning nor the $SHUTDOWN
// of event 6 leads to event 9, 10 or 11. The due notice is cleared all the same, so it cannot
// appear late.
TEST_F(StatusEvaluationTest, ShutdownEventsNeedSrvDownEnabled) {
    setup.ServerSetup.SrvDownEnabled = 0;
    host.shutdownLists = {6};
    host.timeToShutdown = 0;
    state.TimeLeftNoticeDue = true;
    state.SchedWarningDue = true;
    state.SchedShutdownDue = true;
    EXPECT_EQ(Step("1"), Events{6});
    EXPECT_TRUE(state.ShutdownStarted);  // $SHUTDOWN still marks it
    EXPECT_FALSE(state.TimeLeftNoticeDue);
    EXPECT_EQ(Step("0"), Events{7});
}

TEST_F(StatusEvaluationTest, TimeLeftNoticeAndWarningCarryTheirMinutes) {
    host.timeToShutdown = 150;  // 2.5 minutes: halves go to even
    state.TimeLeftNoticeDue = true;
    setup.ServerSetup.SrvDownWarningTime = 300;
    state.SchedWarningDue = true;
    EXPECT_EQ(Step("0"), (Events{9, 11}));
    EXPECT_EQ(host.arguments[9], StringList{"2"});
    EXPECT_EQ(host.arguments[11], StringList{"5"});
    // Time already overrun is reported as 0 minutes, not as a negative number.
    host.timeToShutdown = -5;
    state.TimeLeftNoticeDue = true;
    Step("0");
    EXPECT_EQ(host.arguments[9], StringList{"0"});
}

TEST_F(StatusEvaluationTest, ShutdownActionOfTheMainsFailureEndsInEvent10Once) {
    host.shutdownLists = {6, 10};
    EXPECT_EQ(Step("1"), (Events{6, 10}));
}

TEST_F(StatusEvaluationTest, TimeLeftRunningOutRaisesEvent10) {
    // The first step uses up the mains-failure event with 600 seconds left, so the next result
    // shows event 10 alone.
    Step("1");
    host.timeToShutdown = 0;
    host.shutdownLists = {10};
    EXPECT_EQ(Step("1"), Events{10});
    // ShutdownStarted stops further shutdowns.
    EXPECT_EQ(Step("1"), Events{});
}

// Once a shutdown has begun, a later cause raises no second event 10 (a
// second UPS-off would start the UPS's off-delay again, or cancel its
// restart) until the mains return.
TEST_F(StatusEvaluationTest, NoFurtherShutdownOnceOneHasBegun) {
    struct Case {
        const char* name;
        const char* power;  // the state of the later evaluation
        bool clientAsks;    // a client's accepted 309
        Events later;
    };
    const Case cases[] = {
        {"a later event's $SHUTDOWN", "2", false, {8}},
        {"a client's shutdown", "1", true, {}},
        {"both", "2", true, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ups.MainData.PowerState = ups.MainData.PrevPowerState = "0";
        state.ShutdownStarted = false;
        // Events 6 and 8 both ask for a shutdown here. The first step starts it through 6; at
        // state 2 event 8 is still raised and its actions run, but no second 10 follows.
        host.shutdownLists = {6, 8, 10};
        ASSERT_EQ(Step("1"), (Events{6, 10}));
        state.MonitorShutdownDue = c.clientAsks;
        EXPECT_EQ(Step(c.power), c.later);
        // The client's request is used up even when it starts nothing, so it cannot fire later.
        EXPECT_FALSE(state.MonitorShutdownDue);
        // The mains return ends it: a cause in the same evaluation shuts
        // down again.
        state.MonitorShutdownDue = true;
        EXPECT_EQ(Step("0"), (Events{7, 10}));
    }
    // The link's return resets the server state and so ends the shutdown as
    // well: a $SHUTDOWN of event 5 shuts down again.
    host.shutdownLists = {5, 10};
    state.ShutdownStarted = true;
    // A loss marked as reported while CommLostNow is false is what the evaluation takes as the
    // link's return.
    state.CommLostReported = true;
    EXPECT_EQ(Step("0"), (Events{5, 10}));
}

TEST_F(StatusEvaluationTest, ScheduledShutdownRaisesEvent10OnceAndNotAgainAfterTheMainsReturn) {
    host.shutdownLists = {10};
    state.SchedShutdownDue = true;
    Step("1");  // mains failure and the due schedule in one evaluation
    EXPECT_EQ(host.events, (Events{6, 10}));
    // The schedule flag is still set while event 10 runs and is cleared after it. If it stayed
    // set, the steps on mains below could raise event 10 again.
    EXPECT_EQ(host.scheduledAtShutdown, std::vector<bool>{true});
    EXPECT_FALSE(state.SchedShutdownDue);
    EXPECT_EQ(Step("0"), Events{7});
    EXPECT_EQ(Step("0"), Events{});
}

TEST_F(StatusEvaluationTest, EveryShutdownCauseTogetherStillRaisesEvent10Once) {
    // The mains failure is raised here first, so the next step isolates the shutdown. Time-out,
    // schedule and client request then merge into a single event 10.
    Step("1");
    host.shutdownLists = {10};
    host.timeToShutdown = 0;
    state.SchedShutdownDue = true;
    state.MonitorShutdownDue = true;
    EXPECT_EQ(Step("1"), Events{10});
    EXPECT_FALSE(state.MonitorShutdownDue);
}

TEST_F(StatusEvaluationTest, OnlyAClientShutdownHoldsTheRestartOffDuringEvent10) {
    // Event 10 sees UpsOnEnabled off for a client's shutdown alone; the
    // stored value is back after it, whatever it was.
    struct Case {
        const char* cause;
        uint8_t stored;
        // The value the actions of event 10 see. A stored 1 turns into 0 only for the client, and
        // a stored 0 must not come back as 1.
        uint8_t seen;
    } cases[] = {
        {"client", 1, 0}, {"client", 0, 0}, {"time-out", 1, 1}, {"time-out", 0, 0}, {"schedule", 1, 1},
    };
    for (const Case& c : cases) {
        host.upsOnAtShutdown.clear();
        state.ShutdownStarted = false;
        host.shutdownLists = {10};
        setup.UpsSetup.UpsOnEnabled = c.stored;
        const std::string cause = c.cause;
        if (cause == "client") state.MonitorShutdownDue = true;
        if (cause == "schedule") state.SchedShutdownDue = true;
        host.timeToShutdown = cause == "time-out" ? 0 : 600;
        const char* power = cause == "time-out" ? "1" : "0";  // on battery since an earlier step
        // With equal previous and current states neither 6 nor 7 is raised, which leaves event 10
        // alone.
        ups.MainData.PrevPowerState = power;
        EXPECT_EQ(Step(power), Events{10}) << c.cause;
        EXPECT_EQ(host.upsOnAtShutdown, std::vector<uint8_t>{c.seen}) << c.cause;
        EXPECT_EQ(setup.UpsSetup.UpsOnEnabled, c.stored) << c.cause;
    }
}

TEST_F(StatusEvaluationTest, DataSampleIsWrittenOnce) {
    state.DataSampleDue = true;
    Step("0");
    // The second evaluation shows that the first one used up DataSampleDue.
    Step("0");
    EXPECT_EQ(host.calls, std::vector<std::string>{"data"});
}

}  // namespace
}  // namespace ondalink::server

// The simulated UPS of the maker's protocol, alone and driven by the server's
// driver through the steps of the transaction manager.
#include <gtest/gtest.h>

#include "common/ModelTypes.h"
#include "server/protocols/Korvane.h"
#include "tests/server/protocols/KorvaneTestContext.h"
#include "tests/sim/KorvaneSim.h"

namespace ondalink::test {
namespace {

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------
// The simulator on its own

class KorvaneSimWire : public testing::Test {
protected:
    // Partial input and the event list live in this object, the conditions it reports in state.
    // gtest builds a new fixture for each test, so neither carries over from one test to the next.
    sim::KorvaneSim ups;
    sim::SimUpsState state;
};

TEST_F(KorvaneSimWire, AnswersBehindResyncBytesAndAcrossChunks) {
    // The frame reads: start byte 02, length 02, command 03, checksum 05. The length counts the
    // command and the checksum byte, and the checksum is length plus command (02 + 03 = 05). The
    // 255 zero bytes in front must be skipped without being taken for a start.
    std::string command = std::string(255, '\0') + Bytes({0x02, 0x02, 0x03, 0x05});
    std::string reply;
    for (char c : command) {
        // One byte per call, so the simulator has to keep the unfinished frame between calls.
        // Replies are collected from each call, so the comparison below also fails if an answer
        // comes too early or twice.
        reply += ups.OnBytes(std::string_view(&c, 1), state);
    }
    // Status on mains, no fault, 30 degrees.
    EXPECT_EQ(Hex(reply), "02 05 03 00 00 9E A6");
}

TEST_F(KorvaneSimWire, IgnoresCommandsWithAWrongChecksum) {
    // 02 + 03 gives 05, so 06 is wrong and gets no answer at all, not even a refusal. The good
    // frame sent next must still be understood, which shows that the bad one leaves nothing behind
    // in the input.
    EXPECT_EQ(ups.OnBytes(Bytes({0x02, 0x02, 0x03, 0x06}), state), "");
    EXPECT_EQ(Hex(ups.OnBytes(Bytes({0x02, 0x02, 0x03, 0x05}), state)).substr(0, 8), "02 05 03");
}

TEST_F(KorvaneSimWire, RefusesUnknownAndIncompleteCommands) {
    // A refusal repeats the refused command's number, followed by 4B 6F. The checksum is the low
    // byte of the sum behind the start byte: 04 + 06 + 4B + 6F = C4. Command 48 with a single
    // field gets the same form of answer, with 30 hex as its number.
    EXPECT_EQ(Hex(ups.OnBytes(server::BuildKorvaneFrame(6, {}), state)), "02 04 06 4B 6F C4");
    EXPECT_EQ(Hex(ups.OnBytes(server::BuildKorvaneFrame(48, {"1"}), state)), "02 04 30 4B 6F EE");
}

TEST_F(KorvaneSimWire, InjectedFaultsHitOneReplyEach) {
    // The simulator clears the flag itself once it has refused a command, so a test sets it again
    // for each refusal it wants.
    state.refuseNext = true;
    EXPECT_EQ(Hex(ups.OnBytes(server::BuildKorvaneFrame(3, {}), state)), "02 04 03 4B 6F C1");
    EXPECT_FALSE(state.refuseNext);

    state.corruptChecksum = true;
    std::string bad = ups.OnBytes(server::BuildKorvaneFrame(3, {}), state);
    std::string good = ups.OnBytes(server::BuildKorvaneFrame(3, {}), state);
    // Only the last byte, the checksum, may differ: the spoilt reply has the right length and
    // content, so a receiver can notice the damage by the checksum alone. The second reply also
    // shows that the fault is used up after one frame.
    EXPECT_EQ(bad.substr(0, bad.size() - 1), good.substr(0, good.size() - 1));
    EXPECT_NE(bad.back(), good.back());
}

TEST_F(KorvaneSimWire, ScriptsTheEventList) {
    EXPECT_TRUE(ups.OnScript({"event", "add", "12"}, state));
    EXPECT_TRUE(ups.OnScript({"event", "add", "5"}, state));
    ASSERT_EQ(ups.Events().size(), 2u);
    // Entries are kept newest first: 12 is added before 5, yet 5 stands at index 0. Each entry
    // also has a number of its own, separate from the event code.
    EXPECT_EQ(ups.Events()[0].code, 5);
    EXPECT_NE(ups.Events()[0].number, ups.Events()[1].number);
    EXPECT_FALSE(ups.OnScript({"event", "add", "x"}, state));
    EXPECT_FALSE(ups.OnScript({"event", "add", "0"}, state));
    EXPECT_FALSE(ups.OnScript({"module", "2", "fault"}, state));
    EXPECT_TRUE(ups.OnScript({"event", "clear"}, state));
    EXPECT_TRUE(ups.Events().empty());
}

// ---------------------------------------------------------------------------
// Driver and simulator together

// The transaction manager's steps, without link and timer: write the first
// command, hand the answer to the parser, drop the command when it completed,
// otherwise count a time-out and resend after the resynchronisation.
class KorvaneLoop : public testing::Test {
protected:
    KorvaneTestContext t{ModelKorvane0};
    sim::KorvaneSim ups;
    sim::SimUpsState state;
    // Bytes received and not yet used up. It outlives a single request, and the loop empties it
    // only before a resend.
    std::string receive;
    // Counts commands sent, resends included, over all requests of a test. Tests that check one
    // request set it to 0 first or compare it with an earlier value.
    int writes = 0;
    int spoiltWrite = 0;     // the answer to this write (counting from 1) arrives damaged
    bool refuseAll = false;  // the UPS refuses every command

    void UseType(int32_t type) { t.setup.UpsSetup.ProtocolSetup.ModelType = type; }

    // True when the request completed; false when the link was lost.
    bool Request(int32_t code, const Strings& fields = {}) {
        t.Begin(code, fields);
        auto ctx = t.Ctx();
        // A request that expands to no commands counts as completed without a write. A test that
        // needs proof of traffic must therefore check writes as well as the result.
        if (!server::ExpandKorvaneRequest(ctx)) {
            return true;
        }
        int timeouts = 0;
        // The queue is looked at anew in each round, so commands that the driver adds while a
        // request runs, as a list walk needs, are sent before the request ends.
        while (!t.Queue().empty()) {
            // Stops a request whose queue never empties, which would otherwise hang the test run.
            // The limit applies to writes as a whole, not to one request.
            if (writes > 2000) {
                ADD_FAILURE() << "request " << code << " does not end";
                return false;
            }
            server::BuildKorvaneCommand(ctx);
            // The count goes up before the comparison, so the first write is number 1 and the
            // default spoiltWrite of 0 never matches.
            if (++writes == spoiltWrite) {
                state.corruptChecksum = true;
            }
            if (refuseAll) {
                state.refuseNext = true;
            }
            receive += ups.OnBytes(t.tx.Command.Frame, state);
            if (server::ParseKorvaneReply(ctx, receive) == 1) {
                // The command leaves the queue only after its reply was accepted. Until then it
                // stays in front, and the next round builds and sends it again. The failure count
                // starts over, so it holds for one command and not for the whole request.
                t.Queue().erase(t.Queue().begin());
                timeouts = 0;
                continue;
            }
            // The third failure in a row gives up: a command is written at most three times, with
            // two resynchronisations in between.
            if (++timeouts == 3) {
                return false;
            }
            // Both directions start afresh: the resync bytes bring the simulator back to the start
            // of a frame, and clearing the buffer keeps the remains of a bad reply from standing
            // in front of the next one.
            ups.OnBytes(server::KorvaneResyncBytes(), state);
            receive.clear();
        }
        return true;
    }
};

TEST_F(KorvaneLoop, Identification) {
    ASSERT_TRUE(Request(100));
    EXPECT_EQ(AsText(t.ups.Info.ModelName), "Test Model 1000");
    EXPECT_EQ(AsText(t.ups.Info.Firmware), "1.05");
    EXPECT_EQ(AsText(t.ups.Info.SerialNumber), "SIM000000001");
    EXPECT_EQ(AsText(t.ups.Info.ModuleCount), "1");
    EXPECT_EQ(writes, 1);
}

TEST_F(KorvaneLoop, StatusPollFollowsTheMains) {
    t.ups.Info.NominalPowerW = "700";
    t.ups.Info.ModelModuleCount = "1";
    ASSERT_TRUE(Request(101));
    EXPECT_EQ(AsText(t.ups.MainData.PowerState), "0");
    EXPECT_EQ(AsText(t.ups.MainData.Fault), "0");
    EXPECT_EQ(AsText(t.ups.MainData.InternalTemperature), "30");
    EXPECT_FLOAT_EQ(t.ups.MainData.LoadR, 30.0f);

    // The same record is polled again, so the new values must replace those of the first poll.
    state.mainsOk = false;
    state.batteryPercent = 15;
    state.loadPercent = 120;
    ASSERT_TRUE(Request(101));
    EXPECT_EQ(AsText(t.ups.MainData.PowerState), "2");
    EXPECT_EQ(AsText(t.ups.MainData.Fault), "1");
    EXPECT_FLOAT_EQ(t.ups.MainData.LoadR, 120.0f);
}

TEST_F(KorvaneLoop, UpsOfType2ReportsItsOwnAutonomy) {
    UseType(ModelKorvane2);
    state.secondsLeft = 900;
    state.batteryPercent = 80;
    ASSERT_TRUE(Request(101));
    EXPECT_EQ(t.ups.MainData.UpsOwnAutonomy, 1);
    EXPECT_EQ(t.ups.MainData.SecondsLeft, 900);
    // The charge reported by the UPS goes into the setup record, not into MainData with the other
    // values of this poll.
    EXPECT_EQ(t.setup.UpsSetup.UpsBatteryCapacity, 80.0f);
    EXPECT_EQ(AsText(t.ups.MainData.ReserveTime), "300");
}

TEST_F(KorvaneLoop, EveryReadRequestCompletesForEveryType) {
    for (int32_t type : {ModelKorvane0, ModelKorvane2, ModelKorvane5, ModelKorvane6}) {
        UseType(type);
        for (int32_t code : {1, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113}) {
            int before = writes;
            EXPECT_TRUE(Request(code)) << "request " << code << " type " << type;
            // Request also returns true when there was nothing to send, so the count must have
            // grown to show that this type really has commands for the code.
            EXPECT_GT(writes, before) << "request " << code << " type " << type;
        }
    }
    EXPECT_EQ(AsText(t.ups.Output.PhaseR.Voltage), "230");
    EXPECT_EQ(AsText(t.ups.Input.PhaseR.Voltage), "230");
    EXPECT_EQ(AsText(t.ups.Battery.BatteryVoltage), "274");
    EXPECT_EQ(AsText(t.ups.History.OperatingTime), "123456");
    EXPECT_EQ(AsText(t.ups.Hardware.Bus.Positive), "380");
    EXPECT_EQ(AsText(t.ups.Samples.OutputSamples.Voltage[8]), "325");
    EXPECT_EQ(AsText(t.ups.Clock.Year), "24");
}

TEST_F(KorvaneLoop, SetupWritesAreReadBack) {
    for (int32_t type : {ModelKorvane0, ModelKorvane2}) {
        UseType(type);
        // The fields arrive in the order of the checks below: stabiliser level 3, neutral sense 1,
        // the running one 0, PLL 1, extended lock range 1.
        ASSERT_TRUE(Request(300, {"3", "1", "0", "1", "1"}));
        ASSERT_TRUE(Request(103));
        EXPECT_EQ(AsText(t.ups.Input.StabiliserLevel), "3");
        EXPECT_EQ(AsText(t.ups.Input.NeutralSense), "1");
        EXPECT_EQ(AsText(t.ups.Input.NeutralSenseRunning), "0");
        EXPECT_EQ(AsText(t.ups.Input.Pll), "1");
        EXPECT_EQ(AsText(t.ups.Input.PllExtendedLockRange), "1");

        // Writing the output setup keeps the PLL as it was read.
        ASSERT_TRUE(Request(301, {"220", "1", "0", "1", "3", "1", "0", "120"}));
        ASSERT_TRUE(Request(102));
        EXPECT_EQ(AsText(t.ups.Output.PhaseR.Frequency), "1");
        EXPECT_EQ(AsText(t.ups.Output.Bypass), "0");
        EXPECT_EQ(AsText(t.ups.Output.ForcedBypass), "1");
        EXPECT_EQ(AsText(t.ups.Output.DipSpeed), "3");
        EXPECT_EQ(AsText(t.ups.Output.OffLine), "1");
        EXPECT_EQ(AsText(t.ups.Output.LoadWaiting), "0");
        EXPECT_EQ(AsText(t.ups.Output.LoadWaitingThreshold), "120");
        ASSERT_TRUE(Request(103));
        EXPECT_EQ(AsText(t.ups.Input.Pll), "1");

        ASSERT_TRUE(Request(302, {"240", "220", "0", "1", "600", "60", "0"}));
        ASSERT_TRUE(Request(106));
        EXPECT_EQ(AsText(t.ups.Battery.ReserveThreshold), "240");
        EXPECT_EQ(AsText(t.ups.Battery.ExhaustThreshold), "220");
        EXPECT_EQ(AsText(t.ups.Battery.ThresholdsMode), "0");
        EXPECT_EQ(AsText(t.ups.Battery.AutoBatteryTest), "1");
        EXPECT_EQ(AsText(t.ups.Battery.MaxTimeOnBattery), "600");
        EXPECT_EQ(AsText(t.ups.Battery.MaxTimeAfterReserve), "60");
        EXPECT_EQ(AsText(t.ups.Battery.Autorestart), "0");

        ASSERT_TRUE(Request(303, {"0"}));
        // There is no read request in between: the write itself updates the record, and the
        // simulator's flag shows that the command arrived.
        EXPECT_EQ(AsText(t.ups.Hardware.Buzzer), "0");
        EXPECT_FALSE(state.buzzerOn);
        ASSERT_TRUE(Request(306, {"0"}));
        ASSERT_TRUE(Request(113));
        EXPECT_EQ(AsText(t.ups.Input.FrequencyAutoselect), "0");
        ASSERT_TRUE(Request(307, {"25", "2", "28", "13", "45", "10", "5"}));
        ASSERT_TRUE(Request(111));
        // Written as 2 and read back as 02: the clock values come back with two digits.
        EXPECT_EQ(AsText(t.ups.Clock.Month), "02");
        EXPECT_EQ(AsText(t.ups.Clock.Minute), "45");
        EXPECT_EQ(AsText(t.ups.Clock.Weekday), "5");
    }
}

TEST_F(KorvaneLoop, EventListOfType2IsWalkedEntryByEntry) {
    UseType(ModelKorvane2);
    for (const char* code : {"12", "5", "30"}) {
        ups.OnScript({"event", "add", code}, state);
    }
    ASSERT_TRUE(Request(109));
    ASSERT_EQ(AsText(t.ups.Events.Count), "3");
    EXPECT_EQ(AsText(t.ups.Events.List[0].Code), "30");
    EXPECT_EQ(AsText(t.ups.Events.List[2].Code), "12");
    EXPECT_EQ(AsText(t.ups.Events.List[0].Date1), "24");
    EXPECT_FALSE(t.eventListFresh);

    int before = writes;
    ASSERT_TRUE(Request(109));
    // With nothing new, the first answer is an entry already in the list, and the walk ends after
    // that one command.
    EXPECT_EQ(writes - before, 1);

    ups.OnScript({"event", "add", "7"}, state);
    ASSERT_TRUE(Request(109));
    ASSERT_EQ(AsText(t.ups.Events.Count), "4");
    EXPECT_EQ(AsText(t.ups.Events.List[0].Code), "7");
    // The new entry is put in front of the known ones, which are neither read twice nor lost: 7,
    // 30, 5, 12.
    EXPECT_EQ(AsText(t.ups.Events.List[1].Code), "30");
}

TEST_F(KorvaneLoop, EventListOfOtherTypesComesWhole) {
    for (const char* code : {"12", "5"}) {
        ups.OnScript({"event", "add", code}, state);
    }
    ASSERT_TRUE(Request(109));
    ASSERT_EQ(AsText(t.ups.Events.Count), "2");
    EXPECT_EQ(AsText(t.ups.Events.List[0].Code), "5");
    ASSERT_TRUE(Request(305));
    EXPECT_EQ(AsText(t.ups.Events.ResetResult), "1");
    // The empty answer must replace the two entries read before.
    ASSERT_TRUE(Request(109));
    EXPECT_EQ(AsText(t.ups.Events.Count), "0");
}

TEST_F(KorvaneLoop, CalendarWrittenWholeAndReadBack) {
    // The first field is the calendar's switch, each further one a step: item, month, day,
    // weekday, hour, minute, action. The third step thus means item 2 on 24 December, any weekday,
    // at 12:00, action 3.
    ASSERT_TRUE(Request(308, {"1", "0,*,*,1,8,0,1", "1,*,*,1,18,30,0", "2,12,24,*,12,0,3"}));
    ASSERT_EQ(ups.CalendarSteps().size(), 3u) << "the last step is written too";
    EXPECT_TRUE(ups.CalendarEnabled());
    EXPECT_EQ(t.ups.Calendar.StepCount, 3);
    EXPECT_EQ(AsText(t.ups.Calendar.Enabled), "1");

    // The write has already filled the record, so it is emptied here to make sure the values below
    // come from the reading.
    t.ups.Calendar = {};
    ASSERT_TRUE(Request(112));
    EXPECT_EQ(AsText(t.ups.Calendar.Enabled), "1");
    ASSERT_EQ(t.ups.Calendar.StepCount, 3);
    const auto& last = t.ups.Calendar.Steps[2];
    EXPECT_EQ(AsText(last.Item), "2");
    EXPECT_EQ(AsText(last.Month), "12");
    EXPECT_EQ(AsText(last.Day), "24");
    EXPECT_EQ(AsText(last.Weekday), "*");
    EXPECT_EQ(AsText(last.Hour), "12");
    EXPECT_EQ(AsText(last.Action), "3");
    EXPECT_EQ(AsText(t.ups.Calendar.Steps[1].Minute), "30");

    ASSERT_TRUE(Request(308, {"0"}));
    EXPECT_FALSE(ups.CalendarEnabled());
    ASSERT_TRUE(Request(112));
    EXPECT_EQ(t.ups.Calendar.StepCount, 0);
    EXPECT_EQ(AsText(t.ups.Calendar.Enabled), "0");
}

// A command sent again after a lost reply is the same command: the switch of
// the calendar and the steps come out as asked whichever reply goes missing.
TEST_F(KorvaneLoop, CalendarWriteSurvivesALostReplyOfAnyOfItsCommands) {
    const Strings request = {"1", "0,*,*,1,8,0,1", "1,*,*,1,18,30,0"};
    // 54 (off), 52, 52, 54 (on).
    for (int lost = 1; lost <= 4; ++lost) {
        SCOPED_TRACE("reply lost: command " + std::to_string(lost));
        // A new simulator drops the steps of the previous round, and resetting writes makes
        // spoiltWrite count from the first command of this request.
        ups = sim::KorvaneSim();
        writes = 0;
        spoiltWrite = lost;
        ASSERT_TRUE(Request(308, request));
        EXPECT_EQ(writes, 5) << "one command sent again";
        EXPECT_TRUE(ups.CalendarEnabled());
        EXPECT_EQ(AsText(t.ups.Calendar.Enabled), "1");
        // The UPS receives the repeated command twice, since only its reply was spoilt. A step
        // that was simply appended again would make three.
        ASSERT_EQ(ups.CalendarSteps().size(), 2u);
        // Hour and minute travel as decimal digits in hex: 18 is sent as 0x18, not 0x12, and 30 as
        // 0x30.
        EXPECT_EQ(ups.CalendarSteps()[0][4], 0x08);
        EXPECT_EQ(ups.CalendarSteps()[1][4], 0x18);
        EXPECT_EQ(ups.CalendarSteps()[1][5], 0x30);
    }
}

// A model that refuses readings for good: each request completes with one
// command per reading instead of the link counting as lost.
TEST_F(KorvaneLoop, ReadingsThatTheUpsAlwaysRefusesKeepTheLink) {
    refuseAll = true;
    t.ups.History.OperatingTime = "1200";
    ASSERT_TRUE(Request(107));  // 5
    // A refusal counts as an answer, so the command is not sent again, and the value already in
    // the record stays.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(AsText(t.ups.History.OperatingTime), "1200");
    writes = 0;
    ASSERT_TRUE(Request(106));  // 4, 8, 33
    EXPECT_EQ(writes, 3);
}

TEST_F(KorvaneLoop, UpsOffCompletes) {
    ASSERT_TRUE(Request(2, {"180", "@"}));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(state.extras["korvane.upsoff"], "180,@");
    ASSERT_TRUE(Request(2, {"120", "60"}));
    EXPECT_EQ(state.extras["korvane.upsoff"], "120,60");
}

TEST_F(KorvaneLoop, TestsAndResets) {
    state.batteryPercent = 60;
    ASSERT_TRUE(Request(400));
    EXPECT_EQ(AsText(t.ups.Test.BatteryTestResult), "60");
    ASSERT_TRUE(Request(401, {"1"}));
    EXPECT_TRUE(state.testRunning);
    ASSERT_TRUE(Request(401, {"0"}));
    EXPECT_FALSE(state.testRunning);
    ASSERT_TRUE(Request(304));
    EXPECT_EQ(AsText(t.ups.Battery.HistoryResetResult), "1");
}

TEST_F(KorvaneLoop, DamagedReplyIsRetried) {
    state.corruptChecksum = true;
    ASSERT_TRUE(Request(100));
    // The flag spoils the first reply only: one failed write, a resync, then the write that
    // completes.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(AsText(t.ups.Info.Firmware), "1.05");
}

TEST_F(KorvaneLoop, RefusalCompletesWithUnknownValues) {
    t.ups.Input.NeutralSense = "1";
    state.refuseNext = true;
    ASSERT_TRUE(Request(103));  // 2, 9, 19, 24: the input reading is refused
    // A refused input reading carries no values: it answers the command and
    // leaves the record.
    EXPECT_EQ(writes, 4);
    // The first of the four commands is refused, the other three still go out, and the voltage
    // keeps its initial empty text.
    EXPECT_EQ(AsText(t.ups.Input.PhaseR.Voltage), "");

    ASSERT_TRUE(Request(111));
    // The clock was read successfully just before, so the & below must have replaced a real year.
    // Unlike the input reading, a refused clock reading marks its values as unknown.
    state.refuseNext = true;
    ASSERT_TRUE(Request(111));
    EXPECT_EQ(AsText(t.ups.Clock.Year), "&");
}

}  // namespace
}  // namespace ondalink::test

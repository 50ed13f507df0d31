/*
 * Checks the time and charge arithmetic behind a local shutdown, then LocalShutdown itself on
 * fakes. The free functions come first: minutes and decimal texts, the seconds left before the
 * shutdown, and the restart plan of a schedule entry. The fixture then joins LocalShutdown to
 * shared setup, UPS and server data, a registry in memory, a clock set by hand and a host that
 * records what it is asked. Tests play the rest of the server by changing that data between calls:
 * one UpdateBatteryEstimates call stands for one second, and a measurement runs from
 * StartCalibration to StopCalibration.
 */
#include "server/core/LocalShutdown.h"

#include <gtest/gtest.h>

#include "common/ModelTypes.h"
#include "common/RegUtils.h"
#include "tests/support/ScopedEnv.h"

namespace ondalink::server {
namespace {

// A half goes to the even neighbour: 90 s is 1.5 and gives 2, 150 s is 2.5 and also gives 2, 210 s
// is 3.5 and gives 4. Plain rounding up would turn 30 s into 1 and 150 s into 3.
TEST(MinutesTest, RoundsHalvesToEvenAndNegativeToZero) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"}, {29, "0"}, {30, "0"}, {31, "1"}, {89, "1"}, {90, "2"}, {150, "2"}, {210, "4"}, {-1, "0"}, {-600, "0"},
    };
    for (auto [seconds, text] : cases) EXPECT_EQ(MinutesText(seconds), text) << seconds;
}

TEST(LearnedDecimalTextTest, DotAtMostFourDecimalsNoTrailingZeros) {
    EXPECT_EQ(LearnedDecimalText(100.0f), "100");
    EXPECT_EQ(LearnedDecimalText(57.5f), "57.5");
    EXPECT_EQ(LearnedDecimalText(100.0f / 3.0f), "33.3333");
    EXPECT_EQ(LearnedDecimalText(-1.0f), "-1");
    EXPECT_EQ(LearnedDecimalText(0.0f), "0");
}

struct TimeCase {
    const char* name;
    bool smart;
    int32_t modelType;
    uint8_t ownAutonomy;
    const char* calibration;
    float loadPercent;
    int32_t secondsLeft;
    int32_t secondsLeftAtBattery;
    int32_t secondsOnBattery;
    int32_t expected;
};

// Smart mode takes SrvDownTime off the estimate: 1000 - 180 = 820. Fixed mode counts UpsFixedTime
// from the power failure, 300 - 200 = 100, but does not go beyond the estimate: with 60 s left and
// 140 s gone, 60 wins over 160. On a UPS that neither reports its time nor holds a calibration
// ("&" or "@"), fixed mode returns the estimate alone, 700, with nothing taken off.
TEST(TimeToShutdownTest, SmartAndFixedModes) {
    const TimeCase cases[] = {
        {"smart keeps SrvDownTime", true, ModelMegatec1, 0, "0", 50, 1000, 1200, 200, 1000 - 180},
        {"smart on a UPS that reports its time", true, ModelPantor4, 0, "&", -1, 1000, 1200, 200, 820},
        {"fixed on a UPS that reports its time", false, ModelPantor4, 0, "&", -1, 1000, 1200, 200, 300 - 200},
        {"fixed on type 2 with own autonomy", false, ModelKorvane2, 1, "0", 50, 1000, 1200, 200, 100},
        {"fixed without calibration support", false, ModelMegatec1, 0, "&", 50, 700, 1200, 200, 700},
        {"fixed never calibrated", false, ModelMegatec1, 0, "@", -1, 700, 1200, 200, 700},
        {"fixed calibrated: UpsFixedTime after the failure", false, ModelMegatec1, 0, "0", 50, 1000, 1200, 200, 100},
        {"fixed calibrated: the estimate runs out first", false, ModelMegatec1, 0, "0", 50, 60, 200, 140, 60},
    };
    for (const TimeCase& c : cases) {
        TSetupData setup;
        TUpsData ups;
        TServerData state;
        setup.UpsSetup.UpsSmartAutonomy = c.smart;
        setup.UpsSetup.ProtocolSetup.ModelType = c.modelType;
        setup.UpsSetup.UpsLoadPercent = c.loadPercent;
        setup.ServerSetup.SrvDownTime = 180;
        setup.ServerSetup.UpsFixedTime = 300;
        ups.MainData.UpsOwnAutonomy = c.ownAutonomy;
        ups.MainData.CalibrationState = c.calibration;
        ups.MainData.SecondsLeft = c.secondsLeft;
        ups.MainData.SecondsLeftAtBattery = c.secondsLeftAtBattery;
        state.SecondsOnBattery = c.secondsOnBattery;
        EXPECT_EQ(TimeToShutdown(setup, ups, state), c.expected) << c.name;
    }
}

TEST(LearnedValuesTest, TheChargeIsWrittenOnlyWhenItChanges) {
    auto reg = platform::MakeMemoryRegistry();
    // The second argument is the charge taken as already stored. Saving 100 again is therefore no
    // change, and the registry still has no value afterwards.
    LearnedValues learned(*reg, 100.0f);
    EXPECT_FALSE(learned.SaveBatteryCharge(100.0f));
    EXPECT_FALSE(reg->Read(kUpsServerKey, "UpsBatteryCapacity"));
    // The comparison is made on the text with four decimals, not on the float: 99.99991 and
    // 99.99992 both become "99.9999", so the second one writes nothing. This keeps tiny steps of
    // the estimate from reaching the registry every second.
    EXPECT_TRUE(learned.SaveBatteryCharge(99.99991f));
    EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsBatteryCapacity", "", false, *reg), "99.9999");
    EXPECT_FALSE(learned.SaveBatteryCharge(99.99992f));  // same stored text
    EXPECT_TRUE(learned.SaveBatteryCharge(57.5f));
    EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsBatteryCapacity", "", false, *reg), "57.5");
    learned.SaveAutonomyTime(1534);
    learned.SaveLoadPercent(45.6f);
    EXPECT_EQ(ReadRegInteger(kUpsServerKey, "UpsAutonomyTime", 0, false, *reg), 1534);
    EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsLoadPercent", "", false, *reg), "45.6");
}

// ---- Scheduled restart ---------------------------------------------------

int64_t At(int year, int month, int day, int hour, int minute, int second = 0) {
    return platform::FromLocalTime(
        {.year = year, .month = month, .day = day, .hour = hour, .minute = minute, .second = second});
}

TEST(ScheduledRestartTest, DailyShutdownAtNightRestartsTheNextMorning) {
    TScheduleRecord entry{"SR", "D", "0", "82800", "0", "21600"};  // 23:00, restart 06:00
    auto plan = PlanScheduledRestart(entry, At(2026, 3, 9, 23, 0), 180);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->RestartAt.day, 10);
    EXPECT_EQ(plan->RestartAt.hour, 6);
    // The delay is what remains after the off delay in the third argument: 7 h are 25200 s, less
    // 180 gives 25020.
    EXPECT_EQ(plan->DelaySeconds, 7 * 3600 - 180);
}

TEST(ScheduledRestartTest, DailyRestartLaterTheSameDay) {
    TScheduleRecord entry{"SR", "D", "0", "43200", "0", "50400"};  // 12:00, restart 14:00
    auto plan = PlanScheduledRestart(entry, At(2026, 3, 9, 12, 0), 60);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->RestartAt.day, 9);
    EXPECT_EQ(plan->DelaySeconds, 7200 - 60);
}

TEST(ScheduledRestartTest, DailyShutdownLateInTheDayStillRestartsTheNextMorning) {
    // The check runs every 30 s and the shutdown follows at the next
    // evaluation: a shutdown set for the last seconds of the day is often
    // carried out after midnight. Its restart is the morning after the
    // shutdown's own day, not a day later.
    TScheduleRecord entry{"SR", "D", "0", "86390", "0", "21600"};  // 23:59:50, restart 06:00
    // Both moments must lead to 06:00 on the 10th: at 23:59:55 there are 21605 s to go and the
    // delay is 21425, at 00:00:20 there are 21580 s and it is 21400. Counting from the day of now
    // would put the second restart on the 11th.
    for (int64_t now : {At(2026, 3, 9, 23, 59, 55), At(2026, 3, 10, 0, 0, 20)}) {
        auto plan = PlanScheduledRestart(entry, now, 180);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->RestartAt.day, 10);
        EXPECT_EQ(plan->RestartAt.hour, 6);
        EXPECT_EQ(plan->DelaySeconds, At(2026, 3, 10, 6, 0) - now - 180);
    }
}

TEST(ScheduledRestartTest, NightOfAClockChangeCountsTheHoursThatReallyPass) {
    // 29/03/2026 loses its 02:00 hour, 25/10/2026 has it twice.
    TScheduleRecord entry{"SR", "D", "0", "82800", "0", "21600"};  // 23:00, restart 06:00
    // Declared outside the block so that the asserts can wait until the time zone has been read
    // again. A failing ASSERT returns from the test at once and would skip the second tzset,
    // leaving later tests with the wrong zone.
    std::optional<RestartPlan> spring, autumn;
    {
        test::ScopedEnv berlin{"TZ", "Europe/Berlin"};
        // The C library keeps the zone it has read; changing TZ alone need not reach it, so tzset
        // follows both the change and the end of the block.
        tzset();
        spring = PlanScheduledRestart(entry, At(2026, 3, 28, 23, 0), 180);
        autumn = PlanScheduledRestart(entry, At(2026, 10, 24, 23, 0), 180);
    }
    tzset();
    ASSERT_TRUE(spring && autumn);
    // From 23:00 to 06:00 the clock face shows 7 h in both nights, but 6 h pass in spring and 8 h
    // in autumn: delays of 21420 and 28620 s. Adding the difference of the clock times to now
    // would be an hour off.
    EXPECT_EQ(spring->DelaySeconds, 6 * 3600 - 180);
    EXPECT_EQ(autumn->DelaySeconds, 8 * 3600 - 180);
}

TEST(ScheduledRestartTest, WeeklyRestartOnTheNextGivenWeekday) {
    // 9 March 2026 is a Monday; restart on Wednesday (3) at 08:00.
    TScheduleRecord entry{"SR", "W", "1", "72000", "3", "28800"};
    auto plan = PlanScheduledRestart(entry, At(2026, 3, 9, 20, 0), 180);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->RestartAt.day, 11);
    // Monday 20:00 to Wednesday 08:00 is 36 h, or 129600 s, and 129420 s after the off delay.
    EXPECT_EQ(plan->DelaySeconds, 36 * 3600 - 180);
    // Restart on Sunday (0): the weekday lies before Monday, so next week.
    entry.RestartDay = "0";
    plan = PlanScheduledRestart(entry, At(2026, 3, 9, 20, 0), 180);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->RestartAt.day, 15);
}

TEST(ScheduledRestartTest, RestartMomentAlreadyPastIsNeverMirroredIntoTheFuture) {
    // Weekly: shut down on Monday at 22:00, restart on Monday at 06:00: the
    // next Monday morning, not 16 hours from now.
    TScheduleRecord weekly{"SR", "W", "1", "79200", "1", "21600"};
    int64_t now = At(2026, 3, 9, 22, 0, 10);
    auto plan = PlanScheduledRestart(weekly, now, 180);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->RestartAt.day, 16);
    EXPECT_EQ(plan->RestartAt.hour, 6);
    // Ten seconds past 22:00, the next Monday at 06:00 is 152 h less 10 s away: 547190 s, and
    // 547010 after the off delay.
    EXPECT_EQ(plan->DelaySeconds, At(2026, 3, 16, 6, 0) - now - 180);
    // Once, with a restart moment before the shutdown (46090 is 9 March
    // 2026): the UPS comes back as soon as it can.
    TScheduleRecord once{"SR", "O", "46090", "82800", "46090", "21600"};
    plan = PlanScheduledRestart(once, At(2026, 3, 9, 23, 0), 180);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->DelaySeconds, 1);
}

TEST(ScheduledRestartTest, OnceRestartsOnItsDayNumberAndNeverBelowOneSecond) {
    // Day number 46091 is 10 March 2026.
    TScheduleRecord entry{"SR", "O", "46090", "82800", "46091", "21600"};
    auto plan = PlanScheduledRestart(entry, At(2026, 3, 9, 23, 0), 180);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->RestartAt.month, 3);
    EXPECT_EQ(plan->RestartAt.day, 10);
    EXPECT_EQ(plan->DelaySeconds, 7 * 3600 - 180);
    plan = PlanScheduledRestart(entry, At(2026, 3, 10, 5, 59), 180);
    ASSERT_TRUE(plan);
    // One minute before the restart only 60 s are left, less than the off delay of 180. The result
    // of -120 is raised to 1, as for a restart moment that has passed.
    EXPECT_EQ(plan->DelaySeconds, 1);
}

// An empty plan means no restart. "-1" in the day or in the time is enough for that, and so are
// values out of range: 90000 s is beyond the 86400 of a day, and there is no weekday 9.
TEST(ScheduledRestartTest, NoRestartOrUnusableFields) {
    int64_t now = At(2026, 3, 9, 23, 0);
    EXPECT_FALSE(PlanScheduledRestart({"SR", "D", "0", "82800", "-1", "-1"}, now, 180));
    EXPECT_FALSE(PlanScheduledRestart({"SR", "D", "0", "82800", "0", "-1"}, now, 180));
    EXPECT_FALSE(PlanScheduledRestart({"SR", "D", "0", "82800", "0", "90000"}, now, 180));
    EXPECT_FALSE(PlanScheduledRestart({"SR", "W", "0", "82800", "9", "3600"}, now, 180));
}

// ---- Estimates and the shutdown -------------------------------------------

struct FakeShutdownHost : LocalShutdownHost {
    std::vector<std::string> queued;
    std::vector<std::string> log;
    std::vector<std::string> scripts;
    std::optional<TScheduleRecord> entry;
    int evaluations = 0;
    std::string prefix = "[Scheduler] ";
    void QueueInternalRequest(int32_t code, const StringList& params) override {
        std::string line = std::to_string(code);
        for (const auto& p : params) line += " " + p;
        queued.push_back(line);
    }
    void AppendLogLine(std::string_view text) override { log.emplace_back(text); }
    const std::string& SchedulerPrefix() const override { return prefix; }
    std::string LogText(std::string_view key) const override {
        // Two marks, since the date and the time are filled in one after the other. Any other key
        // comes back as its own text, which lets a test see which key was asked for.
        return key == "SchedulerRestartDateTime" ? "restart $ $" : std::string(key);
    }
    // The entry number is ignored: whatever entry the server data points to, the test's own one is
    // returned.
    std::optional<TScheduleRecord> ScheduleEntry(int32_t) const override { return entry; }
    void RunShutdownScript(const std::string& path) override { scripts.push_back(path); }
    void EvaluateStatus() override { ++evaluations; }
};

// The member order matters, because members are built in the order they are declared: learned
// needs the registry behind reg, and shutdown takes all the others, so it comes last. The
// constructor body runs after that, and tests change setup and ups later still; LocalShutdown must
// see those values when it is called, not keep those it was built with.
class LocalShutdownTest : public testing::Test {
protected:
    LocalShutdownTest() {
        setup.InstallPath = "/opt/ondalink/";
        setup.UpsSetup.ProtocolSetup.ModelType = ModelMegatec1;
        setup.UpsSetup.UpsOffDelay = 180;
        setup.UpsSetup.UpsOnDelay = 3600;
        setup.UpsSetup.UpsAutonomyTime = 600;
        setup.UpsSetup.UpsRechargeTime = 1000;
        ups.MainData.PowerState = "0";
        ups.MainData.CalibrationState = "@";
        ups.Test.AutonomyTestState = "0";
    }
    TSetupData setup;
    TUpsData ups;
    TServerData state;
    std::unique_ptr<platform::Registry> reg = platform::MakeMemoryRegistry();
    LearnedValues learned{*reg, 100.0f};
    platform::FakeClock clock;
    FakeShutdownHost host;
    LocalShutdown shutdown{setup, ups, state, learned, clock, host};
};

TEST_F(LocalShutdownTest, UpsOffRequestCarriesTheOnDelayOrNoRestart) {
    setup.UpsSetup.UpsOffEnabled = 1;
    setup.UpsSetup.UpsOnEnabled = 1;
    shutdown.ShutdownLocalComputer(false);
    setup.UpsSetup.UpsOnEnabled = 0;
    shutdown.ShutdownLocalComputer(false);
    setup.UpsSetup.UpsOffEnabled = 0;
    shutdown.ShutdownLocalComputer(false);
    // Three calls but two requests: with UpsOffEnabled at 0 the UPS is not told anything. The
    // first carries UpsOnDelay, while "@" in its place says that no restart is wanted.
    EXPECT_EQ(host.queued, (std::vector<std::string>{"2 180 3600", "2 180 @"}));
    // The script runs in every case.
    EXPECT_EQ(host.scripts, std::vector<std::string>(3, "/opt/ondalink/script/system/lcldown.sh"));
}

TEST_F(LocalShutdownTest, ScheduledShutdownAsksForTheRestartOfItsEntry) {
    setup.UpsSetup.UpsOffEnabled = 1;
    clock.SetWallSeconds(At(2026, 3, 9, 23, 0));
    host.entry = TScheduleRecord{"SR", "D", "0", "82800", "0", "21600"};
    shutdown.ShutdownLocalComputer(true);
    // The delay comes from the plan of the entry, 25020 s, and not from the 3600 in UpsOnDelay.
    EXPECT_EQ(host.queued, std::vector<std::string>{"2 180 " + std::to_string(7 * 3600 - 180)});
    EXPECT_EQ(host.log, std::vector<std::string>{"[Scheduler] restart 10/03/2026 06:00:00"});

    host.queued.clear();
    host.log.clear();
    // Only the restart is taken out of the entry: the UPS is still switched off, now with "@", and
    // the log says so with another text.
    host.entry->RestartTime = "-1";
    shutdown.ShutdownLocalComputer(true);
    EXPECT_EQ(host.queued, std::vector<std::string>{"2 180 @"});
    EXPECT_EQ(host.log, std::vector<std::string>{"[Scheduler] SchedulerNoRestart"});
}

TEST_F(LocalShutdownTest, CalibrationHoldsWithinTenPointsOfItsLoad) {
    setup.UpsSetup.UpsLoadPercent = 50.0f;
    const std::pair<float, const char*> cases[] = {{35.0f, "@"}, {45.0f, "0"}, {60.0f, "0"}, {60.5f, "@"}};
    // The limit counts on both sides and includes the tenth point: against 50, a load of 60 holds
    // and 60.5 does not. The order of the rows also shows that a calibration given up at 35 comes
    // back at 45. The name state hides the fixture's member inside this loop.
    for (auto [load, state] : cases) {
        ups.MainData.LoadR = load;
        shutdown.UpdateBatteryEstimates();
        EXPECT_EQ(ups.MainData.CalibrationState, state) << load;
    }
    ups.MainData.CalibrationState = "&";  // the model has no calibration
    shutdown.UpdateBatteryEstimates();
    EXPECT_EQ(ups.MainData.CalibrationState, "&");
}

TEST_F(LocalShutdownTest, OnBatteryTheEstimateCountsDownAndEvaluatesWhenItRunsOut) {
    ups.MainData.PowerState = "1";
    // The charge is a percentage of UpsAutonomyTime: 0.5 % of 600 s is the 3 s set below, so three
    // calls use up both together.
    setup.UpsSetup.UpsBatteryCapacity = 0.5f;  // 3 s of 600
    ups.MainData.SecondsLeft = 3;
    for (int i = 0; i < 3; ++i) shutdown.UpdateBatteryEstimates();
    EXPECT_EQ(ups.MainData.SecondsLeft, 0);
    EXPECT_GE(host.evaluations, 1);
    // The stored charge followed the estimate.
    EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsBatteryCapacity", "", false, *reg), "0");
    // After the shutdown started nothing is counted down any more.
    ups.MainData.SecondsLeft = 100;
    state.ShutdownStarted = true;
    shutdown.UpdateBatteryEstimates();
    EXPECT_EQ(ups.MainData.SecondsLeft, 100);
}

TEST_F(LocalShutdownTest, AutonomyTestCountsUpAndStoresTheMeasuredAutonomy) {
    ups.MainData.LoadR = 42.5f;
    shutdown.StartCalibration();
    EXPECT_EQ(ups.MainData.CalibrationState, "1");
    // StartCalibration sets the calibration state but leaves the test state and the power state to
    // others; the test sets them as a running test on battery would have them.
    ups.Test.AutonomyTestState = "1";
    ups.MainData.PowerState = "1";
    for (int i = 0; i < 1500; ++i) shutdown.UpdateBatteryEstimates();
    // During a calibration the seconds count up from 0 instead of down, so the field holds the
    // time measured so far.
    EXPECT_EQ(ups.MainData.SecondsLeft, 1500);
    shutdown.StopCalibration();
    EXPECT_EQ(ups.Test.AutonomyTestState, "3");
    // The measurement replaces the 600 s of the fixture, and the load it was made at is learned
    // with it, since later estimates hold only near that load. The battery is empty at the end,
    // hence a charge and a time left of 0.
    EXPECT_EQ(setup.UpsSetup.UpsAutonomyTime, 1500);
    EXPECT_EQ(setup.UpsSetup.UpsLoadPercent, 42.5f);
    EXPECT_EQ(ups.MainData.SecondsLeft, 0);
    EXPECT_EQ(ReadRegInteger(kUpsServerKey, "UpsAutonomyTime", 0, false, *reg), 1500);
    EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsLoadPercent", "", false, *reg), "42.5");
    EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsBatteryCapacity", "", false, *reg), "0");
}

TEST_F(LocalShutdownTest, AutonomyTestOnAUpsReportingItsOwnTimeLeftLearnsTheSecondsOnBattery) {
    setup.UpsSetup.ProtocolSetup.ModelType = ModelKorvane2;
    ups.MainData.UpsOwnAutonomy = 1;
    ups.MainData.LoadR = 30.0f;
    shutdown.StartCalibration();
    ups.Test.AutonomyTestState = "1";
    ups.MainData.PowerState = "1";
    for (int second = 1; second <= 1500; ++second) {
        shutdown.UpdateBatteryEstimates();
        // Every status poll brings the UPS's own time left.
        if (second % 5 == 0) ups.MainData.SecondsLeft = 1200 - second * 3 / 4;
    }
    EXPECT_TRUE(shutdown.StopCalibration());
    EXPECT_EQ(setup.UpsSetup.UpsAutonomyTime, 1500);
    EXPECT_EQ(ReadRegInteger(kUpsServerKey, "UpsAutonomyTime", 0, false, *reg), 1500);
    EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsLoadPercent", "", false, *reg), "30");
}

// Two starts can both pass the checks before the first one has completed:
// the second one's completion must not restart what the first one began.
TEST_F(LocalShutdownTest, ASecondStartOfARunningCalibrationChangesNothing) {
    setup.UpsSetup.UpsBatteryCapacity = 95.0f;
    setup.UpsSetup.UpsLoadPercent = 40.0f;
    ups.MainData.CalibrationState = "0";
    ups.MainData.LoadR = 42.5f;
    shutdown.StartCalibration();
    // A second start that took note of the state again would remember "1" and lose the "0" to go
    // back to.
    shutdown.StartCalibration();
    ups.Test.AutonomyTestState = "1";
    // The UPS never left the mains: nothing measured, all as before.
    EXPECT_FALSE(shutdown.StopCalibration());
    EXPECT_EQ(ups.MainData.CalibrationState, "0");
    EXPECT_EQ(setup.UpsSetup.UpsBatteryCapacity, 95.0f);

    shutdown.StartCalibration();
    ups.Test.AutonomyTestState = "1";
    ups.MainData.PowerState = "1";
    for (int i = 0; i < 100; ++i) shutdown.UpdateBatteryEstimates();
    // The count must run on through the second start: 100 + 50 gives 150, while a restarted one
    // would end at 50.
    shutdown.StartCalibration();
    for (int i = 0; i < 50; ++i) shutdown.UpdateBatteryEstimates();
    EXPECT_TRUE(shutdown.StopCalibration());
    EXPECT_EQ(setup.UpsSetup.UpsAutonomyTime, 150);
}

TEST_F(LocalShutdownTest, AutonomyTestWithoutTimeOnBatteryKeepsTheLearnedValues) {
    setup.UpsSetup.UpsAutonomyTime = 1200;
    setup.UpsSetup.UpsLoadPercent = 40.0f;
    setup.UpsSetup.UpsBatteryCapacity = 80.0f;
    setup.UpsSetup.UpsRechargeTime = 3600;
    ups.MainData.CalibrationState = "0";
    ups.MainData.LoadR = 42.5f;
    ups.MainData.PowerState = "0";
    shutdown.StartCalibration();
    ups.Test.AutonomyTestState = "1";
    // The UPS stays on mains: the seconds recharge the estimate, measure nothing.
    for (int i = 0; i < 30; ++i) shutdown.UpdateBatteryEstimates();
    // False says that nothing was learned. Stopping then has to put back what the start and the 30
    // s of recharge may have changed: the state, the learned time and load, and the charge at
    // exactly 80.
    EXPECT_FALSE(shutdown.StopCalibration());
    EXPECT_EQ(ups.Test.AutonomyTestState, "0");
    EXPECT_EQ(ups.MainData.CalibrationState, "0");
    EXPECT_EQ(setup.UpsSetup.UpsAutonomyTime, 1200);
    EXPECT_EQ(setup.UpsSetup.UpsLoadPercent, 40.0f);
    EXPECT_EQ(setup.UpsSetup.UpsBatteryCapacity, 80.0f);
    // These two were never written, not even with their old values. The charge is, because the
    // registry text has to match the 80 put back in setup.
    EXPECT_FALSE(reg->Read(kUpsServerKey, "UpsAutonomyTime"));
    EXPECT_FALSE(reg->Read(kUpsServerKey, "UpsLoadPercent"));
    EXPECT_EQ(ReadRegString(kUpsServerKey, "UpsBatteryCapacity", "", false, *reg), "80");

    // Stopped on battery within its first second: the mains return ends the
    // calibration state as usual.
    shutdown.StartCalibration();
    ups.Test.AutonomyTestState = "1";
    ups.MainData.PowerState = "1";
    EXPECT_FALSE(shutdown.StopCalibration());
    // Unlike the stop on mains above, this one leaves the state at "1".
    EXPECT_EQ(ups.MainData.CalibrationState, "1");
    EXPECT_EQ(setup.UpsSetup.UpsAutonomyTime, 1200);
}

}  // namespace
}  // namespace ondalink::server

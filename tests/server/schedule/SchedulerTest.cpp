#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "server/schedule/Scheduler.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ondalink::server {
namespace {

// What the schedule check asked of the server, with the local time.
struct RecordingHost : SchedulerHost {
    platform::Clock* clock = nullptr;
    int32_t warningSeconds = 300;
    std::vector<std::string> calls;

    std::string Stamp(const std::string& what) const {
        platform::LocalTime t = clock->LocalNow();
        return fmt::format("{} {:02d}/{:02d} {:02d}:{:02d}:{:02d}", what, t.day, t.month, t.hour, t.minute, t.second);
    }
    int32_t WarningSeconds() const override { return warningSeconds; }
    void ScheduleWarningDue() override { calls.push_back(Stamp("warning")); }
    void ScheduleShutdownDue(int32_t index) override { calls.push_back(Stamp("shutdown " + std::to_string(index))); }
    void QueueBatteryTest() override { calls.push_back(Stamp("battery test")); }
    void StartAutonomyTest() override { calls.push_back(Stamp("autonomy test")); }
};

class SchedulerTest : public testing::Test {
protected:
    SchedulerTest() {
        tzset();
        host.clock = &clock;
    }
    ~SchedulerTest() override { tzset(); }

    void WriteFile(std::initializer_list<std::string> lines) {
        std::ofstream out(file, std::ios::binary);
        for (const std::string& line : lines) out << line << "\r\n";
    }
    std::string ReadFile() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // 2026-03-09 is a Monday.
    void SetTime(int day, int hour, int minute, int second = 0) {
        clock.SetLocalTime({.year = 2026, .month = 3, .day = day, .hour = hour, .minute = minute, .second = second});
    }
    // Checks every 30 s, as the main tick does, until the local time.
    void RunUntil(int day, int hour, int minute) {
        platform::FakeClock target;
        target.SetLocalTime({.year = 2026, .month = 3, .day = day, .hour = hour, .minute = minute});
        while (clock.WallSeconds() + 30 <= target.WallSeconds()) {
            clock.AdvanceMs(30000);
            scheduler.CheckSchedule();
        }
    }

    test::ScopedEnv tz{"TZ", "UTC"};
    test::TempDir dir{"scheduler"};
    std::string file = dir.File("sch_data.dat");
    platform::FakeClock clock;
    RecordingHost host;
    Scheduler scheduler{file, clock, host};
};

TEST_F(SchedulerTest, DailyEntryLoadedAfterItsTimeRunsTheNextDay) {
    WriteFile({"BT|D|0|28800|-1|-1"});
    SetTime(9, 9, 0);
    scheduler.ReloadSchedule();
    ASSERT_EQ(scheduler.Entries().size(), 1u);
    EXPECT_TRUE(scheduler.Entries()[0].Done);
    RunUntil(11, 9, 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"battery test 10/03 08:00:30", "battery test 11/03 08:00:30"}));
}

TEST_F(SchedulerTest, WeeklyEntryRunsOnItsWeekdayAtItsTime) {
    WriteFile({"AT|W|3|36000|-1|-1"});
    SetTime(9, 10, 0, 15);  // Monday
    scheduler.ReloadSchedule();
    RunUntil(16, 0, 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"autonomy test 11/03 10:00:15"}));
}

TEST_F(SchedulerTest, PastOneTimeEntriesAndInvalidLinesLeaveTheFileAtTheLoad) {
    const int64_t monday = protocol::DayNumber(2026, 3, 9);
    WriteFile({
        fmt::format("BT|O|{}|36000|-1|-1", monday - 1),
        fmt::format("SR|O|{}|79200|{}|21600", monday, monday + 1),
        "BT|X|0|0|-1|-1",
        "BT|W|9|0|-1|-1",
        "AT|D|+00|3600|-1|-1",
    });
    SetTime(9, 12, 0);
    scheduler.ReloadSchedule();
    EXPECT_EQ(ReadFile(), fmt::format("SR|O|{}|79200|{}|21600\r\nAT|D|0|3600|-1|-1\r\n", monday, monday + 1));
}

TEST_F(SchedulerTest, ScheduleWithoutValidEntriesDeletesTheFile) {
    WriteFile({"BT|W|9|0|-1|-1"});
    SetTime(9, 12, 0);
    scheduler.ReloadSchedule();
    EXPECT_FALSE(scheduler.HasEntries());
    EXPECT_FALSE(std::filesystem::exists(file));
    scheduler.ReloadSchedule();  // a missing file is an empty schedule
    EXPECT_FALSE(scheduler.HasEntries());
}

TEST_F(SchedulerTest, ShutdownEntryWarnsOnceThenFallsDue) {
    WriteFile({"BT|D|0|79200|-1|-1", "SR|D|0|79200|-1|21600", "AT|D|0|79200|-1|-1"});
    SetTime(9, 21, 0);
    scheduler.ReloadSchedule();
    RunUntil(9, 22, 30);
    // Battery and autonomy tests give no warning; the shutdown stops the check.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"warning 09/03 21:55:30", "battery test 09/03 22:00:30",
                                                    "shutdown 1 09/03 22:00:30", "autonomy test 09/03 22:01:00"}));
    ASSERT_TRUE(scheduler.Entry(1));
    EXPECT_EQ(scheduler.Entry(1)->Kind, "SR");
    EXPECT_FALSE(scheduler.Entry(3));
}

TEST_F(SchedulerTest, WarningOfAnEarlyEntryCountsAsPassed) {
    WriteFile({"SR|D|0|120|-1|-1"});
    SetTime(9, 0, 0, 10);
    scheduler.ReloadSchedule();
    RunUntil(9, 0, 1);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"warning 09/03 00:00:40"}));
}

TEST_F(SchedulerTest, EntriesDueInTheLastSecondsOfTheDayStillRun) {
    const int64_t monday = protocol::DayNumber(2026, 3, 9);
    WriteFile({"BT|D|0|86395|-1|-1", "AT|W|1|86380|-1|-1", fmt::format("BT|O|{}|86390|-1|-1", monday)});
    SetTime(9, 23, 59, 0);
    scheduler.ReloadSchedule();
    RunUntil(10, 23, 59);
    // The check of 00:00:00 closes Monday first; the daily entry is due
    // again on Tuesday.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"battery test 10/03 00:00:00", "autonomy test 10/03 00:00:00",
                                                    "battery test 10/03 00:00:00"}));
    RunUntil(11, 0, 1);
    EXPECT_EQ(host.calls.size(), 4u);
    EXPECT_EQ(host.calls.back(), "battery test 11/03 00:00:00");
}

TEST_F(SchedulerTest, OldDayIsNotClosedAfterALongPause) {
    WriteFile({"BT|D|0|86395|-1|-1"});
    SetTime(9, 23, 59, 0);
    scheduler.ReloadSchedule();
    clock.AdvanceMs(30000);
    scheduler.CheckSchedule();
    clock.AdvanceMs(10 * 60 * 1000);  // the machine slept
    scheduler.CheckSchedule();
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(SchedulerTest, NewDateOnTheSameWeekdayStartsAFreshDay) {
    // The machine sleeps from one Monday to the next (or the clock is set a
    // week ahead): the entries done last Monday are due again this Monday.
    WriteFile({"BT|D|0|36000|-1|-1", "AT|W|1|39600|-1|-1"});
    SetTime(9, 9, 0);
    scheduler.ReloadSchedule();
    RunUntil(9, 12, 0);
    ASSERT_EQ(host.calls.size(), 2u);
    SetTime(16, 9, 0);
    scheduler.CheckSchedule();
    RunUntil(16, 12, 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"battery test 09/03 10:00:30", "autonomy test 09/03 11:00:30",
                                                    "battery test 16/03 10:00:30", "autonomy test 16/03 11:00:30"}));
}

TEST_F(SchedulerTest, ShutdownFoundWhileClosingTheDayKeepsItsIndex) {
    const int64_t monday = protocol::DayNumber(2026, 3, 9);
    WriteFile({fmt::format("BT|O|{}|86390|-1|-1", monday), "SR|D|0|86395|-1|21600"});
    SetTime(9, 23, 59, 0);
    scheduler.ReloadSchedule();
    RunUntil(10, 0, 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"warning 09/03 23:59:30", "battery test 10/03 00:00:00",
                                                    "shutdown 1 10/03 00:00:00"}));
    ASSERT_TRUE(scheduler.Entry(1));
    EXPECT_EQ(scheduler.Entry(1)->Kind, "SR");
    // The next check reloads: the one-time entry is gone from the file.
    RunUntil(10, 0, 1);
    EXPECT_EQ(ReadFile(), "SR|D|0|86395|-1|21600\r\n");
}

TEST_F(SchedulerTest, DueShutdownKeepsItsEntryThroughReloads) {
    // The shutdown reads its entry at the next status evaluation, which can
    // come after further checks (a slow status poll) or after an upload: the
    // reloads in between must not take its restart away or lend it another
    // entry's.
    const int64_t monday = protocol::DayNumber(2026, 3, 9);
    WriteFile({fmt::format("BT|O|{}|86390|-1|-1", monday), "SR|D|0|86395|0|21600", "BT|D|0|7200|-1|-1"});
    SetTime(9, 23, 59, 0);
    scheduler.ReloadSchedule();
    RunUntil(10, 0, 0);
    ASSERT_EQ(host.calls.back(), "shutdown 1 10/03 00:00:00");
    RunUntil(10, 0, 2);  // the put-off reload drops the one-time entry
    ASSERT_EQ(scheduler.Entries().size(), 2u);
    ASSERT_TRUE(scheduler.Entry(1));
    EXPECT_EQ(ScheduleRecordLine(*scheduler.Entry(1)), "SR|D|0|86395|0|21600");
    std::filesystem::remove(file);  // an upload deletes the schedule
    scheduler.ReloadSchedule();
    ASSERT_TRUE(scheduler.Entry(1));
    EXPECT_EQ(ScheduleRecordLine(*scheduler.Entry(1)), "SR|D|0|86395|0|21600");
    EXPECT_FALSE(scheduler.Entry(0));
}

TEST_F(SchedulerTest, NewDaysEntriesPassedBeforeAReloadPutOffByAShutdownStillRun) {
    const int64_t tuesday = protocol::DayNumber(2026, 3, 10);
    WriteFile(
        {"SR|D|0|86395|-1|21600", "AT|W|2|10|-1|-1", "BT|D|0|20|-1|-1", fmt::format("BT|O|{}|25|-1|-1", tuesday)});
    host.warningSeconds = 0;
    SetTime(9, 23, 59, 0);  // Monday
    scheduler.ReloadSchedule();
    RunUntil(10, 0, 1);
    // The shutdown found while closing Monday puts the reload off by one
    // check; the entries of Tuesday's first half minute run at that check,
    // each once.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"warning 10/03 00:00:00", "shutdown 0 10/03 00:00:00",
                                                    "autonomy test 10/03 00:00:30", "battery test 10/03 00:00:30",
                                                    "battery test 10/03 00:00:30"}));
    RunUntil(10, 0, 5);
    EXPECT_EQ(host.calls.size(), 5u);
}

TEST_F(SchedulerTest, NewDaysEntriesBeforeItsFirstCheckRunAtThatCheck) {
    WriteFile({"BT|W|2|5|-1|-1"});
    SetTime(9, 23, 59, 15);  // Monday; the checks come at :15 and :45
    scheduler.ReloadSchedule();
    RunUntil(10, 0, 1);
    EXPECT_EQ(host.calls, std::vector<std::string>{"battery test 10/03 00:00:15"});
}

TEST_F(SchedulerTest, FileThatCannotBeOpenedIsNotDeletedByTheReload) {
    // A server out of descriptors (a crowd of connections at midnight) must
    // not take a schedule it could not read for an empty one and delete it.
    WriteFile({"BT|D|0|36000|-1|-1"});
    SetTime(9, 9, 0);
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(probe);  // the next descriptor is refused
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    scheduler.ReloadSchedule();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(scheduler.Entries().empty());
    EXPECT_EQ(ReadFile(), "BT|D|0|36000|-1|-1\r\n");
    // The check still runs and reads it again: it is in force once more.
    EXPECT_TRUE(scheduler.HasEntries());
    RunUntil(9, 10, 1);
    EXPECT_EQ(scheduler.Entries().size(), 1u);
    EXPECT_EQ(host.calls, std::vector<std::string>{"battery test 09/03 10:00:30"});
}

TEST_F(SchedulerTest, EntriesInTheHourOfAClockChangeRunOnce) {
    // 29/03/2026: 02:00 becomes 03:00; 25/10/2026: 03:00 becomes 02:00.
    test::ScopedEnv berlin{"TZ", "Europe/Berlin"};
    tzset();
    struct Case {
        int month, day;
        std::string at;  // when the entries of 02:30 run
    };
    for (const Case& c : {Case{3, 29, "03:00:00"}, Case{10, 25, "02:30:30"}}) {
        SCOPED_TRACE(c.day);
        host.calls.clear();
        const int64_t dayNumber = protocol::DayNumber(2026, c.month, c.day);
        WriteFile({"BT|D|0|9000|-1|-1", fmt::format("AT|O|{}|9000|-1|-1", dayNumber)});
        clock.SetLocalTime({.year = 2026, .month = c.month, .day = c.day - 1, .hour = 23, .minute = 0});
        scheduler.ReloadSchedule();
        for (int i = 0; i < 2 * 60 * 6; ++i) {  // six hours of checks
            clock.AdvanceMs(30000);
            scheduler.CheckSchedule();
        }
        const std::string when = fmt::format(" {:02d}/{:02d} {}", c.day, c.month, c.at);
        EXPECT_EQ(host.calls, (std::vector<std::string>{"battery test" + when, "autonomy test" + when}));
    }
}

TEST_F(SchedulerTest, LoadKeepsAtMostTheEntryLimit) {
    {
        std::ofstream out(file, std::ios::binary);
        for (size_t i = 0; i < protocol::kMaxScheduleEntries + 5; ++i) out << "BT|D|0|" << i << "|-1|-1\r\n";
    }
    SetTime(9, 0, 0);
    scheduler.LoadSchedule();
    EXPECT_EQ(scheduler.Entries().size(), protocol::kMaxScheduleEntries);
}

}  // namespace
}  // namespace ondalink::server

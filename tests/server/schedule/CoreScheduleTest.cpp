// The schedule inside a running server on a fake clock: the 30 s check of
// the main tick, the warning and the shutdown events, the battery test sent
// to the (simulated) UPS, and the restart time given to the UPS-off command.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "server/schedule/Scheduler.h"
#include "tests/server/CoreRig.h"

namespace ondalink::server {
namespace {

class CoreScheduleTest : public test::CoreRig {
protected:
    void WriteSchedule(std::initializer_list<std::string> lines) {
        std::ofstream out(dir.path() / "data/sch_data.dat", std::ios::binary);
        for (const std::string& line : lines) out << line << "\r\n";
    }
};

TEST_F(CoreScheduleTest, ScheduledBatteryTestWarningAndShutdownWithRestart) {
    Set("SrvDownWarningTime", 60);
    Set("UpsOffEnabled", 1);
    Set("UpsOffDelay", 180);
    // The rig's clock starts on Monday 09/03/2026 at 10:00:00.
    const int64_t today = protocol::DayNumber(2026, 3, 9);
    WriteSchedule({fmt::format("BT|O|{}|36020|-1|-1", today), "SR|D|0|36100|0|43200", "AT|O|1|0|-1|-1"});
    ASSERT_TRUE(Start());
    {
        // The one-time entry of 1899 is dropped at the start's load.
        std::lock_guard lock(Core().Lock());
        ASSERT_TRUE(Core().Schedule().Entry(1));
        EXPECT_FALSE(Core().Schedule().Entry(2));
    }
    // The first check comes 30 s after the start: the battery test is due.
    ASSERT_TRUE(RunUntil([&] { return WritesOf("T\r") == 1; }, 35000));
    EXPECT_TRUE(Count(11) == 0 && Count(10) == 0);
    ASSERT_TRUE(RunUntil([&] { return Count(11) == 1; }, 35000));
    EXPECT_EQ(Count(10), 0);
    ASSERT_TRUE(RunUntil([&] { return Count(10) == 1; }, 65000));
    Run(2000);
    EXPECT_EQ(Count(11), 1);
    std::string log = Log();
    EXPECT_NE(log.find("  [Scheduler] Shutdown of the computer in 1 minutes\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  [Scheduler] Shutdown of the computer\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  [Scheduler] The UPS restarts on 09/03/2026 at 12:00:00\r\n"), std::string::npos) << log;
    // Off in 3 minutes, on again at 12:00: almost two hours after the shutdown.
    int upsOff = 0;
    for (const std::string& w : Writes()) {
        if (w.rfind("S03R01", 0) == 0) ++upsOff;
    }
    EXPECT_EQ(upsOff, 1);
    EXPECT_EQ(scripts.size(), 1u);
}

}  // namespace
}  // namespace ondalink::server

/*
 * Checks the shutdown program from its parsing up to the whole process. Table rows pin how
 * switches become flags and a countdown, then a countdown runs against a fake clock, so its
 * seconds are counted and not waited for by the test. The fixture tests start the staged program
 * as a child whose environment sends its shutdown command to a dry-run file. The flags and command
 * read back from that file are the result under test, and the console output shows whether a
 * countdown took place.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "common/WinUtils.h"
#include "platform/Clock.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/quillon/ShutdownCountdown.h"
#include "tools/quillon/ShutdownOptions.h"

namespace ondalink::tools {
namespace {

// The flags follow one pattern: 1 by default, 8 with "/O", 2 with "/R" whatever else is given, and
// 4 more with "/F" in each of these. So "/F" "/O" gives 8 + 4 = 12, and "/F" "/R" "/O" gives 2 + 4
// = 6. countdown holds the converted number even when no countdown is wanted: "/T:-5" expects -5
// with countdownWanted false.
struct OptionsCase {
    std::vector<std::string> args;
    uint32_t flags;
    bool countdownWanted;
    int32_t countdown;
};

// The switches and the flags they lead to, as the shutdown scripts and
// callers use them.
const OptionsCase kOptionCases[] = {
    {{}, 1, false, 0},
    {{"/F"}, 5, false, 0},
    {{"/f"}, 5, false, 0},
    {{"/F", "/O"}, 12, false, 0},
    {{"/O"}, 8, false, 0},
    {{"/R", "/O"}, 2, false, 0},
    {{"/O", "/R"}, 2, false, 0},  // reboot wins in either order
    {{"/F", "/R"}, 6, false, 0},
    {{"/F", "/R", "/O"}, 6, false, 0},
    {{"/FORCE"}, 1, false, 0},  // the three switches compare whole
    {{"/F "}, 1, false, 0},
    {{"-F", "F", "/R:"}, 1, false, 0},
    {{"/F", "/T:10"}, 5, true, 10},
    {{"/t:3"}, 1, true, 3},
    {{"/T:0"}, 1, false, 0},
    {{"/T:-5"}, 1, false, -5},
    {{"/T:abc"}, 1, false, 0},
    {{"/T:10", "/T:x"}, 1, true, 10},  // a "/T:" that does not convert changes nothing
    {{"/T:10", "/T:0"}, 1, false, 0},  // a later one that converts replaces it
    {{"/T:"}, 1, false, 0},
    {{"/T: 5"}, 1, false, 0},
    {{"/T:99999999999"}, 1, false, 0},  // out of range: does not convert
};

// EXPECT, not ASSERT, lets the remaining rows run after a failure, and the printed arguments tell
// which row it was.
TEST(ShutdownOptionsTest, SwitchesGiveTheFlagsAndCountdown) {
    for (const auto& c : kOptionCases) {
        const ShutdownOptions options = ParseShutdownOptions(c.args);
        const std::string name = ::testing::PrintToString(c.args);
        EXPECT_EQ(ShutdownFlags(options), c.flags) << name;
        EXPECT_EQ(options.countdownWanted, c.countdownWanted) << name;
        EXPECT_EQ(options.countdown, c.countdown) << name;
    }
}

TEST(ShutdownCountdownTest, CountsDownOnceASecondThenShutsDown) {
    platform::FakeClock clock;
    ShutdownCountdown countdown(3);
    std::ostringstream out;
    const int64_t start = clock.MonotonicMs();
    RunConsoleCountdown(countdown, clock, out);
    // Three lines with a number, each followed by one second, make 3000 ms; the closing line at 0
    // adds no further second.
    EXPECT_EQ(clock.MonotonicMs() - start, 3000);
    EXPECT_EQ(out.str(),
              "Save data and stop applications !\n"
              "Shutdown will start in 3 sec.\n"
              "Shutdown will start in 2 sec.\n"
              "Shutdown will start in 1 sec.\n"
              "Shutdown in progress...\n");
    EXPECT_TRUE(countdown.Finished());
    EXPECT_FALSE(countdown.Tick());  // due once only
}

// Tick answers true on the step that reaches 0: from 2, the first call leaves 1 and gives false,
// the second leaves 0 and gives true.
TEST(ShutdownCountdownTest, TickIsDueExactlyAtZero) {
    ShutdownCountdown countdown(2);
    EXPECT_EQ(countdown.Text(), "Shutdown will start in 2 sec.");
    EXPECT_FALSE(countdown.Tick());
    EXPECT_EQ(countdown.Text(), "Shutdown will start in 1 sec.");
    EXPECT_TRUE(countdown.Tick());
    EXPECT_EQ(countdown.Text(), "Shutdown in progress...");
}

TEST(ShutdownCountdownTest, NumbersIgnoreTheLocale) {
    // Five digits, because a locale with digit grouping would turn this number into something like
    // 12,345.
    EXPECT_EQ(CountdownText(12345), "Shutdown will start in 12345 sec.");
}

// The real program, always in dry run: what reaches the shutdown layer.
class QuillonProgram : public ::testing::Test {
protected:
    // The arguments go to the program as separate argv entries, with no shell in between. After a
    // time-out exitCode is empty, which compares unequal to 0, so a hanging program fails the
    // test.
    test::ProgramResult Run(const std::vector<std::string>& args, int64_t timeoutMs = 10000) {
        std::vector<std::string> argv{test::StagedProgram("bin/Quillon")};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::RunProgram(argv, test::ToolEnvironment(dryRun_), timeoutMs);
    }
    std::vector<std::string> Recorded() const { return test::DryRunLines(dryRun_); }

    test::TempDir tmp_{"quillon"};
    // Initialised from tmp_, so it must stay declared after it: members are built in the order of
    // their declaration.
    std::string dryRun_ = tmp_.File("dryrun.log");
};

TEST_F(QuillonProgram, ShutsDownAtOnceWithTheFlagsOfItsSwitches) {
    // In the recorded command the 2 in the flags selects reboot instead of poweroff, and the 4
    // adds "-i".
    struct Case {
        std::vector<std::string> args;
        const char* recorded;
    } cases[] = {
        {{}, "flags=1 command=systemctl poweroff"},
        {{"/F"}, "flags=5 command=systemctl poweroff -i"},
        {{"/F", "/O"}, "flags=12 command=systemctl poweroff -i"},
        {{"/R", "/O"}, "flags=2 command=systemctl reboot"},
        {{"/F", "/R"}, "flags=6 command=systemctl reboot -i"},
        {{"/f", "/T:0"}, "flags=5 command=systemctl poweroff -i"},
        {{"/T:-1", "/r"}, "flags=2 command=systemctl reboot"},
    };
    // The runs share one record file, which gains a line per run, so the expected list grows with
    // them. Comparing the whole list also catches a run that records twice.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        const auto result = Run(c.args);
        ASSERT_EQ(result.exitCode, 0) << ::testing::PrintToString(c.args) << result.err;
        EXPECT_EQ(result.out, "");
        expected.push_back(c.recorded);
        EXPECT_EQ(Recorded(), expected) << ::testing::PrintToString(c.args);
    }
}

TEST_F(QuillonProgram, CountsDownOnTheConsoleWithoutADisplay) {
    const auto result = Run({"/T:1", "/F", "/O"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "Save data and stop applications !\n"
              "Shutdown will start in 1 sec.\n"
              "Shutdown in progress...\n");
    EXPECT_EQ(Recorded(), std::vector<std::string>{"flags=12 command=systemctl poweroff -i"});
}

#ifdef ONDALINK_XVFB_RUN
// With a display the countdown is a window; when it closes at 0 the shutdown
// runs, and nothing is written to the console.
TEST_F(QuillonProgram, CountsDownInAWindowOnADisplay) {
    // ToolEnvironment takes the display and the Qt platform out; xvfb-run supplies its own DISPLAY
    // and the override puts the platform back. "-a" looks for a free server number, starting at
    // 176. The exit code is the program's, passed on by xvfb-run.
    const auto result =
        test::RunProgram({ONDALINK_XVFB_RUN, "-a", "-n", "176", test::StagedProgram("bin/Quillon"), "/T:1", "/R"},
                         test::EnvironmentWith(test::ToolEnvironment(dryRun_), {{"QT_QPA_PLATFORM", "xcb"}}), 60000);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Recorded(), std::vector<std::string>{"flags=2 command=systemctl reboot"});
}
#endif

}  // namespace
}  // namespace ondalink::tools

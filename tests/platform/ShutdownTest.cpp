/*
 * Checks which systemctl command the exit flags give and when ExitSession may run it. The command
 * mapping is a plain table. The ExitSession tests pass an environment and a recording runner, so a
 * dry run, a refusal and a real request can be told apart by the recorded calls and the dry-run
 * file. The last test reads the environment from the process instead and has no recorder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Shutdown.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

struct CommandCase {
    uint32_t flags;
    std::vector<std::string> argv;
};

class ShutdownCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(ShutdownCommandTest, FlagsMapToSystemctl) {
    EXPECT_EQ(ShutdownCommand(GetParam().flags), GetParam().argv);
}

// Flags 1 and 8 both power off, and 2 wins over 8: 2 | 8 | 4 is 14 and gives a reboot. Flag 4 just
// adds "-i" to a command, so alone it gives an empty one.
INSTANTIATE_TEST_SUITE_P(Flags, ShutdownCommandTest,
                         testing::Values(CommandCase{1, {"/usr/bin/systemctl", "poweroff"}},
                                         CommandCase{8, {"/usr/bin/systemctl", "poweroff"}},
                                         CommandCase{2, {"/usr/bin/systemctl", "reboot"}},
                                         CommandCase{4 | 1, {"/usr/bin/systemctl", "poweroff", "-i"}},
                                         CommandCase{4 | 8, {"/usr/bin/systemctl", "poweroff", "-i"}},
                                         CommandCase{4 | 2, {"/usr/bin/systemctl", "reboot", "-i"}},
                                         CommandCase{2 | 8 | 4, {"/usr/bin/systemctl", "reboot", "-i"}},
                                         // A log-off has no command.
                                         CommandCase{0, {}}, CommandCase{4, {}}),
                         [](const testing::TestParamInfo<CommandCase>& info) {
                             // The index keeps the names unique even if two rows had the same
                             // flags; the fourth row, 4 | 1, becomes Case3Flags5.
                             return "Case" + std::to_string(info.index) + "Flags" + std::to_string(info.param.flags);
                         });

// Records what would have run; never runs anything.
struct RecordingRunner {
    std::vector<std::vector<std::string>> calls;
    int exitCode = 0;
    // The returned function points back at this recorder, which must therefore outlive it and stay
    // in place. It reads exitCode at the time of the call, so a test can change the result between
    // two requests.
    ShutdownRunner Runner() {
        return [this](const std::vector<std::string>& argv) {
            calls.push_back(argv);
            return exitCode;
        };
    }
};

class ExitSessionTest : public testing::Test {
protected:
    test::TempDir dir_{"shutdown"};
    // Built from dir_, so it has to be declared after it.
    std::string dryRun_ = dir_.File("dryrun.log");
    RecordingRunner runner_;
};

TEST_F(ExitSessionTest, DryRunRecordsTheRequestAndRunsNothing) {
    ShutdownEnvironment env{dryRun_, /*ci=*/true};
    // 6 is 2 | 4, a forced reboot. The dry run takes precedence over the CI refusal, and the
    // second request adds its line after the first.
    EXPECT_TRUE(ExitSession(6, env, runner_.Runner()));
    EXPECT_TRUE(ExitSession(8, env, runner_.Runner()));
    EXPECT_TRUE(runner_.calls.empty());
    EXPECT_EQ(test::ReadFile(dryRun_),
              "flags=6 command=/usr/bin/systemctl reboot -i\n"
              "flags=8 command=/usr/bin/systemctl poweroff\n");
}

TEST_F(ExitSessionTest, CiWithoutDryRunIsRefusedWithoutRunningAnything) {
    ShutdownEnvironment env{std::nullopt, /*ci=*/true};
    EXPECT_FALSE(ExitSession(1, env, runner_.Runner()));
    EXPECT_FALSE(ExitSession(6, env, runner_.Runner()));
    EXPECT_TRUE(runner_.calls.empty());
}

TEST_F(ExitSessionTest, LogoffIsRefusedEvenInADryRun) {
    ShutdownEnvironment env{dryRun_, false};
    EXPECT_FALSE(ExitSession(kExitLogoff, env, runner_.Runner()));
    EXPECT_FALSE(ExitSession(kExitForce, env, runner_.Runner()));
    EXPECT_TRUE(runner_.calls.empty());
    // The refusal comes before any line is recorded.
    EXPECT_EQ(test::ReadFile(dryRun_), "");
}

TEST_F(ExitSessionTest, UnwritableDryRunFileFailsAndRunsNothing) {
    // If the request cannot be recorded, it must fail and not fall back to running the real
    // command.
    ShutdownEnvironment env{dir_.File("missing/dir/dryrun.log"), false};
    EXPECT_FALSE(ExitSession(1, env, runner_.Runner()));
    EXPECT_TRUE(runner_.calls.empty());
}

// Outside CI and dry-run the command runs; its exit code decides. The runner
// here is a recorder, so nothing reaches the machine.
TEST_F(ExitSessionTest, RealRequestRunsTheCommandAndReportsItsExitCode) {
    ShutdownEnvironment env{std::nullopt, false};
    EXPECT_TRUE(ExitSession(4 | 8, env, runner_.Runner()));
    // The reboot below is still recorded, as it did run; the nonzero exit code alone turns the
    // result to false.
    runner_.exitCode = 1;
    EXPECT_FALSE(ExitSession(2, env, runner_.Runner()));
    EXPECT_EQ(runner_.calls, (std::vector<std::vector<std::string>>{
                                 {"/usr/bin/systemctl", "poweroff", "-i"},
                                 {"/usr/bin/systemctl", "reboot"},
                             }));
}

TEST_F(ExitSessionTest, EnvironmentComesFromTheProcess) {
    {
        test::ScopedEnv ci("CI", "true");
        test::ScopedEnv dryRun("ONDALINK_SHUTDOWN_DRYRUN", std::nullopt);
        const ShutdownEnvironment env = ShutdownEnvironment::FromProcess();
        EXPECT_TRUE(env.ci);
        EXPECT_FALSE(env.dryRunFile.has_value());
    }
    test::ScopedEnv ci("CI", std::nullopt);
    test::ScopedEnv dryRun("ONDALINK_SHUTDOWN_DRYRUN", dryRun_);
    const ShutdownEnvironment env = ShutdownEnvironment::FromProcess();
    EXPECT_FALSE(env.ci);
    EXPECT_EQ(env.dryRunFile, dryRun_);

    // The one-argument form reads the same environment: here a dry run.
    ASSERT_TRUE(ShutdownEnvironment::FromProcess().dryRunFile.has_value());
    // This form takes no runner, so the assertion above has to stop the test when no dry run is in
    // effect; otherwise this call could power off the machine. The logged 12 is 8 | 4.
    EXPECT_TRUE(ExitSession(kExitPowerOff | kExitForce));
    EXPECT_EQ(test::ReadFile(dryRun_), "flags=12 command=/usr/bin/systemctl poweroff -i\n");
}

}  // namespace
}  // namespace ondalink::platform

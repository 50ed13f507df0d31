/*
 * Turns service descriptions into systemd units and service operations into systemctl calls, and
 * compares both with what is expected. The first tests pass structs and strings to the text
 * functions, where an empty result means refusal. The manager tests then write real unit files
 * into a temporary folder while a fake command runner answers, so the files on disk and the
 * recorded calls can be checked together. The last tests start real programs to cover captured
 * output, exit codes and the time limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/SystemdServiceManager.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

// Windows service names that are translated rather than copied: the two lanman names together
// become one dependency on network-online.target, and Eventlog becomes the journal's socket.
const std::vector<std::string> kSuiteDependencies{"lanmanserver", "lanmanworkstation", "Eventlog"};

TEST(SystemdUnitTextTest, ServerServiceWaitsForTheNetworkAndTheJournal) {
    ServiceConfig config{"QorVarrow", "Ondalink UPS Server", "/opt/ondalink/bin/Haldane", kSuiteDependencies};
    // The whole text is compared, so a line that is added, dropped or moved fails here.
    EXPECT_EQ(SystemdUnitText(config),
              "[Unit]\n"
              "Description=Ondalink UPS Server\n"
              "Wants=network-online.target\n"
              "After=network-online.target\n"
              "After=systemd-journald.socket\n"
              "\n"
              "[Service]\n"
              "Type=notify\n"
              "ExecStart=\"/opt/ondalink/bin/Haldane\"\n"
              "KillMode=mixed\n"
              "TimeoutStartSec=30\n"
              "TimeoutStopSec=30\n"
              "Restart=on-failure\n"
              "RestartSec=5\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
}

TEST(SystemdUnitTextTest, OtherDependenciesAreRequiredUnitsInTheCallersOrder) {
    // The empty display name makes the service name the description. "EventLog" and "eventlog"
    // match without regard to case and give one journal line between them, while QorVarrow becomes
    // a lower-case unit name.
    ServiceConfig config{"QorRsSrv", "", "/opt/ondalink/bin/Carrowby", {"EventLog", "QorVarrow", "eventlog"}};
    const std::string text = SystemdUnitText(config);
    // Requires= alone sets no start order, hence the After= line beside it. The blank line at the
    // end of the searched text pins the end of the section, so a second journal line for
    // "eventlog" would break the match.
    EXPECT_NE(text.find("Description=QorRsSrv\n"
                        "After=systemd-journald.socket\n"
                        "Requires=qorvarrow.service\n"
                        "After=qorvarrow.service\n\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("network-online"), std::string::npos);
}

TEST(SystemdUnitTextTest, ProgramAndDescriptionAreQuotedAgainstUnitFileExpansion) {
    // systemd expands "%" specifiers in the program's path but not "$NAME"
    // (nor "$$"): only "%" is doubled there.
    ServiceConfig config{"QorVarrow", "100% \"up\"", "/opt/on da$HOME/%h/bin", {}};
    const std::string text = SystemdUnitText(config);
    // The description's quotes stay as they are; just the percent sign is doubled, so "100%" is
    // written as "100%%".
    EXPECT_NE(text.find("Description=100%% \"up\"\n"), std::string::npos) << text;
    // The double quotes keep the path with its space in one piece.
    EXPECT_NE(text.find("ExecStart=\"/opt/on da$HOME/%%h/bin\"\n"), std::string::npos) << text;
}

// What systemd itself makes of the unit: the program it would start.
TEST(SystemdUnitTextTest, SystemdStartsTheProgramAtItsPath) {
    if (!std::filesystem::exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
    test::TempDir tmp("unit");
    // Space, dollar, percent and semicolon can all mean something in a command line of a unit
    // file, so this path shows whether the quoting holds for the real parser.
    const std::filesystem::path program = tmp.path() / "on da$HOME" / "%h;x" / "Haldane";
    std::filesystem::create_directories(program.parent_path());
    // The verifier also checks that the program exists and can be executed, so a real binary has
    // to lie at that path.
    std::filesystem::copy_file("/bin/true", program);
    const std::string unit = tmp.File("qorvarrow.service");
    test::WriteFile(unit, SystemdUnitText({"QorVarrow", "Ondalink UPS Server", program.string(), {}}));
    const test::ProgramResult run = test::RunProgram({"/usr/bin/systemd-analyze", "verify", "--man=no", unit});
    EXPECT_EQ(run.exitCode, 0) << test::ReadFile(unit) << run.Output();
    // A complaint about this unit would name it even where the exit code is 0. Messages about
    // other units on the machine do not fail the test.
    EXPECT_EQ(run.Output().find("qorvarrow.service"), std::string::npos) << test::ReadFile(unit) << run.Output();
}

TEST(SystemdUnitTextTest, FieldsThatCannotBeWrittenGiveNoUnit) {
    // Each row spoils one field. A line break would begin a new line in the unit, and a backslash
    // at the end would join the next line to this one; the program path must be absolute. The last
    // row fails through its dependency, which cannot become a unit name.
    const ServiceConfig cases[] = {
        {"QorVarrow", "two\nlines", "/opt/ondalink/bin/Haldane", {}},
        {"QorVarrow", "ends in \\", "/opt/ondalink/bin/Haldane", {}},
        {"QorVarrow", "Server", "bin/Haldane", {}},
        {"QorVarrow", "Server", "", {}},
        {"QorVarrow", "Server", "/opt/x\r/Haldane", {}},
        // systemd refuses these in a program's path.
        {"QorVarrow", "Server", "/opt/\"x\"/Haldane", {}},
        {"QorVarrow", "Server", "/opt/x\\y/Haldane", {}},
        {"QorVarrow", "Server", "/opt/x'y/Haldane", {}},
        {"QorVarrow", "Server", "/opt/ondalink/bin/Haldane", {"no such/unit"}},
    };
    for (const auto& config : cases) {
        EXPECT_EQ(SystemdUnitText(config), "") << config.displayName << " " << config.programPath;
    }
}

TEST(SystemdUnitNameTest, LowerCaseNameWithSuffixOrNothing) {
    EXPECT_EQ(SystemdUnitName("QorVarrow"), "qorvarrow.service");
    // The suffix is added even when the name already contains a dot.
    EXPECT_EQ(SystemdUnitName("qor_rs-srv.2"), "qor_rs-srv.2.service");
    // A leading dash would look like an option to systemctl, and a slash or ".." would lead out of
    // the unit folder.
    for (const char* bad : {"", "-x", "a b", "a/b", "..", "a\\b", "x\n"}) {
        EXPECT_EQ(SystemdUnitName(bad), "") << bad;
    }
}

struct StateCase {
    const char* show;
    // Expected number: 0 when the unit is not found or its state is not recognised, 1 stopped, 2
    // starting, 3 stopping, 4 running.
    int state;
};

class SystemdStateTest : public testing::TestWithParam<StateCase> {};

TEST_P(SystemdStateTest, ShowOutputMapsToServiceState) {
    EXPECT_EQ(SystemdServiceState(GetParam().show), GetParam().state) << GetParam().show;
}

// "activating" alone does not decide: with "auto-restart" no process runs yet, so it counts as
// stopped, while "start" counts as starting. A reloading service still runs, and a masked unit
// still exists. The keys may come in any order, and the last line may lack its line end.
INSTANTIATE_TEST_SUITE_P(
    States, SystemdStateTest,
    testing::Values(StateCase{"LoadState=not-found\nActiveState=inactive\nSubState=dead\n", 0}, StateCase{"", 0},
                    StateCase{"LoadState=loaded\nActiveState=inactive\nSubState=dead\n", 1},
                    StateCase{"LoadState=loaded\nActiveState=failed\nSubState=failed\n", 1},
                    StateCase{"LoadState=loaded\nActiveState=activating\nSubState=start\n", 2},
                    StateCase{"LoadState=loaded\nActiveState=activating\nSubState=auto-restart\n", 1},
                    StateCase{"LoadState=loaded\nActiveState=deactivating\nSubState=stop-sigterm\n", 3},
                    StateCase{"LoadState=loaded\nActiveState=active\nSubState=running\n", 4},
                    StateCase{"LoadState=loaded\nActiveState=reloading\nSubState=reload\n", 4},
                    StateCase{"SubState=running\nActiveState=active\nLoadState=loaded", 4},
                    StateCase{"LoadState=masked\nActiveState=inactive\nSubState=dead\n", 1},
                    StateCase{"LoadState=loaded\nActiveState=maintenance\nSubState=x\n", 0}),
    [](const testing::TestParamInfo<StateCase>& info) {
        // Test names must be unique and several cases share a state, so the index goes in as well:
        // the second case is "Case1State0".
        return "Case" + std::to_string(info.index) + "State" + std::to_string(info.param.state);
    });

// Stands in for systemctl: answers "show" from a state table and records
// every other call. Nothing reaches the real service manager.
class FakeSystemctl {
public:
    // A unit absent from this table is answered as not found. Recorded calls never change the
    // table, so a test sets the state itself before each step that depends on it.
    std::map<std::string, std::string> activeState;  // unit -> ActiveState
    // The calls other than "show", in order, without the program's path and with their arguments
    // joined by spaces.
    std::vector<std::string> calls;
    // Exit code for "enable" alone; the other recorded calls succeed.
    int enableExit = 0;

    // The returned function keeps a pointer to this object, which must therefore outlive the
    // manager and stay where it is.
    CommandRunner Runner() {
        return [this](const std::vector<std::string>& argv) {
            CommandOutput out;
            EXPECT_EQ(argv.at(0), "/usr/bin/systemctl");
            if (argv.at(1) == "show") {
                const std::string& unit = argv.back();
                auto it = activeState.find(unit);
                out.exitCode = 0;
                out.output = it == activeState.end() ? "LoadState=not-found\nActiveState=inactive\nSubState=dead\n"
                                                     : "LoadState=loaded\nActiveState=" + it->second + "\nSubState=x\n";
                return out;
            }
            std::string call;
            for (size_t i = 1; i < argv.size(); ++i) call += (i > 1 ? " " : "") + argv[i];
            calls.push_back(call);
            out.exitCode = argv.at(1) == "enable" ? enableExit : 0;
            return out;
        };
    }
};

class SystemdManagerTest : public testing::Test {
protected:
    // The order of these members matters: the manager's initializer uses the folder and the fake,
    // and as the later member it is destroyed before them.
    test::TempDir units_{"units"};
    FakeSystemctl systemctl_;
    std::unique_ptr<ServiceManager> manager_ = MakeSystemdServiceManager(units_.path().string(), systemctl_.Runner());
    ServiceConfig config_{"QorVarrow", "Ondalink UPS Server", "/opt/ondalink/bin/Haldane", kSuiteDependencies};
    std::filesystem::path unitFile_ = units_.path() / "qorvarrow.service";
};

TEST_F(SystemdManagerTest, CreateWritesTheUnitAndEnablesIt) {
    ASSERT_TRUE(manager_->Create(config_));
    EXPECT_EQ(test::ReadFile(unitFile_), SystemdUnitText(config_));
    // The mask keeps just the read, write and execute bits of owner, group and others.
    EXPECT_EQ(std::filesystem::status(unitFile_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    // The reload comes first, so systemd knows the new file by the time it is enabled.
    EXPECT_EQ(systemctl_.calls, (std::vector<std::string>{"daemon-reload", "enable --quiet qorvarrow.service"}));
}

TEST_F(SystemdManagerTest, CreateRefusesAnExistingServiceAndUndoesAFailedEnable) {
    // The folder holds no such file, so the refusal has to come from asking systemctl.
    systemctl_.activeState["qorvarrow.service"] = "inactive";  // a unit elsewhere
    EXPECT_FALSE(manager_->Create(config_));
    EXPECT_FALSE(std::filesystem::exists(unitFile_));
    // The refusal comes before anything is written or any changing call is made.
    EXPECT_TRUE(systemctl_.calls.empty());

    systemctl_.activeState.clear();
    // Now the unit is unknown and the enabling fails. The file already written must go again, and
    // a last reload makes systemd forget it.
    systemctl_.enableExit = 1;
    EXPECT_FALSE(manager_->Create(config_));
    EXPECT_FALSE(std::filesystem::exists(unitFile_));
    EXPECT_EQ(systemctl_.calls.back(), "daemon-reload");
}

TEST_F(SystemdManagerTest, DeleteRemovesOnlyItsOwnUnitFiles) {
    // systemd knows this unit, but its file is not in the manager's folder, so the manager leaves
    // it alone.
    systemctl_.activeState["qorrssrv.service"] = "active";
    EXPECT_FALSE(manager_->Delete("QorRsSrv"));
    ASSERT_TRUE(manager_->Create(config_));
    systemctl_.calls.clear();
    // The different case still leads to the same unit file.
    EXPECT_TRUE(manager_->Delete("QORVARROW"));
    EXPECT_FALSE(std::filesystem::exists(unitFile_));
    EXPECT_EQ(systemctl_.calls, (std::vector<std::string>{"disable --quiet qorvarrow.service", "daemon-reload"}));
}

TEST_F(SystemdManagerTest, StartAndStopOnlyFromTheRightState) {
    const std::string unit = "qorvarrow.service";
    EXPECT_FALSE(manager_->Start("QorVarrow"));  // missing
    systemctl_.activeState[unit] = "active";
    EXPECT_FALSE(manager_->Start("QorVarrow"));  // already running
    EXPECT_EQ(manager_->State("qorVARROW"), kServiceRunning);
    EXPECT_TRUE(manager_->Stop("QorVarrow"));
    // A failed service counts as stopped: there is nothing to stop, and it may be started.
    systemctl_.activeState[unit] = "failed";
    EXPECT_FALSE(manager_->Stop("QorVarrow"));  // already stopped
    EXPECT_TRUE(manager_->Start("QorVarrow"));
    // The refused requests leave no call behind, just the two that were allowed.
    EXPECT_EQ(systemctl_.calls, (std::vector<std::string>{"stop " + unit, "start " + unit}));
}

TEST(RunCommandCapturedTest, CapturesStdoutAndExitCode) {
    CommandOutput echo = RunCommandCaptured({"/bin/echo", "LoadState=loaded"}, 5000);
    EXPECT_EQ(echo.exitCode, 0);
    // The output keeps its line end.
    EXPECT_EQ(echo.output, "LoadState=loaded\n");
    EXPECT_EQ(RunCommandCaptured({"/bin/false"}, 5000).exitCode, 1);
    // A program that cannot be started gives -1, which differs from any exit code of a program
    // that ran.
    EXPECT_EQ(RunCommandCaptured({"/no/such/program"}, 5000).exitCode, -1);
}

TEST(RunCommandCapturedTest, AHangingCommandIsKilledAtItsTimeLimit) {
    const auto start = std::chrono::steady_clock::now();
    CommandOutput out = RunCommandCaptured({"/bin/sleep", "20"}, 200);
    EXPECT_EQ(out.exitCode, -1);
    // The bound is far above the 200 ms limit, to allow for a busy machine, and far below the 20
    // seconds the command would sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace ondalink::platform

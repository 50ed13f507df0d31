/*
 * Checks the service helpers, the workstation domain rule, privilege switching and the shutdown
 * requests. The wait logic runs twice: first against scripted managers and a FakeClock, where
 * pending states and timeouts cost no real time, then through the machine's manager with a real
 * test daemon. The daemon tests share the NtServiceTest fixture, which gives the process its own
 * service name and cleans up after each test. The last tests need no service; the shutdown one
 * writes its requests to a dry-run log.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "common/NtUtils.h"
#include "platform/BuiltinServiceManager.h"
#include "platform/Registry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ondalink {
namespace {

using namespace platform;

// A manager whose answers are scripted: Start/Stop accept or refuse, State
// walks through a list and then repeats its last entry.
class ScriptedManager final : public ServiceManager {
public:
    bool accept = true;
    // Must hold at least one entry before State is called, since front() of an empty deque is
    // undefined. The last entry is never popped, so {2} alone means pending for ever.
    std::deque<int> states;
    // Lets a test prove that a refused request is not followed by any polling.
    int queries = 0;

    int State(std::string_view) override {
        ++queries;
        int state = states.front();
        if (states.size() > 1) states.pop_front();
        return state;
    }
    bool Create(const ServiceConfig&) override { return false; }
    bool Delete(std::string_view) override { return false; }
    bool Start(std::string_view) override { return accept; }
    bool Stop(std::string_view) override { return accept; }
};

// One scripted wait. The numbers in states are the Windows service states: 1 stopped, 2 start
// pending, 3 stop pending, 4 running; 0 stands for a service that does not exist.
struct WaitCase {
    const char* name;
    bool start;  // StartServiceAndWait, else StopServiceAndWait
    bool accept;
    std::vector<int> states;
    bool result;
    // Total time asked of the fake clock. Each pending answer costs one sleep of 100 ms, so {2, 2,
    // 4} gives 200, and a state that never changes ends at the limit of 30000.
    int64_t sleptMs;
};

class ServiceWaitTest : public testing::TestWithParam<WaitCase> {};

TEST_P(ServiceWaitTest, WaitEndsWhenTheStateLeavesPendingOrAfterThirtySeconds) {
    const WaitCase& c = GetParam();
    ScriptedManager manager;
    manager.accept = c.accept;
    manager.states.assign(c.states.begin(), c.states.end());
    FakeClock clock;
    const bool result =
        c.start ? StartServiceAndWait(manager, clock, "QorVarrow") : StopServiceAndWait(manager, clock, "QorVarrow");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(clock.SleptMs(), c.sleptMs);
    // A refused request must return before the first State call; its scripted state is there just
    // to keep the list non-empty.
    if (!c.accept) {
        EXPECT_EQ(manager.queries, 0);
    }
}

// Leaving the pending state ends the wait but does not by itself mean success: {2, 1} stops after
// one sleep and gives false because the service is not running, and {3, 4} gives false because it
// is not stopped.
INSTANTIATE_TEST_SUITE_P(Cases, ServiceWaitTest,
                         testing::Values(WaitCase{"StartRefused", true, false, {1}, false, 0},
                                         WaitCase{"StartedAtOnce", true, true, {4}, true, 0},
                                         WaitCase{"StartPendingThenRunning", true, true, {2, 2, 4}, true, 200},
                                         WaitCase{"DaemonDiesWhileStarting", true, true, {2, 1}, false, 100},
                                         WaitCase{"ServiceVanishesWhileStarting", true, true, {2, 0}, false, 100},
                                         WaitCase{"StartPendingForEver", true, true, {2}, false, 30000},
                                         WaitCase{"StopOfAStoppedService", false, false, {1}, false, 0},
                                         WaitCase{"StopPendingThenStopped", false, true, {3, 3, 3, 1}, true, 300},
                                         WaitCase{"StopEndsRunning", false, true, {3, 4}, false, 100},
                                         WaitCase{"StopPendingForEver", false, true, {3}, false, 30000}),
                         [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// A manager whose every call fails by raising, as a store that cannot be
// read makes the built-in one do.
class FailingManager final : public ServiceManager {
public:
    int State(std::string_view) override { throw RegistryError("store unreadable"); }
    bool Create(const ServiceConfig&) override { throw RegistryError("store unreadable"); }
    bool Delete(std::string_view) override { throw RegistryError("store unreadable"); }
    bool Start(std::string_view) override { throw RegistryError("store unreadable"); }
    bool Stop(std::string_view) override { throw RegistryError("store unreadable"); }
};

// The parameterised tests are registered as Cases/ServiceWaitTest, so this plain TEST can use the
// same suite name. An exception that escaped either helper would fail the test, so this also pins
// that RegistryError is turned into false.
TEST(ServiceWaitTest, AManagerThatRaisesGivesFalse) {
    FailingManager manager;
    FakeClock clock;
    EXPECT_FALSE(StartServiceAndWait(manager, clock, "QorVarrow"));
    EXPECT_FALSE(StopServiceAndWait(manager, clock, "QorVarrow"));
}

// Through the machine's manager, which the test main sets to the built-in one
// with a private registry and runtime folder.
class NtServiceTest : public testing::Test {
protected:
    // Runs even when an ASSERT ended the test early, so no daemon or service record is left for
    // the next test. The stop comes before the removal, and both results are ignored because the
    // test may already have done either. The fixture's members still exist here, including the
    // trace folder.
    void TearDown() override {
        StopServiceAndWait(name_);
        RemoveService(name_);
    }

    // The process id keeps test processes that run at the same time from using the same service.
    std::string name_ = "QorNtTest" + std::to_string(::getpid());
    // The order of these three members matters: trace_ is built from dir_ and traceEnv_ from
    // trace_. Destruction runs the other way, so the variable goes before the folder it points
    // into.
    test::TempDir dir_{"ntutils"};
    std::string trace_ = dir_.File("trace.txt");
    test::ScopedEnv traceEnv_{"ONDALINK_TEST_DAEMON_TRACE", trace_};
};

TEST_F(NtServiceTest, UnknownServiceHasNoState) {
    EXPECT_EQ(ServiceState("NoSuchService"), 0);
    EXPECT_FALSE(ServiceExists("NoSuchService"));
    EXPECT_FALSE(IsServiceRunning("NoSuchService"));
    EXPECT_FALSE(StartServiceAndWait("NoSuchService"));
    EXPECT_FALSE(StopServiceAndWait("NoSuchService"));
    EXPECT_FALSE(RemoveService("NoSuchService"));
}

TEST_F(NtServiceTest, InstallKeepsTheSuiteDependencyOrder) {
    // The "stale" entry proves that the list is replaced, not appended to.
    std::vector<std::string> dependencies{"stale"};
    GetServiceDependencies(dependencies);
    EXPECT_EQ(dependencies, (std::vector<std::string>{"lanmanserver", "lanmanworkstation", "Eventlog"}));
    ASSERT_TRUE(InstallService(ONDALINK_TEST_DAEMON, name_, "Ondalink UPS Server", dependencies));
    // The record holds each name with a closing NUL and one more NUL to end the list: 13 + 18 + 9
    // + 1 = 41 bytes. The length has to be given, as a string built from the bare literal would
    // end at the first NUL.
    const std::string list("lanmanserver\0lanmanworkstation\0Eventlog\0\0", 41);
    EXPECT_EQ(MachineRegistry().Read(ServiceRecordKey(name_), "DependOnService"),
              RegValue::Binary(std::vector<uint8_t>(list.begin(), list.end())));
    // A second install under the same name is refused, even with another display name.
    EXPECT_FALSE(InstallService(ONDALINK_TEST_DAEMON, name_, "twice"));
}

TEST_F(NtServiceTest, InstallStartStopRemoveEndToEnd) {
    ASSERT_TRUE(InstallService(ONDALINK_TEST_DAEMON, name_, "Ondalink test daemon"));
    EXPECT_TRUE(ServiceExists(name_));
    // Installing does not start the service, so it is stopped at first.
    EXPECT_EQ(ServiceState(name_), 1);

    ASSERT_TRUE(StartServiceAndWait(name_));
    EXPECT_TRUE(IsServiceRunning(name_));
    // A lookup by the folded name must reach the same service as the name it was installed under.
    EXPECT_EQ(ServiceState(FoldServiceName(name_)), 4);

    ASSERT_TRUE(StopServiceAndWait(name_));
    EXPECT_EQ(ServiceState(name_), 1);
    // Read after the stop wait has returned, so both lines must be there: the daemon came up, then
    // ended through SIGTERM and not by a harder kill.
    EXPECT_EQ(test::ReadFile(trace_), "ready\nSIGTERM\n");
    EXPECT_FALSE(StopServiceAndWait(name_));  // already stopped

    EXPECT_TRUE(RemoveService(name_));
    EXPECT_FALSE(ServiceExists(name_));
}

TEST_F(NtServiceTest, DaemonThatExitsAtOnceEndsTheStartWaitPromptly) {
    // Has to be set before the start, so that the daemon finds it in its environment.
    test::ScopedEnv mode("ONDALINK_TEST_DAEMON_MODE", "exit");
    ASSERT_TRUE(InstallService(ONDALINK_TEST_DAEMON, name_, "Ondalink test daemon"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(StartServiceAndWait(name_));
    // Three seconds is far below the thirty-second limit, so passing means that the exit was
    // noticed and the wait did not just run out. Real time is measured because no fake clock is
    // involved here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(ServiceState(name_), 1);
}

// The services live in the machine's store; one that cannot be read answers
// as an unreachable manager does, never by raising.
TEST_F(NtServiceTest, UnreadableStoreAnswersZeroAndFalse) {
    // Members are initialised in order, so the old content is in kept before the constructor body
    // overwrites the file. The object is local to the test, so the destructor puts the store back
    // before TearDown needs to read it. An empty kept is taken as "there was no file", and the
    // file is then removed.
    struct CorruptStore {
        std::string path = std::string(std::getenv("ONDALINK_REGISTRY_DIR")) + "/system.reg";
        std::string kept = std::filesystem::exists(path) ? test::ReadFile(path) : std::string();
        CorruptStore() { test::WriteFile(path, "not a registry file\r\n"); }
        ~CorruptStore() {
            if (kept.empty())
                std::filesystem::remove(path);
            else
                test::WriteFile(path, kept);
        }
    } store;
    EXPECT_EQ(ServiceState(name_), 0);
    EXPECT_FALSE(ServiceExists(name_));
    EXPECT_FALSE(IsServiceRunning(name_));
    EXPECT_FALSE(InstallService(ONDALINK_TEST_DAEMON, name_, "Ondalink test daemon"));
    EXPECT_FALSE(StartServiceAndWait(name_));
    EXPECT_FALSE(StopServiceAndWait(name_));
    EXPECT_FALSE(RemoveService(name_));
}

// Linux reports "(none)" when no NIS domain is set, so it counts as empty. The fallback is what
// follows the first dot of the host name: "pc1.example.lan" gives "example.lan", and "pc1" without
// a dot gives nothing.
TEST(WorkstationDomainTest, NisDomainFirstThenTheHostsDnsDomain) {
    EXPECT_EQ(WorkstationDomainFrom("OFFICE", "pc1.example.lan"), "OFFICE");
    EXPECT_EQ(WorkstationDomainFrom("(none)", "pc1.example.lan"), "example.lan");
    EXPECT_EQ(WorkstationDomainFrom("", "pc1.example.lan"), "example.lan");
    EXPECT_EQ(WorkstationDomainFrom("(none)", "pc1"), "");
    EXPECT_EQ(WorkstationDomainFrom("", ""), "");
}

// Names are matched without regard to case, and switching a known privilege off succeeds just as
// switching it on does.
TEST(PrivilegeTest, OnlyKnownPrivilegesCanBeSwitched) {
    EXPECT_TRUE(SetPrivilege("SeShutdownPrivilege", true));
    EXPECT_TRUE(SetPrivilege("seshutdownprivilege", false));
    EXPECT_FALSE(SetPrivilege("SeNoSuchPrivilege", true));
    EXPECT_FALSE(SetPrivilege("", true));
}

// A dry run: nothing reaches the machine.
TEST(ShutdownWindowsTest, RequestsGoThroughTheShutdownLayer) {
    // The three calls add to one log, so the order of its lines is the order of the calls. A true
    // first argument gives the reboot command; the other two calls both power off and differ in
    // their flags alone.
    test::TempDir dir("ntshutdown");
    test::ScopedEnv file("ONDALINK_SHUTDOWN_DRYRUN", dir.File("dryrun.log"));
    EXPECT_TRUE(ShutdownWindows(true, false, true));
    EXPECT_TRUE(ShutdownWindows(false, true, false));
    EXPECT_TRUE(ShutdownWindows(false, false, false));
    EXPECT_EQ(test::ReadFile(dir.File("dryrun.log")),
              "flags=6 command=/usr/bin/systemctl reboot -i\n"
              "flags=8 command=/usr/bin/systemctl poweroff\n"
              "flags=1 command=/usr/bin/systemctl poweroff\n");
}

}  // namespace
}  // namespace ondalink

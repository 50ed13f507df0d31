/*
 * Checks the service manager from its parts up to real processes: the text of a run file, the rule
 * that turns record, run and process into a state, and then create, start, stop and delete. The
 * manager tests keep service records in a memory registry and point the runtime folder at a
 * temporary one through the environment. Tests that need a process start a small test daemon,
 * whose behaviour is chosen by environment variables and whose trace file shows what it went
 * through. Those variables must be set before Start.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/BuiltinServiceManager.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::platform {
namespace {

using std::chrono::steady_clock;

TEST(ServiceRunTest, RunFileRoundTripsAndRejectsAnythingElse) {
    const ServiceRun run{4242, 987654, "0b9e-boot", true, false};
    EXPECT_EQ(FormatServiceRun(run), "4242 987654 0b9e-boot 1 0\n");
    EXPECT_EQ(ParseServiceRun(FormatServiceRun(run)), run);
    // One fault per entry: nothing at all, missing fields, a pid that is no number, zero or
    // negative, a flag other than 0 or 1, trailing text, and a pid too large for any integer type
    // in use. Zero and negative pids matter because kill() takes them as process groups, not as
    // one process.
    for (const char* bad : {"", "4242", "4242 1 boot 1", "x 1 boot 0 0", "0 1 boot 0 0", "-5 1 boot 0 0",
                            "12 1 boot 2 0", "12 1 boot 0 0 extra", "99999999999999999999 1 boot 0 0"}) {
        EXPECT_FALSE(ParseServiceRun(bad).has_value()) << bad;
    }
}

// The arguments are whether a record exists, the run read from the run file, and whether its
// process is alive. They are weighed in that order: without a record the state is unknown even
// with a live process, and a dead process means stopped whatever the flags say.
TEST(BuiltinServiceStateTest, RecordRunAndProcessDecideTheState) {
    const ServiceRun starting{10, 1, "b", false, false};
    const ServiceRun ready{10, 1, "b", true, false};
    // Ready stays set while stopping, so the stopping flag has to win over it; otherwise this run
    // would read as running.
    const ServiceRun stopping{10, 1, "b", true, true};
    EXPECT_EQ(BuiltinServiceState(false, ready, true), kServiceUnknown);
    EXPECT_EQ(BuiltinServiceState(true, std::nullopt, false), kServiceStopped);
    EXPECT_EQ(BuiltinServiceState(true, ready, false), kServiceStopped);
    EXPECT_EQ(BuiltinServiceState(true, stopping, false), kServiceStopped);
    EXPECT_EQ(BuiltinServiceState(true, starting, true), kServiceStartPending);
    EXPECT_EQ(BuiltinServiceState(true, stopping, true), kServiceStopPending);
    EXPECT_EQ(BuiltinServiceState(true, ready, true), kServiceRunning);
}

class BuiltinManagerTest : public testing::Test {
protected:
    // A test that failed half-way must not leave its daemon running.
    void TearDown() override { Manager()->Stop("QorTest"); }

    // Builds a new manager over the same registry at each call. The one TearDown uses is therefore
    // not the one that started the daemon, and has to find it without that object's help.
    std::unique_ptr<ServiceManager> Manager(int64_t startTimeoutMs = 30000) {
        return MakeBuiltinServiceManager(*registry_, Clock::System(), startTimeoutMs);
    }

    test::TempDir runtime_{"services"};
    // Declared after runtime_ and so undone before the folder goes. TearDown runs before either,
    // while the variable still leads to the run file.
    test::ScopedEnv runtimeEnv_{"ONDALINK_RUNTIME_DIR", runtime_.path().string()};
    std::unique_ptr<Registry> registry_ = MakeMemoryRegistry();
    // Name, display name, program and the services it depends on, in that order. It is only a
    // description until a test passes it to Create.
    ServiceConfig daemon_{"QorTest", "Ondalink test daemon", ONDALINK_TEST_DAEMON, {}};
    std::string trace_ = runtime_.File("daemon-trace.txt");
    test::ScopedEnv traceEnv_{"ONDALINK_TEST_DAEMON_TRACE", trace_};
};

TEST_F(BuiltinManagerTest, CreateWritesAServiceRecord) {
    auto manager = Manager();
    ServiceConfig config{"QorVarrow",
                         "Ondalink UPS Server",
                         "/opt/ondalink/bin/Haldane",
                         {"lanmanserver", "lanmanworkstation", "Eventlog"}};
    ASSERT_TRUE(manager->Create(config));
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\QorVarrow";
    EXPECT_EQ(registry_->Read(key, "ImagePath"), RegValue::String("/opt/ondalink/bin/Haldane"));
    EXPECT_EQ(registry_->Read(key, "DisplayName"), RegValue::String("Ondalink UPS Server"));
    EXPECT_EQ(registry_->Read(key, "ObjectName"), RegValue::String("LocalSystem"));
    EXPECT_EQ(registry_->Read(key, "Type"), RegValue::Dword(0x110));
    EXPECT_EQ(registry_->Read(key, "Start"), RegValue::Dword(2));
    EXPECT_EQ(registry_->Read(key, "ErrorControl"), RegValue::Dword(1));
    // The length is given because a plain C string would end at the first NUL. Each name takes its
    // letters plus one NUL, 13 + 18 + 9 = 40, and one more NUL closes the list, which makes 41.
    const std::string list("lanmanserver\0lanmanworkstation\0Eventlog\0\0", 41);
    EXPECT_EQ(registry_->Read(key, "DependOnService"),
              RegValue::Binary(std::vector<uint8_t>(list.begin(), list.end())));

    // Service names ignore case: the lookup in lower case finds the record, and creating the same
    // name in capitals is refused as a duplicate.
    EXPECT_EQ(manager->State("qorvarrow"), kServiceStopped);
    EXPECT_FALSE(manager->Create({"QORVARROW", "again", "/bin/true", {}}));
    EXPECT_TRUE(manager->Create({"QorRsSrv", "", "/opt/ondalink/bin/Carrowby", {}}));
    // With no dependencies the value is left out altogether, not written as an empty list.
    EXPECT_FALSE(registry_->Read(ServiceRecordKey("QorRsSrv"), "DependOnService").has_value());
}

TEST_F(BuiltinManagerTest, OnlyRecordsWithAProgramAreServices) {
    auto manager = Manager();
    // Puts a value deep below Services\EventLog while EventLog itself has no ImagePath, so a key
    // that merely sits under Services must not pass for a service.
    registry_->Write("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\UPS Server", "TypesSupported",
                     RegValue::Dword(7));
    EXPECT_EQ(manager->State("EventLog"), kServiceUnknown);
    EXPECT_EQ(manager->State("NoSuchService"), kServiceUnknown);
    EXPECT_FALSE(manager->Delete("NoSuchService"));
    EXPECT_FALSE(manager->Start("NoSuchService"));
    EXPECT_FALSE(manager->Stop("NoSuchService"));
    // A service name becomes part of a registry key and of a run file's name, so separators and a
    // parent folder step are refused along with the empty name.
    for (const char* bad : {"", "a\\b", "a/b", ".."}) {
        EXPECT_FALSE(manager->Create({bad, "x", "/bin/true", {}})) << bad;
    }
}

// A store that cannot be read at all, as a corrupt or unreadable system.reg is.
class UnreadableRegistry final : public Registry {
public:
    bool KeyExists(std::string_view) const override { throw RegistryError("unreadable"); }
    std::optional<RegValue> Read(std::string_view, std::string_view) const override {
        throw RegistryError("unreadable");
    }
    void Write(std::string_view, std::string_view, const RegValue&) override { throw RegistryError("unreadable"); }
    bool CreateKey(std::string_view) override { throw RegistryError("unreadable"); }
    bool DeleteValue(std::string_view, std::string_view) override { throw RegistryError("unreadable"); }
    void WriteBatch(std::string_view, const std::vector<RegChange>&) override { throw RegistryError("unreadable"); }
    bool DeleteKey(std::string_view) override { throw RegistryError("unreadable"); }
    std::vector<std::string> ValueNames(std::string_view) const override { throw RegistryError("unreadable"); }
    std::vector<std::string> SubKeys(std::string_view) const override { throw RegistryError("unreadable"); }
};

TEST_F(BuiltinManagerTest, UnreadableStoreAnswersUnknownAndFalseWithoutRaising) {
    // Stands in for the fixture's registry in this test only. TearDown still works on registry_,
    // where no service was created.
    UnreadableRegistry registry;
    auto manager = MakeBuiltinServiceManager(registry, Clock::System(), 30000);
    EXPECT_EQ(manager->State("QorTest"), kServiceUnknown);
    EXPECT_FALSE(manager->Create(daemon_));
    EXPECT_FALSE(manager->Start("QorTest"));
    EXPECT_FALSE(manager->Stop("QorTest"));
    EXPECT_FALSE(manager->Delete("QorTest"));
}

TEST_F(BuiltinManagerTest, DaemonRunsUntilSigterm) {
    const std::string outputs = runtime_.File("daemon-outputs.txt");
    test::ScopedEnv outputsEnv("ONDALINK_TEST_DAEMON_OUTPUTS", outputs);
    auto manager = Manager();
    ASSERT_TRUE(manager->Create(daemon_));
    ASSERT_TRUE(manager->Start("qortest"));
    // Read without waiting: a Start that returns true means the daemon has already reported ready.
    EXPECT_EQ(manager->State("QORTEST"), kServiceRunning);
    // A daemon logs through syslog or its own files, never into its starter's terminal.
    EXPECT_EQ(test::ReadFile(outputs), "stdout /dev/null\nstderr /dev/null\n");
    EXPECT_FALSE(manager->Start("QorTest"));  // already running

    ASSERT_TRUE(manager->Stop("QorTest"));
    // Starts as pending and keeps the last state seen. If the wait runs out it is still pending,
    // and if the service lands in some other state that one is kept, so the check below fails in
    // both cases.
    int state = kServiceStopPending;
    test::WaitUntil([&] {
        state = manager->State("QorTest");
        return state != kServiceStopPending;
    });
    EXPECT_EQ(state, kServiceStopped);
    // Shows that the daemon got as far as ready and was ended by SIGTERM, in that order and with
    // nothing else between.
    EXPECT_EQ(test::ReadFile(trace_), "ready\nSIGTERM\n");
    EXPECT_FALSE(manager->Stop("QorTest"));
    EXPECT_TRUE(manager->Delete("QorTest"));
    EXPECT_EQ(manager->State("QorTest"), kServiceUnknown);
}

TEST_F(BuiltinManagerTest, DaemonThatExitsAtOnceFailsTheStartPromptly) {
    test::ScopedEnv mode("ONDALINK_TEST_DAEMON_MODE", "exit");
    auto manager = Manager();
    ASSERT_TRUE(manager->Create(daemon_));
    const auto start = steady_clock::now();
    EXPECT_FALSE(manager->Start("QorTest"));
    // Far below the 30 s start limit in use here, so Start must notice the exit of the process and
    // not sit out the time limit.
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(manager->State("QorTest"), kServiceStopped);
    EXPECT_FALSE(std::filesystem::exists(ServiceRunFile("QorTest", ".pid")));
}

TEST_F(BuiltinManagerTest, DaemonThatNeverReportsReadyIsStoppedAtTheStartTimeLimit) {
    test::ScopedEnv mode("ONDALINK_TEST_DAEMON_MODE", "silent");
    // Short, because this daemon never reports ready and the test has to wait for the whole limit.
    auto manager = Manager(/*startTimeoutMs=*/500);
    ASSERT_TRUE(manager->Create(daemon_));
    EXPECT_FALSE(manager->Start("QorTest"));
    // Start may return false before the signalled daemon is gone, so the stopped state is waited
    // for.
    test::WaitUntil([&] { return manager->State("QorTest") == kServiceStopped; });
    EXPECT_EQ(manager->State("QorTest"), kServiceStopped);
    // No "ready" line comes first: the daemon was alive but silent, and the failed Start itself
    // sent the signal.
    EXPECT_EQ(test::ReadFile(trace_), "SIGTERM\n");
}

TEST_F(BuiltinManagerTest, RunFileOfAnotherProcessIsNeverSignalled) {
    auto manager = Manager();
    ASSERT_TRUE(manager->Create(daemon_));
    // A stale run file whose pid now belongs to this test process.
    std::ofstream(ServiceRunFile("QorTest", ".pid")) << FormatServiceRun({::getpid(), 1, "old-boot", true, false});
    // The pid is alive and the run is marked ready, so the pid alone would give running. The other
    // two fields, 1 and "old-boot", do not fit this process and make the run count as stopped.
    EXPECT_EQ(manager->State("QorTest"), kServiceStopped);
    // A signal sent on the strength of the pid would hit the test program itself. The Stop in
    // TearDown relies on the same refusal.
    EXPECT_FALSE(manager->Stop("QorTest"));  // we are still here to check
}

}  // namespace
}  // namespace ondalink::platform

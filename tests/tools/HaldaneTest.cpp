/*
 * Checks the service wrapper at two levels. The QorVarrowRun tests drive TQorVarrow in this
 * process against a FakeServer, a fake clock and a registry in memory, so waits of many seconds
 * cost no real time and can be asserted exactly. The HaldaneProgram tests run the built programs
 * in a staged tree and judge them by the trace the fake server writes, by exit codes and by the
 * server's window. In both, the order of events counts: an old server is closed before a new one
 * starts, and a failed start leaves none running.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "common/NtUtils.h"
#include "common/RegUtils.h"
#include "platform/BuiltinServiceManager.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"
#include "platform/WindowClass.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/StagedTree.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/haldane/QorVarrow.h"

namespace ondalink::tools {
namespace {

namespace fs = std::filesystem;

// The switch is matched whole and without regard to case: "/DeBuG" counts, while "/DEBUGX" and "
// /DEBUG" with its leading blank do not.
TEST(QorVarrowTest, DebugIsAnyLaterStartParameter) {
    struct Case {
        std::vector<std::string> params;
        bool debug;
    } cases[] = {
        {{}, false},
        {{"QorVarrow"}, false},
        {{"QorVarrow", "/debug"}, true},
        {{"QorVarrow", "x", "/DeBuG"}, true},
        {{"/DEBUG"}, false},  // the first is the service name
        {{"QorVarrow", "/DEBUGX"}, false},
        {{"QorVarrow", " /DEBUG"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(DebugRequested(c.params), c.debug) << ::testing::PrintToString(c.params);
    EXPECT_EQ(UpsServerCommandLine("/opt/o/", false), (std::vector<std::string>{"/opt/o/bin/Varrow", "/SRV"}));
    EXPECT_EQ(UpsServerCommandLine("/opt/o/", true), (std::vector<std::string>{"/opt/o/bin/Varrow", "/SRV", "/DEBUG"}));
}

// A server that shows its window when started (unless told otherwise) and
// records what the service did to it, on the fake clock.
class FakeServer : public UpsServerControl {
public:
    explicit FakeServer(platform::FakeClock& clock) : clock_(clock) {}

    // A missed look returns before the window state is touched, so the window is still there for
    // the look after it. The timed loss is applied lazily, at the first look at or after
    // windowGoneAtMs.
    bool WindowExists() override {
        ++looks;
        if (missedLooks > 0) {
            --missedLooks;
            return false;
        }
        if (windowGoneAtMs && clock_.MonotonicMs() >= *windowGoneAtMs) window = false;
        return window;
    }
    // Leaves running alone, as closing the window and ending the process are separate steps for
    // the service. That is why a StopSpawned after it still records "stop" and not "stop (none)".
    void CloseWindow() override {
        events.push_back(window ? "close" : "close (none)");
        window = false;
    }
    // Results are used up from the front, one per call, and an empty list means success. With
    // {false, true} the first call fails and the second one starts the server.
    bool Spawn(const std::vector<std::string>& argv) override {
        const bool ok = spawnResults.empty() ? true : spawnResults.front();
        if (!spawnResults.empty()) spawnResults.erase(spawnResults.begin());
        events.push_back(ok ? "spawn " + platform::EncodeArgv(argv) : "spawn failed");
        if (ok) {
            running = true;
            window = showsWindow;
        }
        return ok;
    }
    void StopSpawned() override {
        events.push_back(running ? "stop" : "stop (none)");
        running = false;
    }

    bool window = false;
    bool showsWindow = true;
    bool running = false;
    std::optional<int64_t> windowGoneAtMs;
    std::vector<bool> spawnResults;
    std::vector<std::string> events;
    int looks = 0;
    int missedLooks = 0;  // looks that do not see the window although it is there

private:
    platform::FakeClock& clock_;
};

class QorVarrowRun : public ::testing::Test {
protected:
    // The install path must be in the registry before ServiceStart, which builds the server's
    // command line from it.
    void SetUp() override { WriteRegString(kGlobalsKey, "InstallPath", "/opt/ondalink/", *registry_); }
    bool Start(const std::vector<std::string>& params = {"QorVarrow"}) {
        // Measured on the fake clock, so elapsedMs_ is exactly what the service slept during the
        // start.
        const int64_t before = clock_.MonotonicMs();
        const bool started = service_.ServiceStart(params);
        elapsedMs_ = clock_.MonotonicMs() - before;
        return started;
    }

    // The order of these members matters: server_ is built on clock_, and service_ on server_,
    // clock_ and the registry, so they must come before it.
    platform::FakeClock clock_;
    FakeServer server_{clock_};
    std::unique_ptr<platform::Registry> registry_ = platform::MakeMemoryRegistry();
    TQorVarrow service_{server_, clock_, *registry_};
    int64_t elapsedMs_ = 0;
};

TEST_F(QorVarrowRun, StartsTheServerAndWatchesItsWindow) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(server_.events, std::vector<std::string>{R"(spawn "/opt/ondalink/bin/Varrow" "/SRV")"});
    // A start that succeeds at once takes 5 s on the clock, between the spawn and the look that
    // finds the window.
    EXPECT_EQ(elapsedMs_, 5000);
    EXPECT_TRUE(service_.TimerEnabled());
    EXPECT_TRUE(service_.TimerTimer());
    EXPECT_TRUE(service_.TimerEnabled());
}

TEST_F(QorVarrowRun, DebugParameterReachesTheServer) {
    ASSERT_TRUE(Start({"QorVarrow", "/Debug"}));
    EXPECT_EQ(server_.events, std::vector<std::string>{R"(spawn "/opt/ondalink/bin/Varrow" "/SRV" "/DEBUG")"});
}

TEST_F(QorVarrowRun, ATrayServerIsClosedBeforeTheServiceStartsItsOwn) {
    server_.window = true;
    ASSERT_TRUE(Start());
    EXPECT_EQ(server_.events, (std::vector<std::string>{"close", R"(spawn "/opt/ondalink/bin/Varrow" "/SRV")"}));
}

TEST_F(QorVarrowRun, MissingInstallPathStartsNothing) {
    // The new registry has no install path. service_ was built on the registry that goes away
    // here, so the test makes a service of its own.
    registry_ = platform::MakeMemoryRegistry();
    TQorVarrow service(server_, clock_, *registry_);
    EXPECT_FALSE(service.ServiceStart({"QorVarrow"}));
    EXPECT_TRUE(server_.events.empty());
    EXPECT_EQ(clock_.SleptMs(), 0);
}

TEST_F(QorVarrowRun, ASecondAttemptFollowsAFailedSpawn) {
    server_.spawnResults = {false, true};
    ASSERT_TRUE(Start());
    EXPECT_EQ(server_.events, (std::vector<std::string>{"spawn failed", R"(spawn "/opt/ondalink/bin/Varrow" "/SRV")"}));
    // 2 s pass after the failed spawn, then the usual 5 s after the good one, 7000 ms in all.
    EXPECT_EQ(elapsedMs_, 2000 + 5000);
}

TEST_F(QorVarrowRun, TwoFailedSpawnsFailTheStart) {
    server_.spawnResults = {false, false};
    EXPECT_FALSE(Start());
    EXPECT_EQ(server_.events, (std::vector<std::string>{"spawn failed", "spawn failed"}));
    // Two failed spawns at 2 s each, then three looks for a window that cost 1 s each: 4000 + 3000
    // = 7000 ms.
    EXPECT_EQ(elapsedMs_, 2 * 2000 + 3 * 1000);
    EXPECT_FALSE(service_.TimerEnabled());
}

TEST_F(QorVarrowRun, AServerWithoutItsWindowIsStoppedWhenTheStartFails) {
    server_.showsWindow = false;
    EXPECT_FALSE(Start());
    // There is no "close" here, since no window was ever seen. The process can be ended through
    // StopSpawned alone.
    EXPECT_EQ(server_.events, (std::vector<std::string>{R"(spawn "/opt/ondalink/bin/Varrow" "/SRV")", "stop"}));
    EXPECT_FALSE(server_.running);
    EXPECT_EQ(elapsedMs_, 5000 + 3 * 1000);
    EXPECT_EQ(server_.looks, 1 + 3);  // one for a tray server, three for the own window
}

TEST_F(QorVarrowRun, AServerThatWentAwayEndsTheServiceWithinFourSeconds) {
    ASSERT_TRUE(Start());
    server_.events.clear();
    // The server's window goes just after a tick; the next tick (1 s later)
    // looks three times, a second apart.
    server_.windowGoneAtMs = clock_.MonotonicMs();
    const int64_t gone = clock_.MonotonicMs();
    clock_.AdvanceMs(TQorVarrow::kTimerIntervalMs);
    EXPECT_FALSE(service_.TimerTimer());
    // One timer interval of 1000 ms, then three looks in vain at 1000 ms each, make 4000 ms.
    EXPECT_EQ(clock_.MonotonicMs() - gone, 4000);
    EXPECT_FALSE(service_.TimerEnabled());
    EXPECT_EQ(server_.events, (std::vector<std::string>{"close (none)", "stop"}));
}

TEST_F(QorVarrowRun, AWindowBackWithinThreeLooksKeepsTheServiceRunning) {
    ASSERT_TRUE(Start());
    server_.events.clear();
    // Two looks fail and the third sees the window. A failed look costs 1 s and a good one
    // nothing, hence the 2000 ms below.
    server_.missedLooks = 2;
    const int64_t before = clock_.MonotonicMs();
    EXPECT_TRUE(service_.TimerTimer());
    EXPECT_EQ(clock_.MonotonicMs() - before, 2000);
    EXPECT_TRUE(service_.TimerEnabled());
    EXPECT_TRUE(server_.events.empty());
}

TEST_F(QorVarrowRun, StopClosesTheWindowAndEndsTheServer) {
    ASSERT_TRUE(Start());
    server_.events.clear();
    service_.ServiceStop();
    EXPECT_FALSE(service_.TimerEnabled());
    // The window is closed first, so the server can end by itself, and the process is stopped
    // after that.
    EXPECT_EQ(server_.events, (std::vector<std::string>{"close", "stop"}));
}

// ---- The real service program against a fake server staged as bin/Varrow ----

// The datagram socket a service manager gives a daemon for its readiness.
class NotifyListener {
public:
    // Binds in the constructor, so the socket exists before a daemon is given its path and an
    // early message is not lost. The path must fit sun_path with one byte to spare: the zeroed
    // struct supplies the closing zero.
    explicit NotifyListener(std::string path) : path_(std::move(path)) {
        fd_.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
        EXPECT_EQ(::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path_;
    }
    const std::string& Path() const { return path_; }
    // True once "READY=1" arrived within timeoutMs.
    bool WaitReady(int timeoutMs) {
        pollfd pfd{fd_.Get(), POLLIN, 0};
        // Zero is the timeout and a negative value an error; both count as not ready.
        if (::poll(&pfd, 1, timeoutMs) <= 0) return false;
        char buffer[256];
        // One recv takes one whole datagram, so no reassembly is needed. The comparison is exact:
        // a message with further lines beside READY=1 would not count.
        const ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
        return n > 0 && std::string(buffer, static_cast<size_t>(n)) == "READY=1";
    }

private:
    std::string path_;
    platform::UniqueFd fd_;
};

class HaldaneProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake takes the place of the server, so the real service program starts it by the
        // path it would use anyway.
        test::PlaceProgram(tree_.Root(), "bin/Varrow", ONDALINK_FAKE_VARROW_PATH);
        ASSERT_TRUE(fs::exists(tree_.Path("bin/Haldane")));
    }
    std::vector<std::string> Env(const std::string& mode = "window",
                                 std::vector<std::pair<std::string, std::string>> more = {}) const {
        // Added after the caller's pairs, so these two win if more names them as well:
        // EnvironmentWith lets the last value of a name stand.
        more.emplace_back("ONDALINK_FAKE_VARROW_TRACE", trace_);
        more.emplace_back("ONDALINK_FAKE_VARROW_MODE", mode);
        return test::EnvironmentWith(test::ToolEnvironment(tree_.Path("data/dryrun.log"), tree_.Environment()), more);
    }
    std::vector<std::string> Trace() const { return test::DryRunLines(trace_); }
    // The trace without the pids of the start lines.
    std::vector<std::string> Events() const {
        std::vector<std::string> events;
        for (std::string line : Trace()) {
            // Position 6 is the first digit of the pid, so the blank found from there ends it.
            // "start 123 X" has that blank at 9 and becomes "start X".
            if (line.rfind("start ", 0) == 0) line = "start " + line.substr(line.find(' ', 6) + 1);
            events.push_back(line);
        }
        return events;
    }
    bool WindowExists() const { return platform::WindowClassExists(tree_.RuntimeDir().string(), "TFrmStart9x"); }
    // The trace line of a start as Events gives it. args brings its own leading blank and quotes,
    // as in " \"/SRV\"", because the trace quotes each argument.
    std::string Start(const std::string& args) const { return "start \"" + tree_.Path("bin/Varrow") + "\"" + args; }

    test::StagedTree tree_;
    // Initialised from tree_, so it must stay declared after it.
    std::string trace_ = tree_.Path("data/varrow-trace.txt");
};

// Registered by the register program and run by the (built-in) service
// manager: ready once the server's window is there; the service stop closes it.
TEST_F(HaldaneProgram, RunsTheServerAsAServiceUntilStopped) {
    // Writes the service record that the manager needs below; without it there is no service to
    // start.
    const auto marrish = test::RunProgram({tree_.Path("Marrish"), "/S"}, Env());
    ASSERT_EQ(marrish.exitCode, 0) << marrish.err;

    // The manager works inside this process and not in a child that could be handed Env(), so the
    // same settings are put into this process's environment until the test ends.
    std::vector<std::unique_ptr<test::ScopedEnv>> scoped;
    for (const std::string& entry : Env()) {
        // Splits at the first "=", so a value that contains one stays whole.
        const size_t eq = entry.find('=');
        scoped.push_back(std::make_unique<test::ScopedEnv>(entry.substr(0, eq), entry.substr(eq + 1)));
    }
    auto& clock = platform::Clock::System();
    auto manager = platform::MakeBuiltinServiceManager(tree_.Registry(), clock);
    // Started in lower case and queried as "QorVarrow" below: the manager must match service names
    // without regard to case.
    ASSERT_TRUE(StartServiceAndWait(*manager, clock, "qorvarrow"));
    EXPECT_EQ(manager->State("QorVarrow"), platform::kServiceRunning);
    EXPECT_TRUE(WindowExists());
    EXPECT_EQ(Events(), std::vector<std::string>{Start(" \"/SRV\"")});

    ASSERT_TRUE(StopServiceAndWait(*manager, clock, "QorVarrow"));
    EXPECT_FALSE(WindowExists());
    // No "sigterm" line: the server ended because its window was closed, not because it was
    // signalled.
    EXPECT_EQ(Events(), (std::vector<std::string>{Start(" \"/SRV\""), "close", "exit"}));
}

// The mended fault: a start that fails because the server never shows its
// window does not leave that hidden server running.
TEST_F(HaldaneProgram, AFailedStartStopsTheServerItStarted) {
    // The failing start takes 8 s by the fake clock's count (5 s and three looks), so the limit is
    // set well above that.
    const auto haldane = test::RunProgram({tree_.Path("bin/Haldane")}, Env("hidden"), 30000);
    ASSERT_EQ(haldane.exitCode, 1) << haldane.err;
    // A hidden server has no window to close, so the signal is what ends it; "exit" shows that it
    // really went.
    EXPECT_EQ(Events(), (std::vector<std::string>{Start(" \"/SRV\""), "sigterm", "exit"}));
}

TEST_F(HaldaneProgram, WithoutInstallPathTheServiceDoesNotStart) {
    test::TempDir emptyRegistry("registry");
    const auto haldane = test::RunProgram({tree_.Path("bin/Haldane")},
                                          Env("window", {{"ONDALINK_REGISTRY_DIR", emptyRegistry.path().string()}}));
    EXPECT_EQ(haldane.exitCode, 1);
    EXPECT_EQ(haldane.err, "Ondalink: Invalid setup.\n Pls. uninstall and then install this software again.\n");
    EXPECT_TRUE(Trace().empty());
}

// A server running in tray mode gives way to the service's own; when the
// service's server is then ended from its window, the service notices within
// about four seconds and ends.
TEST_F(HaldaneProgram, ReplacesATrayServerAndEndsWhenTheServerIsClosed) {
    test::ChildProgram tray({tree_.Path("bin/Varrow")}, Env());
    // The service looks for a tray server as it starts. If it were launched before this window is
    // up, it could miss the server and never close it.
    ASSERT_TRUE(test::WaitUntil([&] { return WindowExists(); }, 10000));

    NotifyListener notify(tree_.Path("data/notify.sock"));
    test::ChildProgram haldane({tree_.Path("bin/Haldane"), "/debug"},
                               Env("window", {{"NOTIFY_SOCKET", notify.Path()}}));
    ASSERT_TRUE(notify.WaitReady(20000)) << haldane.Stderr();
    EXPECT_EQ(tray.Wait(5000), 0);
    // Both servers append to one trace, so this order proves that the tray server was gone before
    // the second one started.
    EXPECT_EQ(Events(), (std::vector<std::string>{Start(""), "close", "exit", Start(" \"/SRV\" \"/DEBUG\"")}));

    ASSERT_TRUE(
        platform::SendWindowCommand(tree_.RuntimeDir().string(), "TFrmStart9x", platform::WindowCommand::Close));
    // A service that ends because its server went away reports failure, unlike one that is
    // stopped. The limit leaves room above the four seconds it needs to notice.
    EXPECT_EQ(haldane.Wait(10000), 1);
}

}  // namespace
}  // namespace ondalink::tools

// The service programs with the real servers behind them: bin/Haldane runs
// the real bin/Varrow "/SRV" against ups-sim on a pty, and the services that
// Marrish installs start and stop the real Haldane and Carrowby through the
// built-in service manager.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/NtUtils.h"
#include "platform/BuiltinServiceManager.h"
#include "platform/Clock.h"
#include "platform/UniqueFd.h"
#include "platform/WindowClass.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/rs/RsTestSupport.h"
#include "tests/support/ScopedEnv.h"

namespace ondalink::test {
namespace {

namespace fs = std::filesystem;

// The processes (zombies aside) that run the executable at path.
std::vector<pid_t> ProcessesOf(const std::string& path) {
    std::vector<pid_t> pids;
    std::error_code ec;
    // With the error code, a /proc that cannot be opened gives an empty range instead of an
    // exception, so the result is an empty list.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Process entries are named by digits alone. Skipping the rest also leaves out the self
        // link, which would otherwise list this process a second time.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
        // A zombie has no readable exe link, nor has a process that ended since the listing, so a
        // link error means skip. The path must match in full, not just the program's name.
        if (!linkError && exe == path) pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

// The argv of a process, one element per entry.
std::vector<std::string> ArgvOf(pid_t pid) {
    const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> argv;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\0', at);
        argv.push_back(text.substr(at, end - at));
        // Each entry ends in a NUL. For "a\0/SRV\0" the ends are 1 and 6, so at goes 0, 2, 7 and
        // stops at the size: two entries, and no empty one after the last NUL.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return argv;
}

pid_t ParentOf(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are counted from the last one.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) return -1;
    // In "42 (Varrow) S 17 1" the ')' is at 10 and the parent's pid starts at 14; stol stops at
    // the blank after 17.
    return static_cast<pid_t>(std::stol(stat.substr(close + 4)));  // ") S <ppid>"
}

// True once the process behind the pidfd has ended (within timeoutMs).
bool Ended(const platform::UniqueFd& pidfd, int timeoutMs) {
    pollfd pfd{pidfd.Get(), POLLIN, 0};
    // A pidfd turns readable when its process ends, even before the parent reaps it. A time-out of
    // 0 asks only about this moment.
    return ::poll(&pfd, 1, timeoutMs) > 0;
}

// Looks at the server from outside: by process list, by pidfd, by window class and by log. The
// paths lie in the test's own tree, so servers of other installations do not count.
class ServicesE2ETest : public VarrowFixture {
protected:
    bool WindowExists() const { return platform::WindowClassExists(tree.RuntimeDir().string(), "TFrmStart9x"); }
    std::vector<pid_t> Servers() const { return ProcessesOf(tree.Path("bin/Varrow")); }
    // A pidfd of the one server that runs, or an empty one.
    platform::UniqueFd OpenServer() const {
        const std::vector<pid_t> servers = Servers();
        // None and several are both refused, so a test that asserts the descriptor also asserts
        // that exactly one server runs.
        if (servers.size() != 1) return {};
        // Unlike a pid, the descriptor keeps naming this very process after it ended, even if the
        // number is used again.
        return platform::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, servers.front(), 0)));
    }
    bool RsLogged(const std::string& text) const {
        for (const std::string& line : LogTextsOf(tree.Path("data/rs_log.txt"))) {
            if (line == text) return true;
        }
        return false;
    }
};

TEST_F(ServicesE2ETest, HaldaneRunsTheServerAndStopsItOnSigterm) {
    StartSim();
    ChildProgram haldane({tree.Path("bin/Haldane")}, Environment());
    ASSERT_TRUE(WaitLog("  UPS identified: Vela 650\r\n")) << Log() << haldane.Stderr();

    const std::vector<pid_t> servers = Servers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(ParentOf(servers.front()), haldane.Pid());
    EXPECT_EQ(ArgvOf(servers.front()), (std::vector<std::string>{tree.Path("bin/Varrow"), "/SRV"}));
    // Opened while the server still runs; after the stop there would be no process left to find.
    platform::UniqueFd server = OpenServer();
    ASSERT_TRUE(server);
    EXPECT_TRUE(WindowExists());
    // The service is watching the server, which keeps polling.
    ASSERT_TRUE(WaitUntil([&] { return sim->ReceivedBytes().find("Q1\rQ1\rQ1\r") != std::string::npos; }, 8000));
    EXPECT_TRUE(haldane.Running());

    haldane.Signal(SIGTERM);
    EXPECT_EQ(haldane.Wait(40000), 0) << haldane.Stderr();
    // The service waits for the server's end before it ends itself.
    EXPECT_TRUE(Ended(server, 0));
    EXPECT_TRUE(LogHas("  UPS Server stopped\r\n")) << Log();
    // A server started again by the service would have logged a second session.
    EXPECT_EQ(LogCount("New session"), 1u);
    EXPECT_FALSE(WindowExists());
    EXPECT_TRUE(Servers().empty());
}

TEST_F(ServicesE2ETest, MarrishInstallsServicesThatRunTheRealServers) {
    StartSim();
    rs::TRsSetupData rsSettings = DefaultRsSettings(tree.InstallPath(), {"localhost"});
    // A free port keeps the real Carrowby clear of whatever else listens on this machine.
    rsSettings.ListenPort = FreePort();
    WriteRsSettings(tree.Registry(), rsSettings);

    const std::vector<std::string> env = Environment();
    ChildProgram install({tree.Path("Marrish"), "/S", "/R"}, env);
    ASSERT_EQ(install.Wait(30000), 0);
    EXPECT_NE(install.Stdout().find("\nWait while installing \"UPS Server\" service... Done.\n"
                                    "\nWait while installing \"RS System\" service... Done.\n"),
              std::string::npos)
        << install.Stdout();

    // The manager starts the daemons with this process's environment.
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    for (const std::string& e : env) {
        const size_t eq = e.find('=');
        // Split at the first '=', so "A=b=c" gives "A" and "b=c". The vector keeps the settings in
        // force until the test ends.
        scoped.push_back(std::make_unique<ScopedEnv>(e.substr(0, eq), e.substr(eq + 1)));
    }
    platform::Clock& clock = platform::Clock::System();
    // Built on the registry the Marrish child has just written, which is how the manager knows the
    // two services.
    auto manager = platform::MakeBuiltinServiceManager(tree.Registry(), clock);
    ASSERT_TRUE(StartServiceAndWait(*manager, clock, "QorRsSrv"));
    EXPECT_TRUE(RsLogged("RS System started."));
    // Ready only once the server's window is there.
    ASSERT_TRUE(StartServiceAndWait(*manager, clock, "QorVarrow"));
    EXPECT_TRUE(WindowExists());
    ASSERT_TRUE(WaitLog("  UPS identified: Vela 650\r\n")) << Log();
    platform::UniqueFd server = OpenServer();
    ASSERT_TRUE(server);
    ASSERT_EQ(ProcessesOf(tree.Path("bin/Carrowby")).size(), 1u);

    // A separate process stops and removes the services that this process's manager started, so
    // the two must agree through shared state, not memory.
    ChildProgram remove({tree.Path("Marrish"), "/U", "/S", "/R"}, env);
    ASSERT_EQ(remove.Wait(90000), 0);
    EXPECT_NE(remove.Stdout().find("\nWait while stopping \"UPS Server\" service... Done.\n"
                                   "\nWait while removing \"UPS Server\" service... Done.\n"
                                   "\nWait while stopping \"RS System\" service... Done.\n"
                                   "\nWait while removing \"RS System\" service... Done.\n"),
              std::string::npos)
        << remove.Stdout();
    // No time is allowed here: the server must be gone by the time Marrish has returned.
    EXPECT_TRUE(Ended(server, 0));
    EXPECT_TRUE(LogHas("  UPS Server stopped\r\n")) << Log();
    EXPECT_FALSE(WindowExists());
    EXPECT_TRUE(RsLogged("RS System stopped."));
    EXPECT_EQ(manager->State("QorVarrow"), platform::kServiceUnknown);
    EXPECT_EQ(manager->State("QorRsSrv"), platform::kServiceUnknown);
    // Haldane is checked too, since a service program could outlive the server it ran.
    for (const char* program : {"bin/Varrow", "bin/Haldane", "bin/Carrowby"}) {
        EXPECT_TRUE(ProcessesOf(tree.Path(program)).empty()) << program;
    }
}

}  // namespace
}  // namespace ondalink::test

// The event actions of bin/Varrow end to end: a mains failure on the
// simulator runs the list of event 6, and each action is checked where it
// lands: the fake console session's record, the server log, a test
// remote-shutdown server, the event-log file, a marker of a local script and
// the argv of a stand-in mail program.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"
#include "common/protocol/AliveProtocol.h"
#include "platform/Socket.h"
#include "platform/TcpLineReader.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/sim/TestRsListener.h"

namespace ondalink::test {
namespace {

namespace fs = std::filesystem;

// The arguments of one line of platform::EncodeArgv.
std::vector<std::string> DecodeArgv(const std::string& line) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '"') {
            ++i;
            continue;
        }
        std::string arg;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\' || i + 1 >= line.size()) {
                arg += line[i];
                continue;
            }
            const char e = line[++i];
            if (e == 'r')
                arg += '\r';
            else if (e == 'n')
                arg += '\n';
            else if (e == 't')
                arg += '\t';
            else if (e == 'x' && i + 2 < line.size()) {
                arg += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else
                arg += e;
        }
        ++i;
        args.push_back(std::move(arg));
    }
    return args;
}

std::vector<std::vector<std::string>> ArgvLines(const std::string& file) {
    std::vector<std::vector<std::string>> runs;
    ReadTextLines(file, 1 << 20, [&](std::string&& line) {
        runs.push_back(DecodeArgv(line));
        return true;
    });
    return runs;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::string UpperHostName() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string name(host);
    name = name.substr(0, name.find('.'));
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name;
}

const std::string kPassword = "pa$$^w\"o rd";

class VarrowActionsTest : public VarrowFixture {
protected:
    VarrowActionsTest() {
        // The mail program is outside the suite: a stand-in records its argv.
        fs::remove(tree.Path("bin/quarvel"));
        fs::copy_file(ONDALINK_TEST_ARGV_RECORDER, tree.Path("bin/quarvel"));
        SetText("SrvLocation", "Lab $1 ^");
        SetText("EmailServer", "smtp.example.org");
        Set("EmailPort", 2525);
        Set("EmailUseAuth", 1);
        SetText("EmailLogin", "mailer");
        SetText("EmailPassword", ScrambleText(kPassword));
        SetText("EmailSender", "ups@example.org");
        Set("RsTimeoutConnection", 1);
        WriteFile(tree.Path("script/actions/warn users.sh"),
                  "#!/bin/sh\necho \"$0\" >> '" + tree.Path("data/warn-ran") + "'\n");
    }

    void StartWith(bool consoleUser) {
        const std::vector<std::pair<std::string, std::string>> overrides = {
            {"ONDALINK_CONSOLE_SESSION", "fake"},
            {"ONDALINK_CONSOLE_SESSION_USER", consoleUser ? "present" : "absent"},
            {"ONDALINK_CONSOLE_SESSION_LOG", ConsoleLog()},
            {"ONDALINK_EVENTLOG_FILE", EventLogFile()},
            {"ONDALINK_ARGV_LOG", ArgvLog()},
            {"ONDALINK_SHUTDOWN_DRYRUN", DryRunFile()},
        };
        std::vector<std::string> env;
        for (std::string& entry : Environment()) {
            bool replaced = false;
            for (const auto& [name, value] : overrides) replaced = replaced || StartsWith(entry, name + "=");
            if (!replaced) env.push_back(std::move(entry));
        }
        for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
        varrow = std::make_unique<ChildProgram>(std::vector<std::string>{tree.Path("bin/Varrow"), "/SRV"}, env);
    }

    // The local shutdown script as the script maker writes it: the shutdown
    // program, which in a dry run only records what it would ask for.
    // before: commands the script runs first.
    void UseShutdownProgram(const std::string& before = "") {
        fs::remove(tree.Path("script/system/lcldown.sh"));
        WriteFile(tree.Path("script/system/lcldown.sh"),
                  "#!/bin/sh\n" + before + "'" + tree.Path("bin/Quillon") + "' /F\n");
    }
    // A shutdown on the first second on battery: event 10 runs its list.
    void ShutDownOnMainsFailure(const std::string& event10) {
        Set("UpsSmartAutonomy", 1);
        Set("SrvDownTime", 100000);
        SetText("Event10", event10);
    }
    std::string DryRunFile() const { return tree.Path("data/shutdown-dryrun"); }
    // Waits for the dry-run record of the shutdown; the moment it was seen.
    std::optional<std::chrono::steady_clock::time_point> WaitDryRun(int timeoutMs) const {
        if (!WaitUntil([&] { return !ReadFile(DryRunFile()).empty(); }, timeoutMs, 5)) return std::nullopt;
        return std::chrono::steady_clock::now();
    }
    size_t Polls() const {
        const std::string bytes = sim->ReceivedBytes();
        size_t n = 0;
        for (size_t at = bytes.find("Q1\r"); at != std::string::npos; at = bytes.find("Q1\r", at + 1)) ++n;
        return n;
    }

    std::string ConsoleLog() const { return tree.Path("data/console-launches"); }
    std::string EventLogFile() const { return tree.Path("data/eventlog"); }
    std::string ArgvLog() const { return tree.Path("data/quarvel-argv"); }
    std::string PopupPrefix() const { return "Mains failure at Lab $1 ^.\rThe UPS Vela 650 runs on battery: "; }
    std::string PopupSuffix() const { return " minutes left before " + UpperHostName() + " shuts down."; }
    void ExpectPopupText(const std::string& text, const std::string& what) const {
        EXPECT_TRUE(StartsWith(text, PopupPrefix())) << what << ": " << text;
        EXPECT_GT(text.size(), PopupSuffix().size());
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), PopupSuffix().size())), PopupSuffix()) << what;
    }
};

TEST_F(VarrowActionsTest, MainsFailureRunsEveryActionOfItsList) {
    TestRsListener listener(TestRsListener::Greeting::Ok);
    TestRsListener silent(TestRsListener::Greeting::Silent);
    const std::string rs = "127.0.0.1," + listener.PortText();
    SetText("Event6", "6|$POPUP|$LOG|$R_SHUT," + rs + "|$R_MSG," + rs + "|$R_SHUT,127.0.0.1," + silent.PortText() +
                          "|$L_SHELL," + tree.Path("script/actions/warn users.sh") +
                          "|$EMAIL,ops@example.org|$MSLOG,1|$R_SHELL_2," + rs);
    StartSim();
    StartWith(true);
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log() << varrow->Stderr();
    sim->Ok("mains off");
    ASSERT_TRUE(WaitLog("  Mains failure: the UPS runs on battery\r\n", 10000)) << Log();

    // Remote commands: each one after an "ok" greeting; the silent server
    // costs the time-out and the list goes on.
    // Each command has a connection of its own, served in its own thread:
    // the listener may record them in any order.
    std::vector<std::string> lines = listener.LinesAfter(3);
    ASSERT_EQ(lines.size(), 3u);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines[0], "<|3|0|>");
    ASSERT_TRUE(StartsWith(lines[1], "<|3|1|")) << lines[1];
    const std::string message = lines[1].substr(6, lines[1].size() - 8);
    EXPECT_EQ(message.substr(19, 4), "\r\n\r\n");  // after the "dd/MM/yyyy hh:mm:ss" stamp
    ExpectPopupText(message.substr(23), "remote message");
    EXPECT_EQ(lines[2], "<|3|3|>");
    ASSERT_TRUE(WaitLog("RS - Connection timed out (error code: 110)\r\n", 5000)) << Log();
    // The log line follows the send: the listener may see the command first.
    EXPECT_TRUE(WaitUntil([&] { return LogCount("  RS - Command sent to 127.0.0.1\r\n") == 3u; }, 5000)) << Log();

    // The popup and the mail go to the console user's session, as argv.
    ASSERT_TRUE(WaitUntil([&] { return ArgvLines(ConsoleLog()).size() >= 2; }, 5000)) << ReadFile(ConsoleLog());
    const auto launches = ArgvLines(ConsoleLog());
    ASSERT_EQ(launches.size(), 2u);
    ASSERT_EQ(launches[0].size(), 3u);
    EXPECT_EQ(launches[0][0], tree.Path("bin/Tolliver"));
    ASSERT_TRUE(StartsWith(launches[0][1], "/M:"));
    ExpectPopupText(launches[0][1].substr(3), "popup");
    EXPECT_EQ(launches[0][2], "/I:48");
    const std::vector<std::string> mailHead = {
        tree.Path("bin/quarvel"), "-a:smtp.example.org", "-p:2525",    "-l:mailer", "-w:" + kPassword,
        "-s:ups@example.org",     "-r:ops@example.org",  "-o:Ondalink"};
    ASSERT_EQ(launches[1].size(), mailHead.size() + 2);
    EXPECT_EQ(std::vector<std::string>(launches[1].begin(), launches[1].begin() + 8), mailHead);
    ASSERT_TRUE(StartsWith(launches[1][8], "-b:"));
    EXPECT_EQ(launches[1][8].substr(22, 3), " - ");
    ExpectPopupText(launches[1][8].substr(25), "mail body");
    EXPECT_EQ(launches[1][9], "-z");

    // The script ran in the server's own context, through /bin/sh.
    const std::string script = tree.Path("script/actions/warn users.sh");
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(tree.Path("data/warn-ran")) == script + "\n"; }, 5000))
        << ReadFile(tree.Path("data/warn-ran"));
    EXPECT_EQ(ReadFile(EventLogFile()), "UPS Server\twarning\t0x0002006A\tMains failure: the UPS runs on battery\n");
    // The mail password never reaches the log.
    EXPECT_EQ(Log().find("pa$$"), std::string::npos);
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0);
}

TEST_F(VarrowActionsTest, SilentRemoteServersDoNotHoldUpTheWatchOfTheUps) {
    // Each remote command waits its 6 s for a greeting that never comes.
    TestRsListener silent(TestRsListener::Greeting::Silent);
    const std::string rs = "127.0.0.1," + silent.PortText();
    Set("RsTimeoutConnection", 6);
    SetText("Event6", "6|$LOG|$R_SHUT," + rs + "|$R_MSG," + rs + "|$R_SHELL_1," + rs);
    StartSim();
    StartWith(true);
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log() << varrow->Stderr();
    sim->Ok("mains off");
    ASSERT_TRUE(WaitLog("  Mains failure: the UPS runs on battery\r\n", 10000)) << Log();
    sim->Ok("mains on");
    ASSERT_TRUE(WaitLog("  Mains restored\r\n", 30000)) << Log();
    // The return of the mains was seen while the remote commands still waited.
    const std::string timedOut = "  RS - Connection timed out (error code: 110)\r\n";
    const std::string log = Log();
    EXPECT_LT(log.find("  Mains restored\r\n"), log.find(timedOut)) << log;
    // The commands went on in order, each logged as before.
    EXPECT_TRUE(WaitUntil([&] { return LogCount(timedOut) == 3u; }, 40000)) << Log();
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0);
}

TEST_F(VarrowActionsTest, ARemoteComputerHearsOfTheShutdownBeforeThisOneGoesDown) {
    // The remote computer greets 3 s late; its command still comes first.
    TestRsListener late(TestRsListener::Greeting::Ok, 3000);
    Set("RsTimeoutConnection", 10);
    ShutDownOnMainsFailure("10|$LOG|$R_SHUT,127.0.0.1," + late.PortText() + "|$SHUTDOWN");
    // The listener notes a line once its thread has read it, which a loaded
    // machine may delay a little: the script pauses a second before the
    // shutdown program, so that the comparison below is about the order of
    // the two, not about the scheduler. Without the wait for the remote
    // computer the record would still come two seconds before the command.
    UseShutdownProgram("sleep 1\n");
    StartSim();
    StartWith(true);
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log() << varrow->Stderr();
    sim->Ok("mains off");
    ASSERT_TRUE(WaitLog("  Shutdown of the computer\r\n", 10000)) << Log();
    const auto event = std::chrono::steady_clock::now();
    const std::optional<std::chrono::steady_clock::time_point> shutdownSeen = WaitDryRun(20000);
    ASSERT_TRUE(shutdownSeen) << Log();
    // The local shutdown waited for the late greeting (3 s) and the pause.
    EXPECT_GE(*shutdownSeen - event, std::chrono::seconds(3)) << Log();
    EXPECT_TRUE(StartsWith(ReadFile(DryRunFile()), "flags=5 command=")) << ReadFile(DryRunFile());
    EXPECT_EQ(late.LinesAfter(1, 0), std::vector<std::string>{"<|3|0|>"}) << Log();
    const auto received = late.LineTimes();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_LT(received[0], *shutdownSeen);
    EXPECT_TRUE(WaitLog("  RS - Command sent to 127.0.0.1\r\n", 5000)) << Log();
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0);
}

TEST_F(VarrowActionsTest, ASilentComputerDelaysTheLocalShutdownByItsTimeOutsWhileTheUpsIsWatched) {
    TestRsListener silent(TestRsListener::Greeting::Silent);
    Set("RsTimeoutConnection", 4);
    ShutDownOnMainsFailure("10|$LOG|$R_SHUT,127.0.0.1," + silent.PortText() + "|$SHUTDOWN");
    UseShutdownProgram();
    StartSim();
    StartWith(true);
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log() << varrow->Stderr();
    sim->Ok("mains off");
    ASSERT_TRUE(WaitLog("  Shutdown of the computer\r\n", 10000)) << Log();
    const auto event = std::chrono::steady_clock::now();
    const size_t pollsAtEvent = Polls();
    const std::optional<std::chrono::steady_clock::time_point> shutdownSeen = WaitDryRun(30000);
    ASSERT_TRUE(shutdownSeen) << Log();
    const size_t pollsAtShutdown = Polls();
    // It waited for the greeting's time-out (4 s), and not much longer.
    EXPECT_GE(*shutdownSeen - event, std::chrono::seconds(3)) << Log();
    EXPECT_LT(*shutdownSeen - event, std::chrono::seconds(20)) << Log();
    EXPECT_TRUE(LogHas("  RS - " + platform::SocketErrorText(ETIMEDOUT) + "\r\n")) << Log();
    // The UPS was polled every second meanwhile.
    EXPECT_GE(pollsAtShutdown - pollsAtEvent, 2u) << Log();
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0);
}

TEST_F(VarrowActionsTest, WithoutAConsoleUserProgramsRunInTheServersOwnSession) {
    SetText("Event6", "6|$EMAIL,ops@example.org|$L_SHELL," + tree.Path("bin/quarvel") + " 'two words' ;$HOME");
    StartSim();
    StartWith(false);
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log() << varrow->Stderr();
    sim->Ok("mains off");
    ASSERT_TRUE(WaitUntil([&] { return ArgvLines(ArgvLog()).size() >= 2; }, 10000)) << ReadFile(ArgvLog()) << Log();
    auto runs = ArgvLines(ArgvLog());
    // Both start at once: the order of their records is the scheduler's.
    if (runs[0].size() == 2) std::swap(runs[0], runs[1]);
    ASSERT_EQ(runs[0].size(), 9u);
    EXPECT_EQ(runs[0][3], "-w:" + kPassword);
    ExpectPopupText(runs[0][7].substr(25), "mail body");
    EXPECT_EQ(runs[1], (std::vector<std::string>{"two words", ";$HOME"}));
    EXPECT_TRUE(ReadFile(ConsoleLog()).empty());
}

TEST_F(VarrowActionsTest, AliveServiceAnswersTheIdentityAndRefusesOtherLines) {
    uint16_t port;
    {
        int error = 0;
        platform::TcpListener probe = platform::TcpListener::Listen("0.0.0.0", 0, error);
        ASSERT_TRUE(probe.Valid()) << error;
        port = probe.Port();
    }
    Set("RsAliveEnabled", 1);
    Set("RsAlivePort", port);
    StartSim();
    StartWith(true);
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log() << varrow->Stderr();
    for (const auto& [request, reply] : {std::pair{protocol::AliveRequest(), protocol::AliveReply()},
                                         std::pair{ScrambleText("<|6|>"), ScrambleText("<|502|>")}}) {
        int error = 0;
        platform::TcpSocket socket = platform::TcpSocket::Connect("127.0.0.1", port, 2000, error);
        ASSERT_TRUE(socket.Valid()) << error;
        ASSERT_TRUE(platform::SendLine(socket, request, 1000));
        platform::TcpLineReader reader(socket);
        std::string line;
        ASSERT_EQ(reader.ReadLine(line, 5000), platform::LineStatus::Line);
        EXPECT_EQ(line, reply);
        EXPECT_EQ(reader.ReadLine(line, 5000), platform::LineStatus::Closed);
    }
    // A peer that never speaks holds nothing: the server stops at once.
    int error = 0;
    platform::TcpSocket idle = platform::TcpSocket::Connect("127.0.0.1", port, 2000, error);
    ASSERT_TRUE(idle.Valid());
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0);
}

}  // namespace
}  // namespace ondalink::test

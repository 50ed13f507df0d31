// The remote-shutdown programs in a staged installation tree: Stobart sends
// every kind of command to a running Carrowby, which runs small test scripts
// (they only write marker files) and shows messages through the fake
// console session, which records the message box program's argv.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"
#include "platform/BuiltinServiceManager.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/TcpLineReader.h"
#include "platform/WindowClass.h"
#include "rs/core/RsSettings.h"
#include "tests/rs/RsTestSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/StagedTree.h"

namespace ondalink::rs {
namespace {

namespace fs = std::filesystem;

// The interpreter line and the execute bits let a script be started directly by its path, which
// the names without .sh would need.
void WriteScript(const std::string& path, const std::string& body) {
    test::WriteFile(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms(0755));
}

// Gives each test its own installation tree, settings and recording files. Programs read the
// settings from the tree's registry, so a test changes settings_ first and then starts the server;
// StartCarrowby saves them itself, while tests that start a server another way call
// SaveRsSettings. Results are read back from files: ran.txt for scripts, rs_log.txt for the log,
// and the console log for launches in the user's session.
class RsProgramsTest : public ::testing::Test {
protected:
    RsProgramsTest() {
        // The scripts append with a shell redirection, which creates a missing file but not a
        // missing directory.
        fs::create_directories(tree_.Path("markers"));
        // Each script appends its name to ran.txt; "shut" would be what a
        // split of "shut down.sh" at its blank runs.
        WriteScript(tree_.Path("scripts/shut down.sh"), "echo shutdown >> '" + Marker("ran.txt") + "'");
        WriteScript(tree_.Path("scripts/shut"), "echo split >> '" + Marker("ran.txt") + "'");
        WriteScript(tree_.Path("scripts/custom one.sh"), "echo custom1 >> '" + Marker("ran.txt") + "'");
        // This name has no script extension, so it is launched in the console session. The fake
        // session records the launch, and "custom2" is never expected in ran.txt.
        WriteScript(tree_.Path("scripts/custom2"), "echo custom2 >> '" + Marker("ran.txt") + "'");
        WriteScript(tree_.Path("scripts/custom3.sh"), "echo custom3 >> '" + Marker("ran.txt") + "'");
        settings_ = test::DefaultRsSettings(tree_.InstallPath(), {"localhost"});
        settings_.ScriptShutdown = tree_.Path("scripts/shut down.sh");
        settings_.ScriptCustom_1 = tree_.Path("scripts/custom one.sh");
        settings_.ScriptCustom_2 = tree_.Path("scripts/custom2");
        settings_.ScriptCustom_3 = tree_.Path("scripts/custom3.sh");
        settings_.MsLogEnabled = true;
    }

    std::string Marker(const std::string& name) const { return tree_.Path("markers/" + name); }

    // The tree's environment, with the fake console session recording into
    // consoleLog_, the event log in eventLog_ and Qt drawing off screen.
    std::vector<std::string> Environment() const {
        return test::EnvironmentWith(tree_.Environment(), {
                                                              {"ONDALINK_CONSOLE_SESSION", "fake"},
                                                              {"ONDALINK_CONSOLE_SESSION_USER", "present"},
                                                              {"ONDALINK_CONSOLE_SESSION_LOG", consoleLog_},
                                                              {"ONDALINK_EVENTLOG_FILE", eventLog_},
                                                              {"QT_QPA_PLATFORM", "offscreen"},
                                                          });
    }

    // Starts Carrowby on a free port and waits until it logged its start.
    std::unique_ptr<test::ChildProgram> StartCarrowby() {
        // A port that was free when asked for can be taken by another process before Carrowby
        // binds it, so each attempt picks a new port and saves it before starting the program.
        for (int attempt = 0; attempt < 5; ++attempt) {
            settings_.ListenPort = test::FreePort();
            SaveRsSettings(settings_, tree_.Registry());
            auto carrowby = std::make_unique<test::ChildProgram>(std::vector<std::string>{tree_.Path("bin/Carrowby")},
                                                                 Environment());
            // The wait also ends when the program exits, so a failed start moves on to the next
            // attempt at once. The second Running() check then tells a live server from one that
            // has ended.
            if (test::WaitUntil([&] { return Logged("RS System started.") || !carrowby->Running(); }) &&
                carrowby->Running()) {
                return carrowby;
            }
        }
        ADD_FAILURE() << "Carrowby did not start";
        // Callers have to assert on the pointer before using it.
        return nullptr;
    }

    // Runs the sender to its end against the port currently in settings_, so the server must have
    // been started first. The caller's switches follow the address and port.
    test::ProgramResult Stobart(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {tree_.Path("bin/Stobart"), "-a:localhost",
                                         "-p:" + std::to_string(settings_.ListenPort)};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::RunProgram(argv, Environment());
    }

    // Counts entries whose whole text equals the given one, in the current log only. Entries that
    // were moved to rs_log.txt.old are not seen here.
    int LoggedCount(const std::string& text) const {
        int count = 0;
        for (const std::string& t : test::LogTextsOf(tree_.Path("data/rs_log.txt"))) {
            count += t == text ? 1 : 0;
        }
        return count;
    }
    bool Logged(const std::string& text) const { return LoggedCount(text) > 0; }
    // Returns the whole file, so comparing it checks the order and number of script runs as well
    // as which scripts ran.
    std::string Ran() const { return test::ReadFile(Marker("ran.txt")); }
    std::string Launches() const { return test::ReadFile(consoleLog_); }

    // Must stay ahead of the two paths below: members are initialised in declaration order, and
    // both initialisers call tree_.Path().
    test::StagedTree tree_;
    std::string consoleLog_ = tree_.Path("console-launches.txt");
    std::string eventLog_ = tree_.Path("eventlog.txt");
    TRsSetupData settings_;
};

TEST_F(RsProgramsTest, EveryCommandFromStobartRunsInCarrowby) {
    auto carrowby = StartCarrowby();
    ASSERT_TRUE(carrowby);

    // ran.txt grows from case to case, so each expected value repeats the earlier names: after -s,
    // -c:1 and -c:3 it holds three lines.
    struct Case {
        std::vector<std::string> args;
        std::string ran;  // ran.txt afterwards
        const char* log;
    } cases[] = {
        {{"-s"}, "shutdown\n", "SHUTDOWN command received from localhost."},
        {{"-c:1"}, "shutdown\ncustom1\n", "CUSTOM 1 command received from localhost."},
        {{"-c:3"}, "shutdown\ncustom1\ncustom3\n", "CUSTOM 3 command received from localhost."},
    };
    for (const Case& c : cases) {
        test::ProgramResult sent = Stobart(c.args);
        EXPECT_EQ(sent.exitCode, 0);
        // The exit code alone proves little, because Stobart also ends with 0 when the connection
        // is refused. The printed line is what shows that the command went out.
        EXPECT_NE(sent.Output().find("- Command sent properly."), std::string::npos) << sent.Output();
        // Stobart is done once the line is sent, while the script runs afterwards in Carrowby, so
        // both the script's output and the log line are polled for.
        EXPECT_TRUE(test::WaitUntil([&] { return Ran() == c.ran; })) << Ran();
        EXPECT_TRUE(test::WaitUntil([&] { return Logged(c.log); })) << c.log;
    }

    // A program that is no script runs in the console user's session.
    Stobart({"-c:2"});
    EXPECT_TRUE(test::WaitUntil([&] {
        // The search uses the encoded argv, so it matches only if the path was launched as a
        // single argument.
        return Launches().find(platform::EncodeArgv({settings_.ScriptCustom_2})) != std::string::npos;
    })) << Launches();

    // The message reaches the message box program as one argument, and
    // nothing in it runs.
    const std::string text =
        "Mains \"failed\"; $(touch " + Marker("pwned") + ") `touch " + Marker("pwned2") + "` & echo 'x'\nsecond line";
    EXPECT_EQ(Stobart({"-m:" + text}).exitCode, 0);
    // The whole text follows /M: within one argv element, line break included, so a split anywhere
    // in it would make this search fail.
    const std::string box = platform::EncodeArgv({tree_.Path("bin/Tolliver"), "/M:" + text, "/I:48"});
    EXPECT_TRUE(test::WaitUntil([&] { return Launches().find(box) != std::string::npos; })) << Launches();
    EXPECT_TRUE(test::WaitUntil([&] { return Logged("MESSAGE command received from localhost."); }));

    // Stopping first means that the checks below see the final log and that no further command can
    // arrive.
    EXPECT_EQ(carrowby->Stop(SIGTERM), 0) << carrowby->Output();
    EXPECT_TRUE(Logged("RS System stopped."));
    EXPECT_EQ(Ran(), "shutdown\ncustom1\ncustom3\n") << "the split name 'shut' never ran";
    EXPECT_FALSE(fs::exists(Marker("pwned")));
    EXPECT_FALSE(fs::exists(Marker("pwned2")));
    const std::string events = test::ReadFile(eventLog_);
    // The event's source, kind, number and text are matched as one tab-separated run, so they must
    // all belong to the same entry.
    EXPECT_NE(events.find("RS System\twarning\t0x00020066\tSHUTDOWN command received from localhost."),
              std::string::npos)
        << events;
}

TEST_F(RsProgramsTest, RefusalFloodKeepsTheRecordOfCommandsAndAnyIntegerCodeRuns) {
    // Small enough for a flood to matter: the refusal text below has 56 characters, so 300
    // separate entries would come to 16,800 characters of text alone. It has to be set before
    // StartCarrowby saves the settings.
    settings_.LogMaxSize = 2000;
    auto carrowby = StartCarrowby();
    ASSERT_TRUE(carrowby);
    EXPECT_EQ(Stobart({"-s"}).exitCode, 0);
    // The shutdown must have run and been logged before the flood begins, otherwise its entry
    // would not be the older one that is at risk.
    ASSERT_TRUE(test::WaitUntil([&] { return Ran() == "shutdown\n"; }));
    const std::string shutdownLine = "SHUTDOWN command received from localhost.";
    ASSERT_TRUE(test::WaitUntil([&] { return Logged(shutdownLine); }));

    // An address that is not allowed connects in a loop: one line for it,
    // and the shutdown above stays on record.
    for (int i = 0; i < 300; ++i) {
        platform::TcpSocket s = test::ConnectFrom("127.0.0.2", settings_.ListenPort);
        ASSERT_TRUE(s.Valid()) << i;
        // The greeting arrives scrambled. A time-out gives an empty string, which fails the
        // comparison as a wrong greeting would.
        ASSERT_EQ(UnscrambleText(test::ReadLineWithin(s, 5000).value_or("")), "<|KO|>") << i;
        // Waiting for the server to close makes the refusals strictly one after another, so
        // connections do not pile up.
        ASSERT_TRUE(test::WaitForPeerClose(s, 5000)) << i;
    }
    const std::string refused = "Command refused: 127.0.0.2 is not an allowed UPS Server.";
    ASSERT_TRUE(test::WaitUntil([&] { return Logged(refused); }));
    // With the low size limit, entries may have moved to the old file, so both files are counted
    // together. That way an entry is found wherever it ended up.
    std::vector<std::string> texts = test::LogTextsOf(tree_.Path("data/rs_log.txt.old"));
    for (const std::string& t : test::LogTextsOf(tree_.Path("data/rs_log.txt"))) texts.push_back(t);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), shutdownLine), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), refused), 1);

    // From an allowed address the first item only has to be an integer:
    // <|9|2|> runs the first custom script; a first item that is no integer
    // runs nothing.
    for (const char* line : {"<|9|2|>", "<|x|2|>"}) {
        // The 9 stands where Stobart sends 3, and the 2 behind it is the command number that -c:1
        // sends. The second line keeps the 2, so only its first item can be the reason that
        // nothing runs.
        platform::TcpSocket s = test::ConnectFrom("127.0.0.1", settings_.ListenPort);
        ASSERT_EQ(UnscrambleText(test::ReadLineWithin(s, 5000).value_or("")), "<|ok|>");
        platform::SendLine(s, ScrambleText(line), 1000);
        // The first connection is over before the second opens, so the two lines are not handled
        // side by side.
        EXPECT_TRUE(test::WaitForPeerClose(s, 5000)) << line;
    }
    EXPECT_TRUE(test::WaitUntil([&] { return Ran() == "shutdown\ncustom1\n"; })) << Ran();
    EXPECT_TRUE(test::WaitUntil([&] { return Logged("CUSTOM 1 command received from localhost."); }));
    const std::string unknown = "Unknown command received from localhost: nothing done.";
    // Exactly one: <|x|2|> is reported as unknown, while <|9|2|> must not be.
    EXPECT_TRUE(test::WaitUntil([&] { return LoggedCount(unknown) == 1; }));
    EXPECT_EQ(carrowby->Stop(SIGTERM), 0) << carrowby->Output();
    // Compared again after the server has stopped, to catch a script that the rejected line might
    // have started late.
    EXPECT_EQ(Ran(), "shutdown\ncustom1\n");
}

TEST_F(RsProgramsTest, CarrowbyRunsUnderTheServiceManagerAlone) {
    settings_.ListenPort = test::FreePort();
    // There is no retry with another port here, and the daemon reads its settings at start, so
    // they have to be saved before the manager starts it.
    SaveRsSettings(settings_, tree_.Registry());
    // The manager starts the daemon with this process's environment.
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    for (const std::string& e : Environment()) {
        // Splits at the first '=' only, because a value may contain more of them: "A=b=c" gives
        // the name "A" and the value "b=c". The objects stay in the vector so that the variables
        // hold for the whole test.
        const size_t eq = e.find('=');
        env.push_back(std::make_unique<test::ScopedEnv>(e.substr(0, eq), e.substr(eq + 1)));
    }
    auto manager = platform::MakeBuiltinServiceManager(tree_.Registry(), platform::Clock::System());
    ASSERT_TRUE(manager->Create({"QorRsSrv", "RS System", tree_.Path("bin/Carrowby"), {}}));
    ASSERT_TRUE(manager->Start("QorRsSrv")) << "ready only once it listens";
    // Registered as "QorRsSrv" and looked up in lower case: service names are matched without
    // regard to case.
    EXPECT_EQ(manager->State("qorrssrv"), platform::kServiceRunning);
    // No polling is needed, since Start has only returned true once the server was ready.
    EXPECT_TRUE(Logged("RS System started."));

    EXPECT_NE(Stobart({"-s"}).Output().find("- Command sent properly."), std::string::npos);
    EXPECT_TRUE(test::WaitUntil([&] { return Ran() == "shutdown\n"; }));

    // RunProgram returns when the second instance has ended, so this also shows that it gives up
    // by itself instead of serving beside the first.
    test::ProgramResult second = test::RunProgram({tree_.Path("bin/Carrowby")}, Environment());
    EXPECT_NE(second.exitCode, 0);
    EXPECT_NE(second.Output().find("RS System already running !"), std::string::npos) << second.Output();

    ASSERT_TRUE(manager->Stop("QorRsSrv"));
    // The state is polled, so the test does not depend on Stop having waited for the process to
    // end. The log is read only after the service counts as stopped.
    EXPECT_TRUE(test::WaitUntil([&] { return manager->State("QorRsSrv") == platform::kServiceStopped; }));
    EXPECT_TRUE(Logged("RS System stopped."));
    manager->Delete("QorRsSrv");
}

TEST_F(RsProgramsTest, CarrowbyChecksItsUpsServersAndRunsAliveExecute) {
    test::FakeAliveServer ups(test::FakeAliveServer::Mode::Alive);  // on 127.0.0.1 only
    WriteScript(tree_.Path("scripts/alive failed.sh"), "echo alive >> '" + Marker("alive.txt") + "'");
    settings_.AddressList = {"localhost", "127.0.0.2"};
    settings_.AliveCheck.AliveEnabled = true;
    settings_.AliveCheck.AliveFrequency = 1;
    // One try is enough to declare a server dead, which gives the "(attempts: 1)" in the log text
    // below.
    settings_.AliveCheck.AliveRetries = 1;
    settings_.AliveCheck.AliveTimeOut = 1;
    settings_.AliveCheck.AliveDelay = 0;
    // The fake server has to exist by now, because its port goes into the settings that
    // StartCarrowby saves.
    settings_.AliveCheck.AlivePort = ups.Port();
    settings_.AliveCheck.AliveExecute = tree_.Path("scripts/alive failed.sh");
    auto carrowby = StartCarrowby();
    ASSERT_TRUE(carrowby);
    EXPECT_TRUE(test::WaitUntil([&] { return test::ReadFile(Marker("alive.txt")) == "alive\n"; }))
        << carrowby->Output();
    // Read without waiting: the test relies on the entry being written before the script's output
    // appears.
    EXPECT_TRUE(Logged("UPS Server 127.0.0.2 is not alive (attempts: 1)."));
    EXPECT_FALSE(Logged("UPS Server localhost is not alive (attempts: 1)."));
    // Shows that localhost was really asked, so the missing failure entry for it means an answer
    // and not a check that never took place.
    EXPECT_GE(ups.Requests(), 1);
    EXPECT_EQ(carrowby->Stop(SIGTERM), 0);
}

TEST_F(RsProgramsTest, StobartAlwaysEndsWithExitCodeZero) {
    struct Case {
        std::vector<std::string> argv;
        const char* shows;
    } cases[] = {
        {{"-?"}, "Usage:"},
        {{"-a:127.0.0.1", "-p:" + std::to_string(test::FreePort()), "-s"}, "- ERROR: Connection refused (code: 111)"},
        {{"-cr"}, "RS Sender - made for Ondalink"},
    };
    for (const Case& c : cases) {
        // Started directly instead of through Stobart(), which would put its own address and port
        // in front of the switches under test.
        std::vector<std::string> argv = {tree_.Path("bin/Stobart")};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        test::ProgramResult r = test::RunProgram(argv, Environment());
        EXPECT_EQ(r.exitCode, 0);
        // With the exit code the same in each case, the output is the only sign of which path was
        // taken. Nothing listens on the free port, and 111 is Linux's number for a refused
        // connection.
        EXPECT_NE(r.Output().find(c.shows), std::string::npos) << r.Output();
    }
}

TEST_F(RsProgramsTest, FennwickRefusesToRunWithoutDebug) {
    if (!fs::exists(tree_.Path("bin/Fennwick"))) GTEST_SKIP() << "built without Qt";
    // The message box program records what it was asked to show.
    fs::remove(tree_.Path("bin/drennel"));
    // Puts each argument in its own brackets, so the recorded text shows where one argument ends
    // and the next begins.
    WriteScript(tree_.Path("bin/drennel"),
                "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + Marker("drennel.txt") + "'");
    settings_.ListenPort = test::FreePort();
    SaveRsSettings(settings_, tree_.Registry());

    test::ProgramResult r = test::RunProgram({tree_.Path("bin/Fennwick")}, Environment());
    EXPECT_EQ(r.exitCode, 1) << r.Output();
    // Polled, because the message box program may still be writing when Fennwick has already
    // exited. The expected text is two arguments, with the line break inside the first.
    EXPECT_TRUE(test::WaitUntil([&] {
        return test::ReadFile(Marker("drennel.txt")) ==
               "[/M:This version of Windows is not supported.\r\nProgram will be stopped immediately.][/I:16]";
    })) << test::ReadFile(Marker("drennel.txt"));
    EXPECT_FALSE(fs::exists(tree_.Path("data/rs_log.txt"))) << "nothing started";
}

TEST_F(RsProgramsTest, FennwickWithDebugServesUntilItsWindowIsClosed) {
    if (!fs::exists(tree_.Path("bin/Fennwick"))) GTEST_SKIP() << "built without Qt";
    settings_.ListenPort = test::FreePort();
    SaveRsSettings(settings_, tree_.Registry());
    test::ChildProgram fennwick({tree_.Path("bin/Fennwick"), "/DEBUG"}, Environment());
    // Ends early if the program dies, so the assertion below can show its output instead of
    // waiting for the full time-out.
    ASSERT_TRUE(test::WaitUntil([&] { return Logged("RS System started.") || !fennwick.Running(); }));
    ASSERT_TRUE(fennwick.Running()) << fennwick.Output();

    EXPECT_NE(Stobart({"-c:1"}).Output().find("- Command sent properly."), std::string::npos);
    EXPECT_TRUE(test::WaitUntil([&] { return Ran() == "custom1\n"; }));

    // One remote-shutdown server per machine, whichever start-up it is.
    test::ProgramResult carrowby = test::RunProgram({tree_.Path("bin/Carrowby")}, Environment());
    EXPECT_NE(carrowby.exitCode, 0);
    EXPECT_NE(carrowby.Output().find("RS System already running !"), std::string::npos) << carrowby.Output();

    // The configuration program's way to stop it: the window class, no question.
    std::string error;
    // The window is looked up by its class name in the tree's runtime directory, so a Fennwick
    // running from another tree is not touched.
    EXPECT_EQ(
        platform::CloseWindowByClass(tree_.RuntimeDir().string(), "TFrmFennwick", platform::Clock::System(), &error),
        platform::CloseResult::Closed)
        << error;
    // A clean exit is expected within the limit, and the stop entry is read only after the process
    // has ended.
    EXPECT_EQ(fennwick.Wait(10000), 0) << fennwick.Output();
    EXPECT_TRUE(Logged("RS System stopped."));

    // And SIGTERM, as for every server.
    test::ChildProgram again({tree_.Path("bin/Fennwick"), "/debug"}, Environment());
    // The log still holds the first run's entry, so Logged() would be true at once. A count of 2
    // proves that the second run started, here with the switch in lower case.
    ASSERT_TRUE(test::WaitUntil([&] { return LoggedCount("RS System started.") == 2 || !again.Running(); }));
    EXPECT_EQ(again.Stop(SIGTERM), 0) << again.Output();
    EXPECT_EQ(LoggedCount("RS System stopped."), 2);
}

#ifdef ONDALINK_XVFB_RUN
// On a real X server (no system tray there: the icon waits for one).
TEST_F(RsProgramsTest, FennwickRunsOnAnXDisplayUntilItsWindowIsClosed) {
    if (!fs::exists(tree_.Path("bin/Fennwick"))) GTEST_SKIP() << "built without Qt";
    settings_.ListenPort = test::FreePort();
    SaveRsSettings(settings_, tree_.Registry());
    // The program runs as the child of the X server wrapper: -n proposes a display number and -a
    // lets it take another one if that is in use.
    test::ChildProgram fennwick(
        {ONDALINK_XVFB_RUN, "-a", "-n", "191", "-s", "-screen 0 800x600x24", tree_.Path("bin/Fennwick"), "/DEBUG"},
        test::EnvironmentWith(Environment(), {}, {"QT_QPA_PLATFORM"}));
    // An X server starts first: on a busy machine that takes a while.
    ASSERT_TRUE(test::WaitUntil([&] { return Logged("RS System started.") || !fennwick.Running(); }, 30000));
    ASSERT_TRUE(fennwick.Running()) << fennwick.Output();
    EXPECT_NE(Stobart({"-c:1"}).Output().find("- Command sent properly."), std::string::npos);
    EXPECT_TRUE(test::WaitUntil([&] { return Ran() == "custom1\n"; }));
    std::string error;
    EXPECT_EQ(
        platform::CloseWindowByClass(tree_.RuntimeDir().string(), "TFrmFennwick", platform::Clock::System(), &error),
        platform::CloseResult::Closed)
        << error;
    // The wrapper ends with the exit status of the program it ran, so 0 here is Fennwick's own
    // result.
    EXPECT_EQ(fennwick.Wait(10000), 0) << fennwick.Output();
    EXPECT_TRUE(Logged("RS System stopped."));
}
#endif

}  // namespace
}  // namespace ondalink::rs

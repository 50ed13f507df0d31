/*
 * Runs a real RS server on loopback sockets, with a temporary install folder, a clock moved by
 * hand and an object that records scripts, messages and errors in place of the real actions. A
 * test first edits settings_ and config_, then calls Start, which stores the settings in the
 * registry, builds the server from config_ and starts it. Commands go in through Send or a raw
 * socket, and results are read back from the recorded actions, the log file and the event log
 * file. Since the server works on its own threads, tests wait for an action or a log line before
 * they compare results.
 */
#include "rs/core/RsServer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "common/DeCrypt.h"
#include "common/RegUtils.h"
#include "common/protocol/RsProtocol.h"
#include "platform/Clock.h"
#include "platform/TcpLineReader.h"
#include "tests/rs/RsTestSupport.h"
#include "tests/support/ScopedEnv.h"

namespace ondalink::rs {
namespace {

using test::LogTextsOf;

class RsServerTest : public ::testing::Test {
protected:
    // settings_ is built from folder_.InstallPath(), which works because folder_ is declared
    // before settings_. The scripts get distinct paths, so a mixed-up command shows in the
    // recorded path. Event logging is switched on here because many tests read the event file.
    RsServerTest() : settings_(test::DefaultRsSettings(folder_.InstallPath(), {"localhost"})) {
        settings_.ScriptShutdown = "/opt/rs/shut down.sh";
        settings_.ScriptCustom_1 = "/opt/rs/custom1";
        settings_.ScriptCustom_2 = "/opt/rs/custom2.sh";
        settings_.ScriptCustom_3 = "/opt/rs/custom3";
        settings_.MsLogEnabled = true;
    }

    // Starts the core on a free port; false when the start failed.
    bool Start() {
        // The server gets its settings through the registry, so a test has to change settings_
        // before it calls Start.
        test::WriteRsSettings(folder_.Registry(), settings_);
        config_.registry = &folder_.Registry();
        config_.clock = &clock_;
        config_.actions = &actions_;
        // Port 0 lets the system pick a free port, so tests need no fixed number; ListeningPort
        // tells which one it became.
        config_.listenPortOverride = 0;
        config_.listenAddress = "127.0.0.1";
        // A second Start in the same test builds the new server first and then destroys the old
        // one, so the old one should be stopped before that.
        server_ = std::make_unique<RsServer>(config_);
        return server_->StartRsServer();
    }

    // Connects from source, reads the greeting and, when it is "ok", sends
    // the clear line scrambled; waits until the server closed the connection.
    std::string Send(const std::string& clearLine, const std::string& source = "127.0.0.1") {
        platform::TcpSocket s = test::ConnectFrom(source, server_->ListeningPort());
        EXPECT_TRUE(s.Valid());
        // A missing greeting becomes an empty string, so a silent server shows up as a failed
        // comparison in the caller and not as an access to an empty optional.
        std::string greeting = test::ReadLineWithin(s, 5000).value_or("");
        if (protocol::IsRsGreetingOk(greeting)) {
            platform::SendLine(s, ScrambleText(clearLine), 1000);
        }
        // The close ends the exchange, but callers still wait for the action or log line they
        // need, as the close alone is not taken as proof that either is done.
        EXPECT_TRUE(test::WaitForPeerClose(s, 5000)) << "the server closes after one command";
        return UnscrambleText(greeting);
    }

    std::vector<std::string> LogTexts() const { return folder_.LogTexts(); }
    // Gives an empty string while the log has no lines, so it can be polled inside WaitUntil
    // before the first line is written or after the file was removed.
    std::string LastLog() const {
        auto texts = LogTexts();
        return texts.empty() ? "" : texts.back();
    }
    std::string EventLog() const { return test::ReadFile(eventFile_); }

    // The order of these fields matters: they are built from top to bottom and destroyed from
    // bottom to top. settings_ needs folder_, and eventEnv_ needs eventFile_, which in turn needs
    // events_.
    test::RsInstallFolder folder_;
    test::TempDir events_{"rs-events"};
    std::string eventFile_ = events_.File("eventlog.txt");
    // Points the event log at the test's own file; it has to be set before a server starts and
    // stay in place while one runs.
    test::ScopedEnv eventEnv_{"ONDALINK_EVENTLOG_FILE", eventFile_};
    test::RecordingActions actions_;
    platform::FakeClock clock_;
    TRsSetupData settings_;
    RsServerConfig config_;
    // Declared last so that it is destroyed first, while the registry, the clock and the actions
    // that config_ points to still exist.
    std::unique_ptr<RsServer> server_;
};

TEST_F(RsServerTest, StartAndStopAreLogged) {
    ASSERT_TRUE(Start());
    EXPECT_NE(server_->ListeningPort(), 0);
    server_->StopRsServer();
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"RS System started.", "RS System stopped."}));
    const std::string events = EventLog();
    EXPECT_NE(events.find("RS System\tinformation\t0x00020064\tRS System started."), std::string::npos) << events;
    EXPECT_NE(events.find("RS System\tinformation\t0x00020065\tRS System stopped."), std::string::npos) << events;
}

TEST_F(RsServerTest, EachCommandRunsItsScriptAndIsLoggedWithTheConfiguredName) {
    ASSERT_TRUE(Start());
    struct Case {
        const char* line;
        std::string script;
        const char* log;
        const char* event;
    } cases[] = {
        {"<|3|0|>", settings_.ScriptShutdown, "SHUTDOWN command received from localhost.", "warning\t0x00020066"},
        {"<|3|2|>", settings_.ScriptCustom_1, "CUSTOM 1 command received from localhost.", "information\t0x00020068"},
        {"<|3|3|>", settings_.ScriptCustom_2, "CUSTOM 2 command received from localhost.", "information\t0x00020069"},
        {"<|3|4|>", settings_.ScriptCustom_3, "CUSTOM 3 command received from localhost.", "information\t0x0002006A"},
        // The first item is only checked to be an integer.
        {"<|9|2|>", settings_.ScriptCustom_1, "CUSTOM 1 command received from localhost.", "information\t0x00020068"},
        {"<|999|0|>", settings_.ScriptShutdown, "SHUTDOWN command received from localhost.", "warning\t0x00020066"},
    };
    size_t done = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(Send(c.line), "<|ok|>");
        // The recorded actions add up over the cases, so the wait is for the running total: 1
        // after the first case, 6 after the last.
        ASSERT_TRUE(actions_.WaitForActions(++done)) << c.line;
        EXPECT_EQ(actions_.Scripts().back(), c.script) << c.line;
        EXPECT_TRUE(test::WaitUntil([&] { return LastLog() == c.log; })) << c.line << ": " << LastLog();
        EXPECT_NE(EventLog().find(std::string(c.event) + "\t" + c.log), std::string::npos) << c.line;
    }
    EXPECT_TRUE(actions_.Messages().empty());
}

TEST_F(RsServerTest, MessageTextReachesTheBoxUnchanged) {
    ASSERT_TRUE(Start());
    // Quotes, a command substitution, backticks, a semicolon and an ampersand would be altered or
    // run if the text ever passed through a shell. The line break inside the text must also get
    // through a protocol that sends one line per command.
    const std::string text = "Power \"fails\" $(touch /tmp/x); `id` & echo 'a'\r\nsecond line";
    Send("<|3|1|" + text + "|>");
    ASSERT_TRUE(actions_.WaitForActions(1));
    EXPECT_EQ(actions_.Messages(), (std::vector<std::string>{text}));
    EXPECT_TRUE(actions_.Scripts().empty());
    EXPECT_TRUE(test::WaitUntil([&] { return LastLog() == "MESSAGE command received from localhost."; }));
}

// The lines cover an empty and an absent message text, an unknown command number, missing frame
// marks and a first item that is not an integer. "<|9|7|>" fails by its second item alone, as 9 is
// accepted in first place, while "<|x|2|>" fails by its first item although 2 is a known command.
TEST_F(RsServerTest, UnknownOrMalformedCommandsRunNothing) {
    settings_.ScriptCustom_1.clear();
    ASSERT_TRUE(Start());
    for (const char* line : {"<|3|1||>", "<|3|1|>", "<|3|7|>", "3|0", "<|x|0|>", "<>", "<|9|7|>", "<|x|2|>"}) {
        Send(line);
        EXPECT_TRUE(test::WaitUntil([&] {
            return LastLog() == "Unknown command received from localhost: nothing done.";
        })) << line;
        // Every round expects the same text, so the log is removed to keep the line of the
        // previous round from satisfying the next wait.
        std::filesystem::remove(folder_.Path("data/rs_log.txt"));
    }
    Send("<|3|2|>");  // an empty script starts nothing but is logged
    EXPECT_TRUE(test::WaitUntil([&] { return LastLog() == "CUSTOM 1 command received from localhost."; }));
    EXPECT_TRUE(actions_.Scripts().empty());
    EXPECT_TRUE(actions_.Messages().empty());
    EXPECT_NE(EventLog().find("error\t0x0002006D\tUnknown command received from localhost"), std::string::npos);
}

// A peer outside AddressList gets "<|KO|>" instead of "<|ok|>", and its connection is closed
// without a command being run.
TEST_F(RsServerTest, PeerNotOnTheListIsRefusedAndLogged) {
    settings_.AddressList = {"127.0.0.2"};
    ASSERT_TRUE(Start());
    platform::TcpSocket s = test::ConnectFrom("127.0.0.1", server_->ListeningPort());
    ASSERT_TRUE(s.Valid());
    EXPECT_EQ(UnscrambleText(test::ReadLineWithin(s, 5000).value_or("")), "<|KO|>");
    // The command is sent in spite of the refusal. If the server ran it, the list of scripts
    // compared further down would hold two entries instead of one.
    platform::SendLine(s, ScrambleText("<|3|0|>"), 1000);
    EXPECT_TRUE(test::WaitForPeerClose(s, 5000));
    EXPECT_TRUE(
        test::WaitUntil([&] { return LastLog() == "Command refused: 127.0.0.1 is not an allowed UPS Server."; }));
    EXPECT_NE(EventLog().find("warning\t0x0002006B\tCommand refused: 127.0.0.1"), std::string::npos);

    // The allowed peer is served as usual.
    EXPECT_EQ(Send("<|3|0|>", "127.0.0.2"), "<|ok|>");
    ASSERT_TRUE(actions_.WaitForActions(1));
    EXPECT_EQ(actions_.Scripts(), (std::vector<std::string>{settings_.ScriptShutdown}));
    EXPECT_TRUE(test::WaitUntil([&] { return LastLog() == "SHUTDOWN command received from 127.0.0.2."; }));
}

// Refusals are counted for each source address: the first is logged at once, and later ones within
// a minute are held back and summed up in the next line for that address.
TEST_F(RsServerTest, RefusedPeerIsLoggedOnceAMinuteWithACount) {
    settings_.AddressList = {"127.0.0.2"};
    ASSERT_TRUE(Start());
    // A failed ASSERT inside the lambda leaves only the lambda, not the test. Waiting for each
    // close makes the refusals run one after another, so their number and order are fixed.
    const auto refuse = [&](const char* source, int times) {
        for (int i = 0; i < times; ++i) {
            platform::TcpSocket s = test::ConnectFrom(source, server_->ListeningPort());
            ASSERT_EQ(UnscrambleText(test::ReadLineWithin(s, 5000).value_or("")), "<|KO|>");
            ASSERT_TRUE(test::WaitForPeerClose(s, 5000));
        }
    };
    const std::string once = "Command refused: 127.0.0.1 is not an allowed UPS Server.";
    refuse("127.0.0.1", 50);
    refuse("127.0.0.3", 1);
    // Each refusal is logged before its connection closes.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"RS System started.", once,
                                                    "Command refused: 127.0.0.3 is not an allowed UPS Server."}));

    clock_.AdvanceMs(60000);
    // After the minute, the first of these two is logged with the 49 held back plus itself, which
    // gives 50. The second is held back again, until the stop.
    refuse("127.0.0.1", 2);
    const std::string counted =
        "Command refused: 127.0.0.1 is not an allowed UPS Server (50 connections refused since the last such line).";
    EXPECT_EQ(LogTexts().back(), counted);
    // What is held back at the stop is logged before it.
    server_->StopRsServer();
    const std::vector<std::string> texts = LogTexts();
    // The six lines are the start, one line for each of the two addresses, the counted line, the
    // one refusal held back until the stop, and the stop itself. A single held-back refusal is
    // written without a count, so texts[4] equals the plain line.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[4], once);
    EXPECT_EQ(texts[5], "RS System stopped.");
    const std::string events = EventLog();
    EXPECT_NE(events.find("warning\t0x0002006B\t" + counted), std::string::npos) << events;
}

TEST_F(RsServerTest, FullLogIsKeptAsOldFile) {
    settings_.LogMaxSize = 300;
    ASSERT_TRUE(Start());
    const std::string log = folder_.Path("data/rs_log.txt");
    // The full file is kept under the log's own name with ".old" added, so one older generation
    // exists beside the current log.
    const std::string old = log + ".old";
    Send("<|3|0|>");
    ASSERT_TRUE(actions_.WaitForActions(1));
    // Lines of 50 to 60 bytes: the 300 bytes are reached within a few.
    int lines = 2;
    // The loop ends as soon as the old file appears; the bound of 20 keeps it from running on if
    // no rotation happens. lines starts at 2 for the start line and the command line already
    // written, and it is also the number of the next filler line.
    while (!std::filesystem::exists(old) && lines < 20) {
        server_->AppendRsLogLine("filler line " + std::to_string(lines++));
    }
    ASSERT_TRUE(std::filesystem::exists(old));
    std::vector<std::string> kept = LogTextsOf(old);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept[1], "SHUTDOWN command received from localhost.");
    // lines was raised after the last append, so lines - 1 is the filler that caused the rotation.
    // The full file is moved away before that line is written, which makes it the first line of
    // the new log.
    const std::string firstOfNew = "filler line " + std::to_string(lines - 1);
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{firstOfNew}));
    EXPECT_GE(std::filesystem::file_size(old), 300u);

    // The next rotation replaces the older kept file.
    while (LogTextsOf(old) == kept && lines < 40) server_->AppendRsLogLine("filler line " + std::to_string(lines++));
    kept = LogTextsOf(old);
    ASSERT_FALSE(kept.empty());
    // The old file now begins with the line that opened the second log, so the second rotation has
    // replaced the first kept file and not added to it.
    EXPECT_EQ(kept.front(), firstOfNew);
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"filler line " + std::to_string(lines - 1)}));
}

TEST_F(RsServerTest, SilentPeerTimesOutWhileOthersAreServed) {
    // Short enough that the silent connection is cut off well within the 5000 ms that the test
    // waits for its close.
    config_.commandTimeoutMs = 500;
    ASSERT_TRUE(Start());
    platform::TcpSocket silent = test::ConnectFrom("127.0.0.1", server_->ListeningPort());
    ASSERT_EQ(UnscrambleText(test::ReadLineWithin(silent, 5000).value_or("")), "<|ok|>");

    // Send runs while the silent connection is still open, so the server must not serve its
    // connections strictly one after the other.
    Send("<|3|0|>");
    ASSERT_TRUE(actions_.WaitForActions(1));

    EXPECT_TRUE(test::WaitForPeerClose(silent, 5000)) << "the silent peer is cut off after the time-out";
    EXPECT_EQ(actions_.Scripts().size(), 1u);
    // The comparison covers the whole log, so it also checks that the time-out writes no line.
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{"RS System started.", "SHUTDOWN command received from localhost."}));
}

TEST_F(RsServerTest, EndlessLineIsCutOffAndRunsNothing) {
    // One chunk of 4096 bytes without a line end already exceeds this limit four times.
    config_.maxLineBytes = 1024;
    ASSERT_TRUE(Start());
    platform::TcpSocket flood = test::ConnectFrom("127.0.0.1", server_->ListeningPort());
    ASSERT_EQ(UnscrambleText(test::ReadLineWithin(flood, 5000).value_or("")), "<|ok|>");
    const std::string chunk(4096, 'A');
    // At most 64 chunks, or 262144 bytes, are sent. The loop ends earlier when a send fails or
    // makes no progress within 200 ms, as happens once the server has closed its side.
    for (int i = 0; i < 64 && flood.Send(chunk, 200) > 0; ++i) {
    }
    EXPECT_TRUE(test::WaitForPeerClose(flood, 5000));

    Send("<|3|3|>");
    ASSERT_TRUE(actions_.WaitForActions(1));
    EXPECT_EQ(actions_.Scripts(), (std::vector<std::string>{settings_.ScriptCustom_2}));
    EXPECT_TRUE(test::WaitUntil([&] { return LogTexts().size() == 2; }));
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{"RS System started.", "CUSTOM 2 command received from localhost."}));
}

// A resolver that holds every lookup until it is opened; it counts them.
class GatedResolver {
public:
    std::string Resolve() {
        std::unique_lock lock(mutex_);
        // Counted before the wait, so Lookups also includes those that are still held.
        ++lookups_;
        // The wait gives up the mutex, so other lookups can enter and be counted meanwhile. Once
        // open_ is set, later calls pass straight through.
        changed_.wait(lock, [&] { return open_; });
        return "127.0.0.1";
    }
    // Opens for good and wakes every held lookup; a second call changes nothing.
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int Lookups() {
        std::lock_guard lock(mutex_);
        return lookups_;
    }

private:
    // Guards open_ and lookups_, which the server's threads and the test thread both use.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int lookups_ = 0;
};

TEST_F(RsServerTest, OneHostCannotTakeEverySlotWhileNamesResolve) {
    // Every greeting resolves the configured names again; while they resolve
    // slowly, a host outside the list that opens many connections must not
    // hold every slot and lock the trusted UPS server out.
    auto gate = std::make_shared<GatedResolver>();
    config_.resolver = [gate](const std::string&) { return gate->Resolve(); };
    config_.maxConnections = 16;
    settings_.AddressList = {"ups-server"};
    ASSERT_TRUE(Start());
    // Opens the gate when the test body ends, also when an ASSERT returns early; without it, held
    // lookups would stay blocked while the fixture is torn down.
    struct OpenAtEnd {
        GatedResolver& gate;
        ~OpenAtEnd() { gate.Open(); }
    } openAtEnd{*gate};
    const uint16_t port = server_->ListeningPort();
    std::vector<platform::TcpSocket> flood;
    // As many connections as maxConnections allows in total, all from one address that is not on
    // the list.
    for (int i = 0; i < 16; ++i) {
        flood.push_back(test::ConnectFrom("127.0.0.2", port));
        ASSERT_TRUE(flood.back().Valid());
    }
    // Each flood connection is either waiting for its lookup or closed.
    std::vector<bool> closed(flood.size(), false);
    ASSERT_TRUE(test::WaitUntil([&] {
        int count = 0;
        for (size_t i = 0; i < flood.size(); ++i) {
            // A closed connection is remembered and not probed again; an open one costs up to 20
            // ms for each pass.
            closed[i] = closed[i] || test::WaitForPeerClose(flood[i], 20);
            count += closed[i] ? 1 : 0;
        }
        // AddressList has one name, so each connection causes one lookup at a time. With 10
        // lookups held and 6 connections closed, for example, the sum is 16 and the whole flood is
        // accounted for.
        return gate->Lookups() + count >= 16;
    })) << gate->Lookups()
        << " lookups, " << std::count(closed.begin(), closed.end(), true) << " closed";
    // The gate is still shut, so a higher count later means that a new connection has reached its
    // lookup.
    const int before = gate->Lookups();
    platform::TcpSocket trusted = test::ConnectFrom("127.0.0.1", port);
    ASSERT_TRUE(trusted.Valid());
    // The trusted connection is served while the flood still waits.
    EXPECT_TRUE(test::WaitUntil([&] { return gate->Lookups() > before; }))
        << "the trusted UPS server waits behind the flood";
    // The lookup for this connection is held as well, so its greeting cannot arrive before the
    // gate opens.
    gate->Open();
    const std::optional<std::string> greeting = test::ReadLineWithin(trusted, 5000);
    ASSERT_TRUE(greeting.has_value());
    EXPECT_TRUE(protocol::IsRsGreetingOk(*greeting));
    ASSERT_TRUE(platform::SendLine(trusted, ScrambleText("<|3|0|>"), 1000));
    ASSERT_TRUE(actions_.WaitForActions(1));
    EXPECT_EQ(actions_.Scripts(), (std::vector<std::string>{settings_.ScriptShutdown}));
}

TEST_F(RsServerTest, StopEndsOpenConnections) {
    ASSERT_TRUE(Start());
    // Taken before the stop, so that the same port can be tried afterwards.
    const uint16_t port = server_->ListeningPort();
    platform::TcpSocket waiting = test::ConnectFrom("127.0.0.1", port);
    ASSERT_TRUE(test::ReadLineWithin(waiting, 5000).has_value());
    server_->StopRsServer();
    EXPECT_TRUE(test::WaitForPeerClose(waiting, 1000));
    EXPECT_FALSE(test::ConnectFrom("127.0.0.1", port).Valid());
    EXPECT_TRUE(actions_.Scripts().empty());
}

TEST_F(RsServerTest, StartErrorsAreShownAndNothingListens) {
    // A port in use.
    int err = 0;
    platform::TcpListener taken = platform::TcpListener::Listen("127.0.0.1", 0, err);
    ASSERT_TRUE(taken.Valid());
    config_.listenAddress = "127.0.0.1";
    test::WriteRsSettings(folder_.Registry(), settings_);
    // Start would set the port override back to 0, so this test fills in a copy of config_ and
    // builds its servers by hand.
    RsServerConfig config = config_;
    config.registry = &folder_.Registry();
    config.clock = &clock_;
    config.actions = &actions_;
    config.listenPortOverride = taken.Port();
    RsServer busy(config);
    EXPECT_FALSE(busy.StartRsServer());
    ASSERT_EQ(actions_.Errors().size(), 1u);
    EXPECT_EQ(actions_.Errors()[0].number, kRsErrorPortInUse);
    EXPECT_EQ(actions_.Errors()[0].argument, std::to_string(taken.Port()));
    EXPECT_FALSE(busy.Running());

    // An event source that cannot be opened.
    {
        // The folder in this path does not exist, so the event file cannot be created. The port is
        // still taken here as well, yet kRsErrorObjects is reported, which shows that the event
        // source is opened before the port is tried.
        test::ScopedEnv broken("ONDALINK_EVENTLOG_FILE", events_.File("missing/folder/log"));
        RsServer noLog(config);
        EXPECT_FALSE(noLog.StartRsServer());
        ASSERT_EQ(actions_.Errors().size(), 2u);
        EXPECT_EQ(actions_.Errors()[1].number, kRsErrorObjects);
    }

    // A broken setup.
    folder_.Registry().DeleteValue(kRsSystemKey, "ListenPort");
    RsServer invalid(config);
    EXPECT_FALSE(invalid.StartRsServer());
    EXPECT_EQ(actions_.InvalidSetups(), 1);
    EXPECT_TRUE(LogTexts().empty()) << "start errors are not logged";
}

TEST_F(RsServerTest, EventLogOnlyWhenEnabledAndOnTheNtFamily) {
    // Both switches must be on for an event to be written; each of the last two cases turns one of
    // them off.
    struct Case {
        bool msLog;
        bool isNt;
        bool logged;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const Case& c : cases) {
        // Without this, the events of the first round would still be found in the later ones.
        std::filesystem::remove(eventFile_);
        settings_.MsLogEnabled = c.msLog;
        config_.isNt = c.isNt;
        ASSERT_TRUE(Start());
        server_->StopRsServer();
        EXPECT_EQ(EventLog().find("RS System started.") != std::string::npos, c.logged) << c.msLog << c.isNt;
    }
}

TEST_F(RsServerTest, LogStartsAgainAtItsSizeLimit) {
    settings_.LogMaxSize = 120;
    ASSERT_TRUE(Start());
    for (int i = 0; i < 6; ++i) {
        server_->AppendRsLogLine("line " + std::to_string(i));
    }
    const auto texts = LogTexts();
    ASSERT_FALSE(texts.empty());
    // Seven lines are written in all, the start line and six here. Fewer than six remain, while
    // the newest one is still there.
    EXPECT_LT(texts.size(), 6u);
    EXPECT_EQ(texts.back(), "line 5");
}

TEST_F(RsServerTest, AliveCheckRunsOnTheTimerAndReportsFailures) {
    test::FakeAliveServer ups(test::FakeAliveServer::Mode::Alive);  // on 127.0.0.1 only
    settings_.AddressList = {"127.0.0.1", "127.0.0.2", "localhost"};
    settings_.AliveCheck.AliveEnabled = true;
    settings_.AliveCheck.AliveFrequency = 60;
    // Counts the attempts in total, not the extra ones after the first: the log line below says 2.
    settings_.AliveCheck.AliveRetries = 2;
    settings_.AliveCheck.AlivePort = ups.Port();
    settings_.AliveCheck.AliveExecute = "/opt/rs/alive failed.sh";
    ASSERT_TRUE(Start());
    // The frequency of 60 is in seconds, so the first check is due 60000 ms after the start.
    ASSERT_EQ(server_->MainTimerDeadline(), clock_.MonotonicMs() + 60000);

    // One millisecond short of the deadline nothing runs; the next step lands exactly on it and
    // the check does run.
    clock_.AdvanceMs(59999);
    EXPECT_FALSE(server_->PollMainTimer());
    clock_.AdvanceMs(1);
    EXPECT_TRUE(server_->PollMainTimer());

    EXPECT_EQ(ups.Requests(), 2);
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{"RS System started.", "UPS Server 127.0.0.2 is not alive (attempts: 2)."}));
    EXPECT_NE(EventLog().find("warning\t0x0002006C\tUPS Server 127.0.0.2 is not alive (attempts: 2)."),
              std::string::npos);
    EXPECT_EQ(actions_.AliveExecutes(), (std::vector<std::string>{"/opt/rs/alive failed.sh"}));
    EXPECT_EQ(server_->MainTimerDeadline(), clock_.MonotonicMs() + 60000) << "counted again from the end";
}

TEST_F(RsServerTest, NoAliveTimerWhenTheCheckIsOff) {
    settings_.AliveCheck.AliveEnabled = false;
    ASSERT_TRUE(Start());
    EXPECT_FALSE(server_->MainTimerDeadline());
    // A whole day passes, 86400000 ms, and still no check is due.
    clock_.AdvanceMs(24 * 3600 * 1000LL);
    EXPECT_FALSE(server_->PollMainTimer());
}

}  // namespace
}  // namespace ondalink::rs

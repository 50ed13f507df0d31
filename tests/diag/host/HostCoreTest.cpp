// The host's core against a fake connection on a fake clock: connecting,
// the tick's order, the poll, every line reaching the host before the
// plug-in and the windows, the UPS lost and back, and the password proof.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/DeCrypt.h"
#include "diag/host/HostCore.h"
#include "platform/Crypto.h"
#include "tests/diag/host/HostTestSupport.h"

namespace ondalink::host {
namespace {

using test::FakeConnection;
using test::RecordingEvents;

std::string IdentityLine(const std::string& model, const std::string& challenge = "") {
    return "<|100|" + model + "|Vela|1|900|1000|1.0|SN1|Pirnet.so|1|Room 5|" + challenge + "|>";
}

class Core : public testing::Test {
protected:
    Core() : texts(test::TestTexts()), core(events, connection, texts, clock, Settings()) {}

    static HostSettings Settings() {
        HostSettings s;
        s.ipAddr = "ups-host";
        s.ipPort = 5770;
        return s;
    }
    void Receive(const std::string& line) { core.HandleLine(line); }
    void Tick(int64_t advanceMs = 100) {
        clock.AdvanceMs(advanceMs);
        core.Tick();
    }
    // The TCP connect under way ends as the test says.
    void Opened(bool accepted) { core.ConnectionOpened(connection.Finish(accepted)); }
    void Connect(const std::string& model = "Brisa 1000", const std::string& challenge = "") {
        core.SetStartupState(3);
        core.ConnectToServer();
        Opened(true);
        Receive(IdentityLine(model, challenge));
        ASSERT_EQ(core.State(), LinkState::Connected);
        events.log.clear();
        connection.written.clear();
    }

    platform::FakeClock clock;
    RecordingEvents events;
    FakeConnection connection;
    MapTexts texts;
    HostCore core;
};

TEST_F(Core, ConnectIdentifiesSavesAndStartsTheView) {
    core.SetStartupState(3);
    core.ConnectToServer();
    EXPECT_EQ(core.State(), LinkState::Connecting);
    EXPECT_EQ(connection.opened, StringList{"ups-host:5770"});
    Opened(true);
    EXPECT_EQ(core.State(), LinkState::Identifying);
    EXPECT_EQ(events.With("conn:"), StringList{"conn:Connecting to ups-host..."});
    EXPECT_EQ(connection.written, (StringList{"<|100|>"}));
    Tick();  // neither a poll nor a queued line goes out while the identity is awaited
    EXPECT_EQ(connection.written, (StringList{"<|100|>"}));
    Receive(IdentityLine("Brisa 1000"));
    EXPECT_EQ(core.State(), LinkState::Connected);
    EXPECT_TRUE(core.ServerActionsEnabled());
    EXPECT_EQ(events.With("save:"), StringList{"save:ups-host:5770"});
    EXPECT_EQ(events.With("plugin:"), StringList{"plugin:Pirnet.so"});
    // The identity reaches the plug-in and the windows before the view starts.
    const auto at = [&](const std::string& entry) {
        return std::find(events.log.begin(), events.log.end(), entry) - events.log.begin();
    };
    EXPECT_LT(at("windows:" + IdentityLine("Brisa 1000")), at("start-view"));
    EXPECT_LT(at("connect-ended"), at("start-view"));
    EXPECT_EQ(core.Queue().Waiting().front(), "<|130|>");
    EXPECT_EQ(core.Panels().conn, "Connected to ups-host");
}

// Each way a connect can go, step by step as the tick and the connection
// report it: the state it ends in, the boxes, what was saved, and how often
// the window was told that the connect ended (its hourglass).
struct ConnectCase {
    const char* name;
    bool quiet;             // from the command line
    bool accepted;          // the TCP connect succeeded
    bool identityArrives;   // the server answers 100 in time
    bool lostWhileWaiting;  // the reader loses the connection during the wait
    bool disconnected;      // the user (or the window's close) ends it during the wait
    LinkState state;
    StringList warnings;
    bool saved;
    const char* panel;  // the connection panel afterwards
};

class ConnectCases : public Core, public testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectCases, EndInTheirStateWithTheirBoxes) {
    const ConnectCase& c = GetParam();
    core.SetStartupState(3);
    if (c.quiet) {
        core.ConnectFromCommandLine("127.0.0.1", 5771);
        EXPECT_EQ(core.StartupState(), 1);
    } else {
        core.ConnectToServer();
    }
    Opened(c.accepted);
    if (c.lostWhileWaiting) core.ConnectionLost();
    if (c.disconnected) core.DisconnectFromServer();
    if (c.identityArrives) Receive(IdentityLine("Brisa 1000"));
    for (int i = 0; i < 102; ++i) Tick();  // past the identification's 10 s
    EXPECT_EQ(core.State(), c.state);
    EXPECT_EQ(events.With("warning:"), c.warnings);
    EXPECT_EQ(events.With("save:").size(), c.saved ? 1u : 0u);
    EXPECT_EQ(events.With("connect-ended").size(), 1u);
    EXPECT_EQ(core.Panels().conn, c.panel);
    EXPECT_EQ(core.StartupState(), 3);
    // The settings never follow a command-line connect.
    EXPECT_EQ(core.Settings().ipAddr, "ups-host");
    EXPECT_EQ(core.Settings().ipPort, 5770);
}

const StringList kFailed{"warning:Cannot connect to ups-host"};

INSTANTIATE_TEST_SUITE_P(
    EachWay, ConnectCases,
    testing::Values(
        ConnectCase{
            "Identified", false, true, true, false, false, LinkState::Connected, {}, true, "Connected to ups-host"},
        ConnectCase{"Refused", false, false, false, false, false, LinkState::Failed, kFailed, false,
                    "No server connected"},
        ConnectCase{"Silent", false, true, false, false, false, LinkState::Failed, kFailed, false,
                    "No server connected"},
        ConnectCase{"LostWhileIdentifying", false, true, false, true, false, LinkState::Failed, kFailed, false,
                    "No server connected"},
        ConnectCase{"DisconnectedWhileIdentifying",
                    false,
                    true,
                    false,
                    false,
                    true,
                    LinkState::Idle,
                    {},
                    false,
                    "No server connected"},
        ConnectCase{"QuietIdentified",
                    true,
                    true,
                    true,
                    false,
                    false,
                    LinkState::Connected,
                    {},
                    false,
                    "Connected to this computer"},
        ConnectCase{
            "QuietRefused", true, false, false, false, false, LinkState::Failed, {}, false, "No server connected"},
        ConnectCase{
            "QuietSilent", true, true, false, false, false, LinkState::Failed, {}, false, "No server connected"}),
    [](const testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

TEST_F(Core, SilentServerLeavesTheConnectionOpenAndPolled) {
    core.SetStartupState(3);
    core.ConnectToServer();
    Opened(true);
    Tick(10001);
    EXPECT_EQ(core.State(), LinkState::Failed);
    EXPECT_TRUE(connection.Connected());
    EXPECT_FALSE(core.ServerActionsEnabled());
    EXPECT_EQ(events.With("conn:").back(), "conn:No server connected");
    Tick();  // the poll is due at once after the connect
    EXPECT_EQ(connection.written, (StringList{"<|100|>", "<|100|>"}));
}

TEST_F(Core, ALateOutcomeOfAnAbandonedConnectIsIgnored) {
    core.SetStartupState(3);
    core.ConnectToServer();
    core.DisconnectFromServer();
    EXPECT_EQ(core.State(), LinkState::Idle);
    core.ConnectionOpened(true);
    EXPECT_EQ(core.State(), LinkState::Idle);
    EXPECT_TRUE(connection.written.empty());
    EXPECT_TRUE(events.With("warning:").empty());
}

TEST_F(Core, ANewConnectReplacesOneUnderWay) {
    core.SetStartupState(3);
    core.ConnectToServer();
    Opened(true);
    core.Settings().ipAddr = "other-host";
    core.ConnectToServer();
    EXPECT_EQ(core.State(), LinkState::Connecting);
    EXPECT_EQ(connection.opened, (StringList{"ups-host:5770", "other-host:5770"}));
    Opened(true);
    Receive(IdentityLine("Brisa 1000"));
    EXPECT_EQ(core.State(), LinkState::Connected);
    EXPECT_EQ(events.With("connect-ended").size(), 2u);
    EXPECT_TRUE(events.With("warning:").empty());
}

TEST_F(Core, TickRunsItsStepsInOrder) {
    Connect();
    events.pluginCommandRunning = true;  // the library cannot be freed yet
    core.ConnectionLost();
    events.log.clear();
    Tick();
    EXPECT_EQ(events.log, (StringList{"end-view", "panels", "plugin-tick"}));
    EXPECT_TRUE(core.DisconnectPending());
    events.pluginCommandRunning = false;
    events.log.clear();
    Tick();
    EXPECT_EQ(events.log, (StringList{"end-view", "panels", "plugin-tick"}));
    EXPECT_FALSE(core.DisconnectPending());
    events.log.clear();
    Tick();
    EXPECT_EQ(events.log, (StringList{"plugin-tick"}));
}

TEST_F(Core, FirstTickRunsTheCommandLineOnce) {
    Tick();
    Tick();
    EXPECT_EQ(events.With("command-line").size(), 1u);
    EXPECT_EQ(core.StartupState(), 3);
}

// The first tick's command-line connect ends after that tick: it stays
// quiet until then, and the settings never follow it.
TEST_F(Core, ACommandLineConnectStaysQuietPastTheFirstTick) {
    events.onCommandLine = [this] { core.ConnectFromCommandLine("127.0.0.1", 5771); };
    Tick();
    EXPECT_EQ(core.StartupState(), 1);
    EXPECT_EQ(connection.opened, StringList{"127.0.0.1:5771"});
    Tick();
    Opened(false);
    EXPECT_TRUE(events.With("warning:").empty());
    EXPECT_EQ(core.StartupState(), 3);
    EXPECT_EQ(core.Settings().ipAddr, "ups-host");
    EXPECT_FALSE(core.Settings().localHost);
}

TEST_F(Core, EveryLineReachesHostThenPluginThenWindows) {
    Connect();
    Receive("<|309|1|>");
    EXPECT_EQ(events.log, (StringList{"shutdown:1", "mainmsg:<|309|1|>", "windows:<|309|1|>"}));
}

TEST_F(Core, UpsLostWithoutIdentityIsDroppedWhole) {
    Receive("<|500|>");
    EXPECT_TRUE(events.log.empty());
}

TEST_F(Core, UpsLostAndBackAtARemoteServer) {
    Connect();
    Receive("<|500|>");
    EXPECT_EQ(events.With("notice48:"), StringList{"notice48:UPS of ups-host lost: Brisa 1000"});
    EXPECT_EQ(events.With("end-view").size(), 1u);
    EXPECT_EQ(core.Panels().ups, "No UPS connected");
    Receive("<|501|>");
    Tick();  // the poll is due at once
    EXPECT_EQ(core.Queue().InFlightCode(), 100);
    Receive(IdentityLine("&"));
    EXPECT_TRUE(events.With("start-view").empty());
    Receive(IdentityLine("Brisa 1000"));
    EXPECT_EQ(events.With("start-view").size(), 1u);
    EXPECT_EQ(events.With("notice64:"), StringList{"notice64:UPS of ups-host back: Brisa 1000"});
}

TEST_F(Core, PollGoesFirstButBehindOthersWithoutAUps) {
    Connect();
    Tick();  // the poll is due at once after a connect and goes ahead of 130
    EXPECT_EQ(connection.written, StringList{"<|100|>"});
    Receive(IdentityLine("Brisa 1000"));
    Tick();
    EXPECT_EQ(connection.written.back(), "<|130|>");
    core.QueueRequest("<|101|>", false);
    Receive("<|130|0|>");
    Tick(10001);
    EXPECT_EQ(connection.written.back(), "<|100|>");  // urgent, ahead of 101

    Receive(IdentityLine("&"));  // now a server without a UPS
    EXPECT_EQ(core.LastModel(), "&");
    clock.AdvanceMs(10001);
    core.QueueRequest("<|102|>", false);
    core.Tick();  // 101 goes out; the poll waits behind 102
    EXPECT_EQ(connection.written.back(), "<|101|>");
    EXPECT_EQ(std::vector<std::string>(core.Queue().Waiting().begin(), core.Queue().Waiting().end()),
              (StringList{"<|102|>", "<|100|>"}));
}

TEST_F(Core, LostConnectionNoticesAndDisconnects) {
    Connect();
    core.ConnectionLost();
    EXPECT_EQ(events.With("notice48:"), StringList{"notice48:Connection to ups-host lost"});
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(core.Identified());
    EXPECT_TRUE(core.Queue().Waiting().empty());
    EXPECT_EQ(core.Panels().conn, "No server connected");
}

TEST_F(Core, FileTransferCompletesIntoItsView) {
    Connect();
    Tick();
    Receive(IdentityLine("Brisa 1000"));
    core.RequestFile(200);
    Tick();
    EXPECT_EQ(connection.written.back(), "<|200|>");
    for (const char* line : {"<|200|2|>", "<|200|1|first|>", "<|200|2|second|>", "<|200|@|>"}) Receive(line);
    ASSERT_EQ(events.transfers.size(), 1u);
    EXPECT_EQ(events.transfers[0], (std::pair<int, StringList>{200, {"first", "second"}}));
}

TEST_F(Core, PasswordProofIsSentAtOnceAndJudgedByTheServer) {
    Connect("Brisa 1000", "c0ffee");
    EXPECT_TRUE(core.PasswordRequired());
    const std::optional<std::string> expected = platform::HmacSha256Hex("secret", "c0ffee");
    ASSERT_TRUE(expected);
    std::vector<std::optional<bool>> verdicts;
    const auto record = [&](std::optional<bool> verdict) { verdicts.push_back(verdict); };

    core.ProvePassword("  secret ", record);
    EXPECT_EQ(core.State(), LinkState::Proving);
    EXPECT_EQ(connection.written.back(), "<|160|" + *expected + "|>");
    Tick();  // the poll and the queue go on while the verdict is awaited
    EXPECT_EQ(connection.written.back(), "<|100|>");
    EXPECT_TRUE(verdicts.empty());
    Receive("<|160|1|>");
    EXPECT_EQ(verdicts, (std::vector<std::optional<bool>>{true}));
    EXPECT_EQ(core.State(), LinkState::Connected);
    core.PasswordAccepted(true);
    EXPECT_FALSE(core.PasswordRequired());
    core.ForgetPassword();

    core.ProvePassword("wrong", record);
    Receive("<|160|0|>");
    core.ProvePassword("secret", record);
    Tick(10001);           // silence
    Receive("<|160|1|>");  // too late: judges nothing
    core.ProvePassword("secret", record);
    core.DisconnectFromServer();  // the connection ends first
    EXPECT_EQ(verdicts, (std::vector<std::optional<bool>>{true, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(core.State(), LinkState::Idle);
    EXPECT_FALSE(core.PasswordRequired());  // no challenge without a connection
    core.ProvePassword("secret", record);   // nothing to prove it to
    EXPECT_EQ(verdicts.back(), std::nullopt);
    EXPECT_EQ(verdicts.size(), 5u);
}

TEST_F(Core, HandlingErrorsDoNotStopTheNextLine) {
    Connect();
    Receive("garbage");
    Receive("<|100|short|>");
    EXPECT_FALSE(core.Identified());
    Receive(IdentityLine("Brisa 1000"));
    EXPECT_TRUE(core.Identified());
}

}  // namespace
}  // namespace ondalink::host

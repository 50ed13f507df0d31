// The host's core against a fake connection on a fake clock: connecting,
// the tick's order, the poll, every line reaching the host before the
// plug-in and the windows, the UPS lost and back, and the password proof.
#include <gtest/gtest.h>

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
    // The server answers the identification while the core waits for it.
    void AnswerIdentification(const std::string& line) {
        events.duringWait = [this, line] { core.HandleLine(line); };
    }
    void Receive(const std::string& line) { core.HandleLine(line); }
    void Tick(int64_t advanceMs = 100) {
        clock.AdvanceMs(advanceMs);
        core.Tick();
    }
    void Connect(const std::string& model = "Brisa 1000") {
        core.SetStartupState(3);
        AnswerIdentification(IdentityLine(model));
        ASSERT_TRUE(core.ConnectToServer());
        events.duringWait = nullptr;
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
    AnswerIdentification(IdentityLine("Brisa 1000"));
    EXPECT_TRUE(core.ConnectToServer());
    EXPECT_EQ(connection.opened, StringList{"ups-host:5770"});
    EXPECT_EQ(connection.written, (StringList{"<|100|>"}));
    EXPECT_TRUE(core.ServerActionsEnabled());
    EXPECT_EQ(events.With("save:"), StringList{"save:ups-host:5770"});
    EXPECT_EQ(events.With("plugin:"), StringList{"plugin:Pirnet.so"});
    EXPECT_EQ(events.With("start-view").size(), 1u);
    EXPECT_EQ(core.Queue().Waiting().front(), "<|130|>");
    EXPECT_EQ(core.Panels().conn, "Connected to ups-host");
}

TEST_F(Core, SilentServerLeavesTheConnectionOpenButActionsDisabled) {
    core.SetStartupState(3);
    EXPECT_FALSE(core.ConnectToServer());
    EXPECT_TRUE(connection.Connected());
    EXPECT_FALSE(core.ServerActionsEnabled());
    EXPECT_EQ(events.With("warning:"), StringList{"warning:Cannot connect to ups-host"});
    EXPECT_EQ(events.With("conn:").back(), "conn:No server connected");
    EXPECT_TRUE(events.With("save:").empty());
}

TEST_F(Core, CommandLineConnectIsQuietAndKeepsTheSettings) {
    connection.accept = false;
    events.onCommandLine = [this] { core.ConnectFromCommandLine("127.0.0.1", 5771); };
    Tick();
    EXPECT_EQ(connection.opened, StringList{"127.0.0.1:5771"});
    EXPECT_TRUE(events.With("warning:").empty());
    EXPECT_EQ(core.Settings().ipAddr, "ups-host");
    EXPECT_EQ(core.Settings().ipPort, 5770);
    EXPECT_FALSE(core.Settings().localHost);
    EXPECT_EQ(core.StartupState(), 3);

    // A successful one writes nothing either.
    connection.accept = true;
    AnswerIdentification(IdentityLine("Brisa 1000"));
    core.SetStartupState(1);
    EXPECT_TRUE(core.ConnectFromCommandLine("127.0.0.1", 5771));
    EXPECT_TRUE(events.With("save:").empty());
    // The panels keep naming the server connected to, not the settings.
    Receive(IdentityLine("Brisa 1000"));
    EXPECT_EQ(core.Panels().conn, "Connected to this computer");
    EXPECT_EQ(core.ServerDisplayName(), "this computer");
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
    core.SetStartupState(3);
    AnswerIdentification(IdentityLine("Brisa 1000", "c0ffee"));
    ASSERT_TRUE(core.ConnectToServer());
    EXPECT_TRUE(core.PasswordRequired());
    const std::optional<std::string> expected = platform::HmacSha256Hex("secret", "c0ffee");
    ASSERT_TRUE(expected);

    events.duringWait = [this] { Receive("<|160|1|>"); };
    EXPECT_EQ(core.ProvePassword("  secret "), true);
    EXPECT_EQ(connection.written.back(), "<|160|" + *expected + "|>");
    core.PasswordAccepted(true);
    EXPECT_FALSE(core.PasswordRequired());

    events.duringWait = [this] { Receive("<|160|0|>"); };
    EXPECT_EQ(core.ProvePassword("wrong"), false);
    events.duringWait = nullptr;
    EXPECT_EQ(core.ProvePassword("secret"), std::nullopt);  // silence

    core.DisconnectFromServer();
    EXPECT_FALSE(core.PasswordRequired());  // no challenge without a connection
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

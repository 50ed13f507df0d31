// The remote-shutdown road across the real programs: bin/Varrow runs an
// event's "$R_SHUT" against a running bin/Carrowby, which checks the sender
// against its list and runs its shutdown script (a test script that only
// leaves a marker); Carrowby in turn checks that Varrow's alive service
// answers, and runs its AliveExecute once Varrow is gone.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "rs/core/RsSettings.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/rs/RsTestSupport.h"
#include "tests/sim/TestRsListener.h"

namespace ondalink::test {
namespace {

namespace fs = std::filesystem;

class RsRoadTest : public VarrowFixture {
protected:
    RsRoadTest() {
        WriteMarkerScript("scripts/rs down.sh", "shutdown.txt");
        WriteMarkerScript("scripts/ups gone.sh", "alive-failed.txt");
    }

    void WriteMarkerScript(const std::string& script, const std::string& marker) {
        const std::string path = tree.Path(script);
        fs::create_directories(fs::path(path).parent_path());
        WriteFile(path, "#!/bin/sh\necho ran >> '" + tree.Path("data/" + marker) + "'\n");
        fs::permissions(path, fs::perms(0755));
    }
    std::string Marker(const std::string& marker) const { return ReadFile(tree.Path("data/" + marker)); }

    std::vector<std::string> RsLog() const { return LogTextsOf(tree.Path("data/rs_log.txt")); }
    bool RsLogged(const std::string& text) const {
        for (const std::string& line : RsLog()) {
            if (line == text) return true;
        }
        return false;
    }
    std::string RsLogText() const { return ReadFile(tree.Path("data/rs_log.txt")); }

    // Carrowby trusting trusted, listening on rsPort and checking the alive
    // service on alivePort every second.
    void StartCarrowby(uint16_t rsPort, uint16_t alivePort, const std::string& trusted = "127.0.0.1") {
        rs::TRsSetupData settings = DefaultRsSettings(tree.InstallPath(), {trusted});
        settings.ListenPort = rsPort;
        settings.ScriptShutdown = tree.Path("scripts/rs down.sh");
        settings.AliveCheck.AliveEnabled = true;
        settings.AliveCheck.AliveFrequency = 1;
        settings.AliveCheck.AliveRetries = 2;
        settings.AliveCheck.AliveTimeOut = 2;
        settings.AliveCheck.AliveDelay = 0;
        settings.AliveCheck.AlivePort = alivePort;
        settings.AliveCheck.AliveExecute = tree.Path("scripts/ups gone.sh");
        rs::SaveRsSettings(settings, tree.Registry());
        carrowby = std::make_unique<ChildProgram>(std::vector<std::string>{tree.Path("bin/Carrowby")}, Environment());
    }

    std::unique_ptr<ChildProgram> carrowby;
};

TEST_F(RsRoadTest, RemoteShutdownReachesCarrowbyWhichWatchesTheUpsServer) {
    const uint16_t rsPort = FreePort();
    const uint16_t alivePort = FreePort();
    Set("RsAliveEnabled", 1);
    Set("RsAlivePort", alivePort);
    Set("RsTimeoutConnection", 2);
    SetText("Event6", "6|$LOG|$R_SHUT,127.0.0.1," + std::to_string(rsPort));
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log() << varrow->Stderr();
    StartCarrowby(rsPort, alivePort);
    ASSERT_TRUE(WaitUntil([&] { return RsLogged("RS System started.") || !carrowby->Running(); }, 15000))
        << carrowby->Output();
    ASSERT_TRUE(carrowby->Running()) << carrowby->Output();

    sim->Ok("mains off");
    ASSERT_TRUE(WaitLog("  Mains failure: the UPS runs on battery\r\n")) << Log();
    EXPECT_TRUE(WaitLog("  RS - Command sent to 127.0.0.1\r\n")) << Log();
    EXPECT_TRUE(WaitUntil([&] { return Marker("shutdown.txt") == "ran\n"; }, 15000)) << RsLogText();
    EXPECT_TRUE(RsLogged("SHUTDOWN command received from 127.0.0.1.")) << RsLogText();

    // While Varrow runs, its alive service answers every check.
    EXPECT_EQ(RsLogText().find("is not alive"), std::string::npos) << RsLogText();
    EXPECT_EQ(Marker("alive-failed.txt"), "");

    // Varrow gone: the next checks fail, are logged and start AliveExecute.
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0);
    EXPECT_TRUE(WaitUntil([&] { return RsLogged("UPS Server 127.0.0.1 is not alive (attempts: 2)."); }, 20000))
        << RsLogText();
    EXPECT_TRUE(WaitUntil([&] { return !Marker("alive-failed.txt").empty(); }, 15000)) << RsLogText();
    EXPECT_EQ(carrowby->Stop(SIGTERM), 0);
    EXPECT_TRUE(RsLogged("RS System stopped.")) << RsLogText();
}

TEST_F(RsRoadTest, SilentComputersListedFirstDoNotDelayALiveOne) {
    // Three computers that accept and never greet, each costing its 15 s
    // time-out (or the 10 s after which the test server gives up), then the
    // live one.
    std::vector<std::unique_ptr<TestRsListener>> silent;
    std::string list = "6|$LOG";
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<TestRsListener>(TestRsListener::Greeting::Silent));
        list += "|$R_SHUT,127.0.0.1," + silent.back()->PortText();
    }
    const uint16_t rsPort = FreePort();
    list += "|$R_SHUT,127.0.0.1," + std::to_string(rsPort);
    Set("RsTimeoutConnection", 15);
    SetText("Event6", list);
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log() << varrow->Stderr();
    StartCarrowby(rsPort, FreePort());
    ASSERT_TRUE(WaitUntil([&] { return RsLogged("RS System started.") || !carrowby->Running(); }, 15000))
        << carrowby->Output();
    ASSERT_TRUE(carrowby->Running()) << carrowby->Output();

    sim->Ok("mains off");
    ASSERT_TRUE(WaitLog("  Mains failure: the UPS runs on battery\r\n")) << Log();
    const auto event = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return Marker("shutdown.txt") == "ran\n"; }, 60000)) << RsLogText();
    const auto elapsed = std::chrono::steady_clock::now() - event;
    // Commands go out to every target at once: the live computer is not
    // kept waiting for the silent ones' time-outs, 30 s and more one after
    // the other (it takes well under a second on an idle machine).
    EXPECT_LT(elapsed, std::chrono::seconds(10)) << Log();
    EXPECT_TRUE(RsLogged("SHUTDOWN command received from 127.0.0.1.")) << RsLogText();
    for (const auto& s : silent) EXPECT_EQ(s->Accepted(), 1u);
    EXPECT_EQ(LogCount("  RS - Command sent to 127.0.0.1\r\n"), 1u) << Log();
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(30000), 0);
    EXPECT_EQ(carrowby->Stop(SIGTERM), 0);
}

TEST_F(RsRoadTest, CarrowbyRefusesAnUpsServerOutsideItsList) {
    const uint16_t rsPort = FreePort();
    Set("RsTimeoutConnection", 2);
    SetText("Event6",
            "6|$LOG|$R_SHUT,127.0.0.1," + std::to_string(rsPort) + "|$R_MSG,127.0.0.1," + std::to_string(rsPort));
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log() << varrow->Stderr();
    StartCarrowby(rsPort, FreePort(), "127.0.0.2");
    ASSERT_TRUE(WaitUntil([&] { return RsLogged("RS System started.") || !carrowby->Running(); }, 15000))
        << carrowby->Output();
    ASSERT_TRUE(carrowby->Running()) << carrowby->Output();

    sim->Ok("mains off");
    const std::string refused = "  RS - Command refused by the remote computer: this UPS Server is not in its list\r\n";
    EXPECT_TRUE(WaitUntil([&] { return LogCount(refused) == 2u; }, 15000)) << Log();
    EXPECT_TRUE(RsLogged("Command refused: 127.0.0.1 is not an allowed UPS Server.")) << RsLogText();
    EXPECT_EQ(Log().find("Command sent to"), std::string::npos) << Log();
    EXPECT_EQ(RsLogText().find("command received"), std::string::npos) << RsLogText();
    EXPECT_EQ(Marker("shutdown.txt"), "");
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0);
    EXPECT_EQ(carrowby->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace ondalink::test

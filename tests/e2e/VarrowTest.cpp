#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <thread>

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"
#include "platform/Socket.h"
#include "platform/WindowClass.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/support/DiagClient.h"

namespace ondalink::test {
namespace {

using ondalink::SplitString;
using ondalink::SplitStringByChar;
using ondalink::StringList;

class VarrowTest : public VarrowFixture {
protected:
    // The server on the maker's protocol with model, identified, and a
    // diagnostic client connected to it (null when it could not connect).
    std::unique_ptr<DiagClient> StartOnTheMakersProtocol(const std::string& model) {
        const uint16_t port = FreeLoopbackPort();
        EXPECT_NE(port, 0);
        Set("SrvListenPort", port);
        SetText("UpsModelName", model);
        StartSim("korvane");
        Start();
        EXPECT_TRUE(WaitLog("UPS identified: " + model)) << Log();
        return DiagClient::Connect(port);
    }
    // Field index of the main data (101) the server answers now.
    static std::string MainDataField(DiagClient& client, size_t index) {
        const StringList items = DiagClient::Items(client.Request("<|101|>").value_or(""));
        return index < items.size() ? items[index] : std::string();
    }
};

std::string MapsOf(pid_t pid) {
    return ReadFile("/proc/" + std::to_string(pid) + "/maps");
}

TEST_F(VarrowTest, StartsPollsTheUpsAndStopsOnCloseToItsWindow) {
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("  UPS identified: Vela 650\r\n")) << Log() << varrow->Stderr();
    std::string log = Log();
    EXPECT_LT(log.find("  ------------ New session ------------\r\n"), log.find("  UPS Server started (UPS on "));
    EXPECT_TRUE(platform::WindowClassExists(tree.RuntimeDir().string(), "TFrmStart9x"));
    // Polled every second.
    ASSERT_TRUE(WaitUntil([&] { return sim->ReceivedBytes().find("Q1\rQ1\rQ1\r") != std::string::npos; }, 8000))
        << sim->ReceivedBytes();
    // The headless server never maps the desktop toolkit.
    EXPECT_EQ(MapsOf(varrow->Pid()).find("libQt"), std::string::npos);

    std::string error;
    ASSERT_TRUE(
        platform::SendWindowCommand(tree.RuntimeDir().string(), "TFrmStart9x", platform::WindowCommand::Close, &error))
        << error;
    EXPECT_EQ(varrow->Wait(15000), 0);
    EXPECT_TRUE(LogHas("  UPS Server stopped\r\n"));
    EXPECT_FALSE(platform::WindowClassExists(tree.RuntimeDir().string(), "TFrmStart9x"));
}

TEST_F(VarrowTest, ASecondInstanceIsRefused) {
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("UPS Server started"));
    auto second = Launch({"/srv"});
    EXPECT_EQ(second->Wait(10000), 1);
    EXPECT_NE(second->Stderr().find("UPS Server already running !"), std::string::npos) << second->Stderr();
    EXPECT_EQ(LogCount("New session"), 1u);
    EXPECT_TRUE(varrow->Running());
}

TEST_F(VarrowTest, WithoutDisplayAndWithoutSrvItRunsHeadlessToo) {
    StartSim();
    Start({"/debug"});
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << varrow->Stderr();
    EXPECT_EQ(MapsOf(varrow->Pid()).find("libQt"), std::string::npos);
    // "/DEBUG" writes the traffic log.
    EXPECT_TRUE(WaitUntil([&] { return !ReadFile(tree.Path("data/ups_debug.txt")).empty(); }, 5000));
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0);
}

TEST_F(VarrowTest, WithADesktopTheTrayFrontEndDrivesTheServer) {
    if (!std::filesystem::exists(tree.Path("bin/libVarrowTray.so"))) GTEST_SKIP() << "built without the GUI";
    StartSim();
    Start({}, {"DISPLAY=:4711", "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << varrow->Stderr();
    EXPECT_NE(MapsOf(varrow->Pid()).find("libQt6Widgets"), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return sim->ReceivedBytes().find("Q1\rQ1\r") != std::string::npos; }, 8000));
    ASSERT_TRUE(platform::SendWindowCommand(tree.RuntimeDir().string(), "TFrmStart9x", platform::WindowCommand::Close));
    EXPECT_EQ(varrow->Wait(15000), 0) << varrow->Stderr();
    EXPECT_TRUE(LogHas("  UPS Server stopped\r\n"));
}

TEST_F(VarrowTest, WithADesktopAStopSignalEndsTheServerInOrder) {
    if (!std::filesystem::exists(tree.Path("bin/libVarrowTray.so"))) GTEST_SKIP() << "built without the GUI";
    StartSim();
    Start({}, {"DISPLAY=:4711", "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(WaitLog("New session")) << varrow->Stderr();
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0) << varrow->Stderr();
    EXPECT_TRUE(LogHas("  UPS Server stopped\r\n")) << Log();
    EXPECT_FALSE(platform::WindowClassExists(tree.RuntimeDir().string(), "TFrmStart9x"));
}

// A display that cannot be reached after all (nobody answers on it) leaves
// the server running without its tray icon.
TEST_F(VarrowTest, ADisplayThatDoesNotAnswerLeavesTheServerRunning) {
    if (!std::filesystem::exists(tree.Path("bin/libVarrowTray.so"))) GTEST_SKIP() << "built without the GUI";
    StartSim();
    Start({}, {"DISPLAY=127.0.0.1:4711"});
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << varrow->Stderr();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(varrow->Running()) << varrow->Stderr();
    ASSERT_TRUE(platform::SendWindowCommand(tree.RuntimeDir().string(), "TFrmStart9x", platform::WindowCommand::Close));
    EXPECT_EQ(varrow->Wait(15000), 0) << varrow->Stderr();
    EXPECT_TRUE(LogHas("  UPS Server stopped\r\n")) << Log();
}

#ifdef ONDALINK_XVFB_RUN
// The process among pid's descendants whose program file is named name, or -1.
pid_t DescendantNamed(pid_t pid, const std::string& name) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; children >> child;) {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", ec);
        if (!ec && exe.filename() == name) return child;
        if (pid_t found = DescendantNamed(child, name); found > 0) return found;
    }
    return -1;
}

// On a real X server (no system tray there: the icon waits for one), the
// tray front-end drives the server and the window class closes it.
TEST_F(VarrowTest, OnAnXDisplayTheTrayFrontEndDrivesTheServer) {
    if (!std::filesystem::exists(tree.Path("bin/libVarrowTray.so"))) GTEST_SKIP() << "built without the GUI";
    StartSim();
    varrow = std::make_unique<ChildProgram>(std::vector<std::string>{ONDALINK_XVFB_RUN, "-a", "-n", "181", "-s",
                                                                     "-screen 0 800x600x24", tree.Path("bin/Varrow")},
                                            Environment());
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << varrow->Stderr();
    pid_t server = -1;
    ASSERT_TRUE(WaitUntil([&] { return (server = DescendantNamed(varrow->Pid(), "Varrow")) > 0; }, 5000));
    EXPECT_NE(MapsOf(server).find("libQt6XcbQpa"), std::string::npos) << "the toolkit drew on X";
    EXPECT_NE(MapsOf(server).find("libVarrowTray.so"), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return sim->ReceivedBytes().find("Q1\rQ1\r") != std::string::npos; }, 8000));
    ASSERT_TRUE(platform::SendWindowCommand(tree.RuntimeDir().string(), "TFrmStart9x", platform::WindowCommand::Close));
    EXPECT_EQ(varrow->Wait(15000), 0) << varrow->Stderr();
    EXPECT_TRUE(LogHas("  UPS Server stopped\r\n"));
}
#endif

TEST_F(VarrowTest, MainsFailureAndReturnAreLoggedAndTheChargeIsLearned) {
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650"));
    sim->Ok("mains off");
    ASSERT_TRUE(WaitLog("  Mains failure: the UPS runs on battery\r\n", 5000)) << Log();
    // The charge counts down on battery.
    ASSERT_TRUE(WaitUntil([&] { return !Read("UpsBatteryCapacity").empty(); }, 5000));
    sim->Ok("mains on");
    ASSERT_TRUE(WaitLog("  Mains restored\r\n", 5000)) << Log();
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0);
    EXPECT_TRUE(LogHas("  UPS Server stopped\r\n"));
    std::string charge = Read("UpsBatteryCapacity");
    ASSERT_FALSE(charge.empty());
    EXPECT_LT(std::stod(charge), 100.0);
}

TEST_F(VarrowTest, ShutdownAtTheLinksLossNeverSwitchesTheUpsOffWhenItAnswersAgain) {
    SetText("Event4", "4|$LOG|$SHUTDOWN");
    Set("SrvDownEnabled", 1);
    Set("UpsOffEnabled", 1);
    Set("UpsOffDelay", 180);
    Set("UpsOnEnabled", 1);
    Set("UpsOnDelay", 3600);
    ASSERT_TRUE(SetReplyTimeout("Vela 650", 1));
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log();
    sim->Ok("silence on");
    ASSERT_TRUE(WaitLog("  Communication with the UPS lost\r\n", 60000)) << Log();
    ASSERT_TRUE(WaitLog("  The UPS could not be switched off: it does not answer\r\n")) << Log();
    // The computer's own shutdown still runs (here: the test's marker script).
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(tree.Path("data/lcldown-ran")).empty(); }, 10000));
    sim->Ok("silence off");
    ASSERT_TRUE(WaitLog("  Communication with the UPS restored\r\n", 60000)) << Log();
    // Polling goes on, and the UPS-off asked for during the outage never
    // reaches the UPS.
    const auto polls = [&] {
        const std::string bytes = sim->ReceivedBytes();
        size_t n = 0;
        for (size_t at = bytes.find("Q1\r"); at != std::string::npos; at = bytes.find("Q1\r", at + 1)) ++n;
        return n;
    };
    const size_t before = polls();
    EXPECT_TRUE(WaitUntil([&] { return polls() >= before + 3; }, 15000));
    EXPECT_EQ(sim->ReceivedBytes().find("S03"), std::string::npos);
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0);
}

TEST_F(VarrowTest, DataFileHasTheHeaderAndOneRowPerSample) {
    StartSim();
    Start();
    ASSERT_TRUE(
        WaitUntil([&] { return DataFile().find("\r\n", DataFile().find("\r\n") + 2) != std::string::npos; }, 15000));
    std::string data = DataFile();
    EXPECT_EQ(data.rfind("Date,Time,InputVoltage_R(V),InputVoltage_S(V),InputVoltage_T(V),OutputVoltage_R(V),"
                         "OutputVoltage_S(V),OutputVoltage_T(V),OutputPower_R(%),",
                         0),
              0u)
        << data;
    StringList rows;
    SplitString("\r\n", data, rows, true);
    StringList columns;
    SplitStringByChar(rows[1], ',', columns, false);
    ASSERT_EQ(columns.size(), 14u) << rows[1];
    EXPECT_EQ(columns[2], "230");
    EXPECT_EQ(columns[11], "27.4");
}

TEST_F(VarrowTest, TimeLeftRunningOutSwitchesTheUpsOffAndRunsTheShutdownScript) {
    Set("UpsOffEnabled", 1);
    Set("UpsOffDelay", 180);
    Set("UpsOnEnabled", 1);
    Set("UpsOnDelay", 3600);
    Set("UpsFixedTime", 8);  // the model has no calibration: 8 s of autonomy
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650"));
    sim->Ok("mains off");
    ASSERT_TRUE(WaitLog("  Shutdown of the computer\r\n", 20000)) << Log();
    ASSERT_TRUE(WaitUntil([&] { return sim->Command("get shutdown") == "ok S03R0060"; }, 5000))
        << sim->Command("get shutdown");
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(tree.Path("data/lcldown-ran")) == "ran\n"; }, 5000));
    // Once only, while the UPS stays on battery.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(ReadFile(tree.Path("data/lcldown-ran")), "ran\n");
    EXPECT_EQ(LogCount("Shutdown of the computer"), 1u);
    EXPECT_EQ(sim->ReceivedBytes().find("S03R0060\r"), sim->ReceivedBytes().rfind("S03R0060\r"));
}

// The computer's shutdown stops the server in its turn: it ends in order.
TEST_F(VarrowTest, AStopSignalDuringTheComputersShutdownEndsTheServerInOrder) {
    Set("UpsOffEnabled", 1);
    Set("UpsOffDelay", 180);
    Set("UpsOnEnabled", 1);
    Set("UpsOnDelay", 3600);
    Set("UpsFixedTime", 8);
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650"));
    sim->Ok("mains off");
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(tree.Path("data/lcldown-ran")) == "ran\n"; }, 20000)) << Log();
    ASSERT_TRUE(WaitUntil([&] { return sim->Command("get shutdown") == "ok S03R0060"; }, 5000));
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0) << varrow->Stderr();
    const std::string log = Log();
    EXPECT_LT(log.find("  Shutdown of the computer\r\n"), log.find("  UPS Server stopped\r\n")) << log;
    sim->Ok("mains on");
}

TEST_F(VarrowTest, ALinkThatFallsSilentIsReportedLostAndRestored) {
    ASSERT_TRUE(SetReplyTimeout("Vela 650", 1));
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650"));
    sim->Ok("silence on");
    ASSERT_TRUE(WaitLog("  Communication with the UPS lost\r\n", 30000)) << Log();
    sim->Ok("silence off");
    ASSERT_TRUE(WaitLog("  Communication with the UPS restored\r\n", 30000)) << Log();
}

TEST_F(VarrowTest, ADiagnosticPortInUseIsReportedAndTheServerRunsOn) {
    int error = 0;
    platform::TcpListener taken = platform::TcpListener::Listen("0.0.0.0", 0, error);
    ASSERT_TRUE(taken.Valid()) << error;
    Set("SrvListenPort", taken.Port());
    StartSim();
    Start();
    std::string text = "The port " + std::to_string(taken.Port()) + " is already in use";
    ASSERT_TRUE(WaitLog(text)) << Log();
    EXPECT_FALSE(LogHas(text + ": the UPS Server runs without the diagnostic service. - "));
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log();
}

TEST_F(VarrowTest, AFatalStartErrorIsLoggedAndEndsTheProgram) {
    SetText("UpsModelName", "No such model");
    StartSim();
    Start();
    EXPECT_EQ(varrow->Wait(15000), 1);
    EXPECT_TRUE(LogHas(" - The server cannot start.\r\n")) << Log();
    EXPECT_TRUE(LogHas("  The UPS model database")) << Log();
    EXPECT_FALSE(platform::WindowClassExists(tree.RuntimeDir().string(), "TFrmStart9x"));
}

TEST_F(VarrowTest, WithoutItsInstallationFolderItSaysSoAndEnds) {
    // No message box program can be found then: the text goes to stderr.
    ASSERT_TRUE(DeleteRegValue(kGlobalsKey, "InstallPath", tree.Registry()));
    StartSim();
    Start();
    EXPECT_EQ(varrow->Wait(15000), 1);
    EXPECT_NE(varrow->Stderr().find("Invalid setup.\n Pls. uninstall and then install this software again.\n"),
              std::string::npos)
        << varrow->Stderr();
    EXPECT_EQ(Log(), "");
}

TEST_F(VarrowTest, ItsWindowClassLeavesNothingForOthersToLock) {
    const std::string dir = tree.RuntimeDir().string();
    const std::string lock = dir + "/TFrmStart9x.lock";
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << varrow->Stderr();
    ASSERT_TRUE(std::filesystem::exists(lock));
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0);
    EXPECT_FALSE(std::filesystem::exists(lock));

    // A server that was killed leaves its files; whoever locks the file it
    // left does not make a server look running.
    Start();
    ASSERT_TRUE(WaitUntil([&] { return LogCount("UPS identified: Vela 650") == 2; }, 15000)) << varrow->Stderr();
    varrow->Signal(SIGKILL);
    varrow->Wait(15000);
    ASSERT_TRUE(std::filesystem::exists(lock));
    const int squatter = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(squatter, 0);
    ASSERT_EQ(::flock(squatter, LOCK_EX), 0);
    EXPECT_FALSE(platform::WindowClassExists(dir, "TFrmStart9x"));

    // The next server takes the class over and is seen.
    Start();
    EXPECT_TRUE(WaitUntil([&] { return platform::WindowClassExists(dir, "TFrmStart9x"); }, 15000)) << varrow->Stderr();
    ::close(squatter);
}

// The service wrapper with the real server: the service stop closes the
// server's window and the server stops in order; a server that dies under
// the service ends the service.
TEST_F(VarrowTest, UnderTheServiceWrapperTheServerStopsInOrderAndItsDeathEndsTheService) {
    const std::string dir = tree.RuntimeDir().string();
    StartSim();
    {
        ChildProgram haldane({tree.Path("bin/Haldane")}, Environment());
        ASSERT_TRUE(WaitLog("UPS identified: Vela 650", 30000)) << Log() << haldane.Stderr();
        ASSERT_TRUE(WaitUntil([&] { return platform::WindowClassExists(dir, "TFrmStart9x"); }, 15000));
        std::this_thread::sleep_for(std::chrono::seconds(7));
        ASSERT_TRUE(haldane.Signal(SIGTERM));
        EXPECT_EQ(haldane.Wait(40000), 0) << haldane.Stderr();
        EXPECT_TRUE(LogHas("  UPS Server stopped\r\n")) << Log();
        EXPECT_FALSE(platform::WindowClassExists(dir, "TFrmStart9x"));
    }
    {
        ChildProgram haldane({tree.Path("bin/Haldane")}, Environment());
        ASSERT_TRUE(WaitUntil([&] { return LogCount("UPS identified: Vela 650") == 2; }, 30000)) << Log();
        std::this_thread::sleep_for(std::chrono::seconds(7));
        std::string pids =
            ReadFile("/proc/" + std::to_string(haldane.Pid()) + "/task/" + std::to_string(haldane.Pid()) + "/children");
        ASSERT_FALSE(pids.empty());
        ASSERT_EQ(::kill(std::stoi(pids), SIGKILL), 0);
        EXPECT_EQ(haldane.Wait(15000), 1) << haldane.Stderr();
    }
}

TEST_F(VarrowTest, TheServiceWrapperReplacesAServerRunningOutsideIt) {
    const std::string dir = tree.RuntimeDir().string();
    StartSim();
    Start({});
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log();
    ChildProgram haldane({tree.Path("bin/Haldane")}, Environment());
    EXPECT_EQ(varrow->Wait(20000), 0);
    ASSERT_TRUE(WaitUntil([&] { return LogCount("UPS identified: Vela 650") == 2; }, 30000))
        << Log() << haldane.Stderr();
    std::this_thread::sleep_for(std::chrono::seconds(8));
    EXPECT_TRUE(haldane.Running()) << haldane.Stderr();
    EXPECT_TRUE(platform::WindowClassExists(dir, "TFrmStart9x"));
    haldane.Signal(SIGTERM);
    EXPECT_EQ(haldane.Wait(40000), 0) << haldane.Stderr();
    EXPECT_EQ(LogCount("  UPS Server stopped\r\n"), 2u) << Log();
}

// A stop signal that arrives while the server starts ends it cleanly.
TEST_F(VarrowTest, AStopSignalDuringTheStartEndsTheServerInOrder) {
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("New session")) << Log();
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0) << varrow->Stderr();
    EXPECT_TRUE(LogHas("  UPS Server stopped\r\n")) << Log();
    EXPECT_FALSE(platform::WindowClassExists(tree.RuntimeDir().string(), "TFrmStart9x"));
}

// A UPS that reports its own time left (the maker's type 2) sends it with
// every status poll, also during the autonomy test: the learned autonomy is
// still the time the test ran on battery, not the UPS's remaining time.
TEST_F(VarrowTest, TheAutonomyTestLearnsTheTimeItRanOnBattery) {
    auto client = StartOnTheMakersProtocol("Brisa 2000 XR");
    ASSERT_TRUE(client);
    const auto mainDataField = [&](size_t index) { return MainDataField(*client, index); };
    // The simulated UPS reports 1200 s of its own (from its first status poll on).
    ASSERT_TRUE(WaitUntil([&] { return mainDataField(5) == "1200"; }, 10000));
    ASSERT_EQ(client->Request("<|401|1|>").value_or(""), "<|401|1|&|>");
    sim->Ok("mains off");
    ASSERT_TRUE(WaitUntil([&] { return mainDataField(1) == "1"; }, 10000));
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const StringList stopped = DiagClient::Items(client->Request("<|401|0|>").value_or(""));
    ASSERT_EQ(stopped.size(), 3u);
    EXPECT_EQ(stopped[1], "3");
    const int learned = std::stoi(stopped[2]);
    EXPECT_GE(learned, 1);
    EXPECT_LT(learned, 600);  // seconds on battery, far from the UPS's 1200
    EXPECT_EQ(ReadRegInteger(kUpsServerKey, "UpsAutonomyTime", 0, false, tree.Registry()), learned);
    EXPECT_EQ(Read("UpsLoadPercent"), "15");
    sim->Ok("mains on");
}

TEST_F(VarrowTest, AStopSignalDuringAnAutonomyTestStopsTheTestFirst) {
    auto client = StartOnTheMakersProtocol("Brisa 2000 XR");
    ASSERT_TRUE(client);
    const auto mainDataField = [&](size_t index) { return MainDataField(*client, index); };
    ASSERT_EQ(client->Request("<|401|1|>").value_or(""), "<|401|1|&|>");
    sim->Ok("mains off");
    ASSERT_TRUE(WaitUntil([&] { return mainDataField(1) == "1"; }, 10000));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(20000), 0);
    EXPECT_TRUE(LogHas("  UPS Server stopped\r\n")) << Log();
    const int learned = ReadRegInteger(kUpsServerKey, "UpsAutonomyTime", 0, false, tree.Registry());
    EXPECT_GE(learned, 1) << Log();
    sim->Ok("mains on");
}

// A test stopped on mains before any time on battery measured nothing: every
// client is told the end with the autonomy "&", and the learned one stays.
TEST_F(VarrowTest, AnAutonomyTestStoppedBeforeAnyTimeOnBatteryEndsWithoutAnAutonomy) {
    Set("UpsAutonomyTime", 300);
    auto client = StartOnTheMakersProtocol("Brisa 2000 XR");
    ASSERT_TRUE(client);
    auto watcher = DiagClient::Connect(
        static_cast<uint16_t>(ReadRegInteger(kUpsServerKey, "SrvListenPort", 0, false, tree.Registry())));
    ASSERT_TRUE(watcher);
    // Answered, so the server has taken the connection in before the test
    // starts.
    ASSERT_EQ(DiagClient::Items(watcher->Request("<|101|>").value_or("")).size(), 8u);
    ASSERT_EQ(client->Request("<|401|1|>").value_or(""), "<|401|1|&|>");
    EXPECT_EQ(watcher->Receive().value_or(""), "<|401|1|&|>");
    EXPECT_EQ(client->Request("<|401|0|>").value_or(""), "<|401|3|&|>");
    EXPECT_EQ(watcher->Receive().value_or(""), "<|401|3|&|>");
    EXPECT_TRUE(WaitLog("Autonomy test ended without a result")) << Log();
    EXPECT_EQ(ReadRegInteger(kUpsServerKey, "UpsAutonomyTime", 0, false, tree.Registry()), 300);
    // Asked again later, the state is idle again, with nothing measured.
    EXPECT_EQ(client->Request("<|401|0|>").value_or(""), "<|401|0|&|>");
}

// The location typed into the registry by hand with the reply's separator in
// it: the identification keeps its eleven fields, so a monitor proves its
// password over the right one, and the start says once what it cleaned.
TEST_F(VarrowTest, AHandEditedLocationWithTheSeparatorKeepsTheIdentificationsFields) {
    SetText("SrvLocation", "Lab|7 #x");
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    auto client = StartOnTheMakersProtocol("Brisa 2000 XR");
    ASSERT_TRUE(client);
    for (int i = 0; i < 3; ++i) {
        const std::string identity = client->Request("<|100|>").value_or("");
        const StringList items = DiagClient::Items(identity);
        ASSERT_EQ(items.size(), 12u) << identity;
        EXPECT_EQ(items[10], "Lab7 #x");
        EXPECT_EQ(items[11].size(), 32u) << "the challenge";
    }
    EXPECT_EQ(client->ProvePassword("open sesame"), "<|160|1|>");
    EXPECT_EQ(client->ProvePassword("open says me"), "<|160|0|>");
    EXPECT_EQ(LogCount("The setting SrvLocation holds"), 1u) << Log();
    EXPECT_EQ(Read("SrvLocation"), "Lab|7 #x") << "the stored value is left as it is";
}

}  // namespace
}  // namespace ondalink::test

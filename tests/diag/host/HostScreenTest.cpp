// The diagnostic host on a real X display (run under xvfb-run by CTest):
// the program ends on SIGTERM and SIGINT in every state of its connection
// and whatever dialog is open, and pictures of what changed stay in the
// build folder for a look (a server that never answers
// the module list while the log is asked for, the about box, six windows
// tiled).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "diag/host/FileView.h"
#include "diag/host/FrmTeskal.h"
#include "diag/host/HostDialogs.h"
#include "gui/QtDesktopUi.h"
#include "platform/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeDiagServer.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/StagedTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::host {
namespace {

namespace fs = std::filesystem;

bool Spin(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

std::string IdentityLine(const std::string& model) {
    return "<|100|" + model + "|Vela|1|900|1000|1.2|SN42|StubPlugin.so|1|Lab||>";
}

class HostScreen : public testing::Test {
protected:
    static void TearDownTestSuite() {
        DesktopUiHook::Instance().Install(nullptr);
        test::QtTestApp::DestroyForSuite();
    }
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (run under xvfb-run)";
        test::QtTestApp::CreateForSuite(test::QtDisplay::OnDisplay);
        DesktopUiHook::Instance().Install(std::make_shared<gui::QtDesktopUi>());
        test::WriteFile(tree.File("languages/English.lng"), test::ReadFile(ONDALINK_SOURCE_LANGUAGE_FILE));
        fs::create_directories(tree.File("custom"));
        fs::copy_file(ONDALINK_STUB_PLUGIN, tree.File("custom/StubPlugin.so"));
        fs::permissions(tree.File("custom/StubPlugin.so"), fs::perms(0755));
        registry->CreateKey(kTeskalKey);
        server.SetReply(100, {IdentityLine("Brisa 1000")});
        server.SetReply(101, {"<|101|0|0|250|30|900|1000|0|>"});
    }

    std::unique_ptr<FrmTeskal> Window() {
        HostOutside outside;
        outside.notice = [](const std::string&, int) {};
        outside.open = [](const std::string&) {};
        auto window = std::make_unique<FrmTeskal>(tree.path().string() + "/", "English.lng", std::vector<std::string>{},
                                                  *registry, outside);
        window->resize(1000, 700);
        window->show();
        window->Start();
        // Past the start-up: the first tick opens no connect dialog.
        window->Core().SetStartupState(3);
        return window;
    }

    static void Shoot(QWidget& widget, const char* name) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        QTest::qWait(300);
        const QPixmap shot = widget.screen()->grabWindow(widget.winId());
        ASSERT_FALSE(shot.isNull());
        const QString file = QStringLiteral(ONDALINK_SCREENSHOT_DIR "/") + name;
        ASSERT_TRUE(shot.save(file));
        EXPECT_GT(fs::file_size(file.toStdString()), 3000u);
    }

    test::TempDir tree{"host-screen"};
    std::unique_ptr<platform::Registry> registry = platform::MakeMemoryRegistry();
    test::FakeDiagServer server;
};

// The server never answers the module list (130) that follows the
// identification. View Log File still reaches it one time-out later, and a
// battery test a tool queued and took back when it gave up never does.
TEST_F(HostScreen, SilentServerStillGetsTheLogRequest) {
    server.SetReply(200, {"<|200|3|>", "<|200|1|01/02/2026 10:00:00 UPS Server started|>",
                          "<|200|2|01/02/2026 10:00:02 UPS identified: Brisa 1000|>",
                          "<|200|3|01/02/2026 10:05:00 Mains failure|>", "<|200|@|>"});
    auto window = Window();
    window->Core().Settings().ipAddr = "127.0.0.1";
    window->Core().Settings().ipPort = server.Port();
    window->Core().ConnectToServer();
    ASSERT_TRUE(Spin([&] { return window->Core().State() == LinkState::Connected; }));
    const auto asked130 = [&](long times) {
        const StringList now = server.Requests();
        return std::count(now.begin(), now.end(), "<|130|>") >= times;
    };
    ASSERT_TRUE(Spin([&] { return asked130(1); }));
    QElapsedTimer asked;
    asked.start();
    window->Bridge().QueueRequest("<|400|>");  // a tool's request, as the plug-in queues it
    window->FileViewFile(200);
    window->Bridge().WithdrawRequest("<|400|>");  // the tool gave up waiting
    ASSERT_TRUE(Spin([&] { return window->FindFileView(200) != nullptr; }, 30000)) << "the log request never went out";
    // A figure for the record, not a limit: at most one time-out (10 s).
    RecordProperty("log_view_after_ms", static_cast<int>(asked.elapsed()));
    EXPECT_TRUE(window->FindFileView(200)->Text().contains("Mains failure"));
    const StringList requests = server.Requests();
    const auto log = std::find(requests.begin(), requests.end(), "<|200|>");
    ASSERT_NE(log, requests.end());
    EXPECT_EQ(std::find(requests.begin(), requests.end(), "<|400|>"), requests.end()) << "a withdrawn test was sent";
    // The unanswered module list follows the log request.
    EXPECT_TRUE(Spin([&] { return asked130(2); }));
    Shoot(*window, "teskal-silent-server-log.png");
}

TEST_F(HostScreen, AboutBoxPicture) {
    LangFileTexts texts(tree.File("languages/English.lng"));
    AboutDialog about(texts);
    about.Prepare(tree.File("bin/Teskal"), tree.File("custom"));
    about.show();
    Shoot(about, "teskal-about.png");
}

TEST_F(HostScreen, SixWindowsTiledPicture) {
    auto window = Window();
    for (int i = 0; i < 6; ++i) {
        auto* content = new QWidget;
        content->setMinimumSize(220, 140);
        QMdiSubWindow* sub = window->Mdi()->addSubWindow(content);
        sub->setWindowTitle(QString("Window %1").arg(i + 1));
        sub->show();
    }
    window->Action("WindowTileHorizontal")->trigger();
    QApplication::processEvents();
    const QRect area = window->Mdi()->viewport()->rect();
    for (QMdiSubWindow* sub : window->Mdi()->subWindowList()) {
        EXPECT_TRUE(area.contains(sub->geometry())) << sub->windowTitle().toStdString();
    }
    Shoot(*window, "teskal-tile-six.png");
}

// A loopback port that takes no connection: its listener's queue is full
// (one connection waits there, never accepted), so a connect's SYN is
// dropped and the connect stays under way until its time-out.
class FullListener {
public:
    FullListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) port_ = 0;
    }
    ~FullListener() {
        if (filler_ >= 0) ::close(filler_);
        if (listener_ >= 0) ::close(listener_);
    }
    uint16_t Port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    uint16_t port_ = 0;
};

// True while a socket of this machine has a connect to the loopback port
// under way (SYN sent, no answer).
bool ConnectUnderWay(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    const std::string remote = fmt::format("0100007F:{:04X}", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        fields >> slot >> local >> peer >> state;
        if (peer == remote && state == "02") return true;
    }
    return false;
}

// Every file left under a folder (folders themselves do not count).
std::vector<std::string> FilesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_directory(ec)) files.push_back(it->path().string());
    }
    return files;
}

// How bin/Teskal is started and brought into the state a stop signal then
// finds it in.
struct StopCase {
    const char* name;
    bool commandLine;  // "C127.0.0.1" "P<port>"; otherwise the connect dialog
    enum class Server { Silent, Identifies, WithPassword, NeverAccepts } server;
    // Keys pressed, in order, once the step before them showed its window
    // (title first, then the keys); none: the state comes by itself.
    std::vector<std::vector<std::string>> keys;
    // The state has been reached.
    enum class Reached { ConnectDialog, Connecting, Identifying, Proving, Connected, Box, ToolDialog } reached;
};

using Server = StopCase::Server;
using Reached = StopCase::Reached;

const StopCase kStopCases[] = {
    {"ConnectDialogOpen", false, Server::Silent, {}, Reached::ConnectDialog},
    {"ConnectingToAPortThatNeverAccepts", true, Server::NeverAccepts, {}, Reached::Connecting},
    {"IdentifyingAfterTheDialog", false, Server::Silent, {{"Connect to a UPS Server", "Return"}}, Reached::Identifying},
    {"IdentifyingFromTheCommandLine", true, Server::Silent, {}, Reached::Identifying},
    {"ProvingThePassword",
     true,
     Server::WithPassword,
     {{"Teskal Monitor", "alt+t", "Return"}, {"Password", "x", "Return"}},
     Reached::Proving},
    {"Connected", true, Server::Identifies, {}, Reached::Connected},
    {"BoxOpen", true, Server::Identifies, {}, Reached::Box},
    {"PluginToolDialogOpen", true, Server::Identifies, {{"Teskal Monitor", "alt+t", "Return"}}, Reached::ToolDialog},
};

class ProgramStop : public HostScreen, public testing::WithParamInterface<std::tuple<StopCase, int>> {
protected:
    // The names of the windows on the display.
    std::string Windows() const { return test::RunProgram({"xwininfo", "-root", "-tree"}, env_, 10000).out; }
    bool HasWindow(const std::string& title) const { return Windows().find("\"" + title + "\"") != std::string::npos; }
    bool Asked(const std::string& prefix) const {
        const StringList asked = server.Requests();
        return std::any_of(asked.begin(), asked.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    std::vector<std::string> env_;
};

// bin/Teskal ends on SIGTERM and on SIGINT in every state of its
// connection, with whatever dialog or box is open: in order (exit code 0),
// within a few seconds, leaving nothing in its runtime folders and saving
// no connection settings.
TEST_P(ProgramStop, EndsAtOnceLeavingNothingBehind) {
    const auto& [c, signal] = GetParam();
    test::StagedTree staged;
    env_ = staged.Environment();
    env_.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
    env_.push_back("CI=true");
    env_.push_back("ONDALINK_SHUTDOWN_DRYRUN=" + staged.Path("data/dryrun.log"));
    fs::copy_file(ONDALINK_STUB_PLUGIN, staged.Path("custom/StubPlugin.so"), fs::copy_options::overwrite_existing);
    fs::permissions(staged.Path("custom/StubPlugin.so"), fs::perms(0755));

    FullListener full;
    uint16_t port = server.Port();
    server.SetReply(130, {"<|130|0|>"});
    switch (c.server) {
        case Server::Silent:
            server.SetReply(100, {});
            break;
        case Server::Identifies:
            break;
        case Server::WithPassword:
            server.SetReply(100, {"<|100|Brisa 1000|Vela|1|900|1000|1.2|SN42|StubPlugin.so|1|Lab|c0ffee|>"});
            break;
        case Server::NeverAccepts:
            ASSERT_NE(full.Port(), 0);
            port = full.Port();
            break;
    }
    // The hive names the server; a trailing blank tells whether a connect
    // wrote the address back.
    platform::Registry& hive = staged.Registry();
    hive.CreateKey(kTeskalKey);
    WriteRegString(kTeskalKey, "IpAddr", "127.0.0.1 ", hive);
    WriteRegInteger(kTeskalKey, "IpPort", port, hive);
    WriteRegBool(kTeskalKey, "LocalHost", false, hive);

    std::vector<std::string> argv{staged.Path("bin/Teskal")};
    if (c.commandLine) {
        argv.push_back("C127.0.0.1");
        argv.push_back("P" + std::to_string(port));
    }
    test::ChildProgram teskal(argv, env_);
    const auto identified = [&] { return Asked("<|130|>"); };
    for (const std::vector<std::string>& keys : c.keys) {
        ASSERT_TRUE(test::WaitUntil([&] { return (!c.commandLine || identified()) && HasWindow(keys[0]); }, 30000))
            << c.name << ": no window " << keys[0] << "\n"
            << teskal.Output();
        std::vector<std::string> press{ONDALINK_XKEYS};
        press.insert(press.end(), keys.begin(), keys.end());
        const test::ProgramResult pressed = test::RunProgram(press, env_, 10000);
        ASSERT_EQ(pressed.exitCode, std::optional<int>(0)) << pressed.Output();
    }
    std::function<bool()> reached;
    switch (c.reached) {
        case Reached::ConnectDialog:
            reached = [&] { return HasWindow("Connect to a UPS Server"); };
            break;
        case Reached::Connecting:
            reached = [&] { return ConnectUnderWay(port); };
            break;
        case Reached::Identifying:
            reached = [&] { return Asked("<|100|>"); };
            break;
        case Reached::Proving:
            reached = [&] { return Asked("<|160|"); };
            break;
        case Reached::Connected:
            reached = [&] { return Asked("<|101|>"); };
            break;
        case Reached::Box:
            ASSERT_TRUE(test::WaitUntil([&] { return Asked("<|101|>"); }, 30000))
                << fmt::format("{}", fmt::join(server.Requests(), " ")) << "\n"
                << teskal.Output();
            server.Broadcast("<|309|0|>");  // the server refused a shutdown: a warning box
            reached = [&] { return HasWindow("Ondalink"); };
            break;
        case Reached::ToolDialog:
            reached = [&] { return HasWindow("Stub Tool"); };
            break;
    }
    ASSERT_TRUE(test::WaitUntil(reached, 30000))
        << c.name << ": state not reached; asked " << fmt::format("{}", fmt::join(server.Requests(), " ")) << "\n"
        << teskal.Output();

    // The program in that state, for a look.
    QTest::qWait(300);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QStringLiteral(ONDALINK_SCREENSHOT_DIR "/teskal-stop-") + c.name + ".png"));

    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(teskal.Signal(signal)) << c.name;
    const std::optional<int> status = teskal.Wait(10000);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    // A figure for the record: the end should come within 2 s; the limit
    // asserted leaves room for a loaded machine.
    RecordProperty("signal_to_end_ms", static_cast<int>(tookMs));
    std::printf("[ stop     ] %s %s: %s\n", c.name, signal == SIGTERM ? "SIGTERM" : "SIGINT",
                status ? fmt::format("{} ms", tookMs).c_str() : "still running after 10 s");
    ASSERT_TRUE(status.has_value()) << c.name << ": still running 10 s after the signal";
    EXPECT_EQ(*status, 0) << c.name << ": " << teskal.Output();
    EXPECT_EQ(FilesUnder(staged.RuntimeDir()), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(FilesUnder(staged.SessionRuntimeDir()), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(ReadRegString(kTeskalKey, "IpAddr", "", false, hive), "127.0.0.1 ") << c.name;
    EXPECT_EQ(ReadRegInteger(kTeskalKey, "IpPort", 0, false, hive), port) << c.name;
    EXPECT_FALSE(ReadRegBool(kTeskalKey, "LocalHost", true, false, hive)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(EveryState, ProgramStop,
                         testing::Combine(testing::ValuesIn(kStopCases), testing::Values(SIGTERM, SIGINT)),
                         [](const testing::TestParamInfo<std::tuple<StopCase, int>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == SIGTERM ? "_SIGTERM" : "_SIGINT");
                         });

}  // namespace
}  // namespace ondalink::host

// The diagnostic host on a real X display (run under xvfb-run by CTest):
// the program ends on SIGTERM whatever dialog is open, and pictures of what
// changed stay in the build folder for a look (a server that never answers
// the module list while the log is asked for, the about box, six windows
// tiled).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <filesystem>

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
    ASSERT_TRUE(window->Core().ConnectToServer());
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

// bin/Teskal itself ends on SIGTERM, in order (exit code 0) and at once,
// whatever it is doing: its connect dialog open at the start, or waiting
// for a server that accepted the connection but does not identify itself
// (a connect from the command line). The identification wait is 10 s: the
// end must come well before it.
TEST_F(HostScreen, ProgramEndsOnSigtermWhileItConnects) {
    server.SetReply(100, {});  // never identifies
    test::StagedTree staged;
    std::vector<std::string> env = staged.Environment();
    env.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
    env.push_back("CI=true");
    env.push_back("ONDALINK_SHUTDOWN_DRYRUN=" + staged.Path("data/dryrun.log"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<bool()> busy;
    };
    const Case cases[] = {
        {"connect dialog",
         {},
         [&] {
             const test::ProgramResult windows = test::RunProgram({"xwininfo", "-root", "-tree"}, env, 10000);
             return windows.out.find("\"Connect to a UPS Server\"") != std::string::npos;
         }},
        {"identification wait",
         {"C127.0.0.1", "P" + std::to_string(server.Port())},
         [&] {
             const StringList asked = server.Requests();
             return std::find(asked.begin(), asked.end(), "<|100|>") != asked.end();
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{staged.Path("bin/Teskal")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test::ChildProgram teskal(argv, env);
        ASSERT_TRUE(test::WaitUntil(c.busy, 30000)) << c.name << ": " << teskal.Output();
        ASSERT_TRUE(teskal.Signal(SIGTERM)) << c.name;
        const std::optional<int> status = teskal.Wait(8000);
        ASSERT_TRUE(status.has_value()) << c.name << ": still running";
        EXPECT_EQ(*status, 0) << c.name << ": " << teskal.Output();
    }
}

}  // namespace
}  // namespace ondalink::host

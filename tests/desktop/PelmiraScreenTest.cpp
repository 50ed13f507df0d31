// The RS configuration program on a real X display (run under xvfb-run by
// CTest) in a staged tree: first use installs the RS server's service on the
// built-in manager, OK with Yes and a new port restarts bin/Carrowby there,
// bin/Stobart's commands reach it; the alive test asks the real bin/Varrow.
// Then bin/Pelmira itself as a child. The pictures stay in the build folder.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <deque>

#include "common/NtUtils.h"
#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "rs/pelmira/FrmPelmira.h"
#include "rs/pelmira/PelmiraDialogs.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/rs/RsTestSupport.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScopedEnv.h"

// Declared at global scope because it is the C library's variable: inside the namespace below the
// same line would declare another one. CurrentEnvironment() reads it.
extern char** environ;

namespace ondalink::test {
namespace {

// The build passes the folder as a string literal. It has to exist already, since saving a QImage
// creates no folders and returns false instead.
const std::string kShots = ONDALINK_SCREENSHOT_DIR;

// Drives the real window with its dialogs replaced by functions that record into this fixture or
// answer from it. Those functions hold the fixture's pointer, so a window must not outlive the
// test that made it.
class PelmiraScreen : public VarrowFixture {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // An empty DISPLAY counts as none. The skip leaves SetUp() before Qt starts, because a Qt
        // application that cannot reach its display ends the whole process. TearDown() still runs
        // after a skip.
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (run under xvfb-run)";
        test::QtTestApp::CreateForSuite(test::QtDisplay::OnDisplay);
        // This process and the daemons its service manager starts read the
        // machine's registry of the test main: it points at the tree.
        WriteRegString(kGlobalsKey, "InstallPath", tree.InstallPath());
        WriteRegString(kGlobalsKey, "LanguageFile", "English.lng");
        WriteRegString(kGlobalsKey, "ProductVersion", "1.0.0");
        // Settings that an earlier test saved with OK would otherwise be there when the next one
        // starts.
        platform::MachineRegistry().DeleteKey(kRsSystemKey);
        // A script without commands, so running it does nothing and succeeds. It needs the execute
        // bit, which a newly written file does not have.
        WriteFile(tree.Path("script/system/rsdown.sh"), "#!/bin/sh\n");
        std::filesystem::permissions(tree.Path("script/system/rsdown.sh"), std::filesystem::perms::owner_all);
    }
    // The service is stopped before it is removed, so no server process stays behind. The check is
    // needed because the tests that never press OK install no service.
    void TearDown() override {
        if (ServiceExists(rs::kRsServiceName)) {
            StopServiceAndWait(rs::kRsServiceName);
            RemoveService(rs::kRsServiceName);
        }
    }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }
    // Window 0 means the whole screen, so the picture also holds windows of other processes. The
    // test of bin/Pelmira as a child depends on that.
    static QImage GrabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    // First use starts from the defaults; otherwise the strict load has to find what an earlier
    // window saved. The load is checked with EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    std::unique_ptr<rs::TFrmPelmira> MakeWindow(bool firstUse) {
        rs::TRsSetupData data;
        EXPECT_TRUE(rs::LoadRsSettings(data, firstUse ? rs::kRsLoadDefaults : rs::kRsLoadStrict));
        auto window = std::make_unique<rs::TFrmPelmira>(std::move(data), firstUse, true);
        rs::PelmiraUi& ui = window->Ui();
        ui.message = [this](const std::string& text, int) { messages.push_back(text); };
        // The answer is read when the question comes, not when the window is made, so a test can
        // still change it after MakeWindow().
        ui.askRestart = [this](const std::string&) { return answer; };
        ui.editAddress = [](const QString&, const std::string&) { return std::optional<std::string>("127.0.0.1"); };
        // Each alive test replaces the rows of the one before; a test that needs both must copy
        // the first.
        ui.showResults = [this](const std::vector<rs::AliveResultRow>& rows) { results = rows; };
        return window;
    }
    // Counts the log texts that begin with the phrase. The log is not cleared between messages, so
    // the count is 1 after the first message and 2 after the second.
    int MessagesLogged() const {
        int n = 0;
        for (const std::string& t : LogTextsOf(tree.Path("data/rs_log.txt"))) {
            n += t.rfind("MESSAGE command received from", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    ProgramResult Stobart(uint16_t port, const std::string& text) {
        return RunProgram({tree.Path("bin/Stobart"), "-a:127.0.0.1", "-p:" + std::to_string(port), "-m:" + text},
                          CurrentEnvironment());
    }
    // Copied anew at each call, so children also get DISPLAY and the two console variables set by
    // the members below.
    static std::vector<std::string> CurrentEnvironment() {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        return env;
    }

    // The RS server shows its messages to the console user: here a fake
    // console session records them instead of opening boxes on the display.
    ScopedEnv consoleUser_{"ONDALINK_CONSOLE_SESSION_USER", std::string("present")};
    ScopedEnv consoleLog_{"ONDALINK_CONSOLE_SESSION_LOG", tree.Path("console-launches.txt")};
    std::vector<std::string> messages;
    std::vector<rs::AliveResultRow> results;
    rs::RestartAnswer answer = rs::RestartAnswer::No;
};

TEST_F(PelmiraScreen, FirstUseInstallsTheServiceAndYesRestartsItOnTheNewPort) {
    ASSERT_FALSE(ServiceExists(rs::kRsServiceName));
    const uint16_t firstPort = FreePort();
    {
        auto window = MakeWindow(true);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->CmdInsertClick();
        window->SpnPort()->setValue(firstPort);
        window->CmdOkClick();
        ASSERT_TRUE(window->Closed()) << (messages.empty() ? "" : messages.back());
    }
    ASSERT_TRUE(ServiceExists(rs::kRsServiceName));
    // OK on first use installs the service without starting it, so the test starts it before
    // sending anything.
    EXPECT_FALSE(IsServiceRunning(rs::kRsServiceName));
    ASSERT_TRUE(StartServiceAndWait(rs::kRsServiceName));
    EXPECT_NE(Stobart(firstPort, "first").Output().find("- Command sent properly."), std::string::npos);
    // The server writes its log in another process, possibly after Stobart has ended, so the count
    // is polled.
    ASSERT_TRUE(WaitUntil([&] { return MessagesLogged() == 1; }));
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFile(tree.Path("console-launches.txt")).find("first") != std::string::npos; }));

    const uint16_t newPort = FreePort();
    // The check after the second OK must see just the messages of the second window.
    messages.clear();
    auto window = MakeWindow(false);
    window->move(40, 40);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->SpnPort()->setValue(newPort);
    // Being exposed does not mean being painted: the wait runs the event loop so that the drawing
    // reaches the display before the picture is taken.
    QTest::qWait(300);
    ASSERT_TRUE(GrabScreen().save(QString::fromStdString(kShots + "/pelmira-xvfb.png")));
    {
        rs::TFrmAddress address("Edit UPS Server", "Address of the UPS Server:", "Cancel", "127.0.0.1", window.get());
        address.move(760, 60);
        address.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&address));
        window->ShowPage(4);
        QTest::qWait(300);
        ASSERT_TRUE(GrabScreen().save(QString::fromStdString(kShots + "/pelmira-about-xvfb.png")));
        window->ShowPage(0);
    }
    answer = rs::RestartAnswer::Yes;
    window->CmdOkClick();
    ASSERT_TRUE(window->Closed());
    // The streamed front() is evaluated when the check fails, which is when there is at least one
    // message.
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(IsServiceRunning(rs::kRsServiceName));
    EXPECT_NE(Stobart(newPort, "second").Output().find("- Command sent properly."), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return MessagesLogged() == 2; }));
    // The restarted server must have given up the old port, not listen on both.
    EXPECT_EQ(Stobart(firstPort, "old port").Output().find("- Command sent properly."), std::string::npos);
}

TEST_F(PelmiraScreen, TheAliveTestAsksTheRealServer) {
    uint16_t port;
    {
        int error = 0;
        // Port 0 lets the system choose a free port. The listener closes at the end of this block,
        // so that the server can bind the same number.
        platform::TcpListener probe = platform::TcpListener::Listen("0.0.0.0", 0, error);
        ASSERT_TRUE(probe.Valid()) << error;
        port = probe.Port();
    }
    Set("RsAliveEnabled", 1);
    Set("RsAlivePort", port);
    StartSim();
    Start();
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << Log() << varrow->Stderr();

    auto window = MakeWindow(true);
    window->move(40, 40);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->CmdInsertClick();
    window->ShowPage(1);
    window->ChkCheck()->setChecked(true);
    window->SpnAlivePort()->setValue(port);
    window->SpnRetries()->setValue(2);
    window->CmdTestClick();
    // A copy, because the second test below overwrites results.
    std::vector<rs::AliveResultRow> rows = results;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].ok);
    EXPECT_EQ(rows[0].attempts, "1");

    varrow->Signal(SIGTERM);
    // The second test may start once the server has exited, or it could still get an answer. With
    // two retries set, the silent server then costs both attempts, against one for the running
    // server.
    ASSERT_EQ(varrow->Wait(15000), 0);
    window->CmdTestClick();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].ok);
    EXPECT_EQ(results[0].attempts, "2");
    rows.push_back(results[0]);
    // Both rows carry the same address; the suffix tells them apart in the picture.
    rows[1].address += " (server stopped)";

    rs::TFrmAliveResults dialog("Alive Check Results", "UPS Server", "Attempts", rows);
    dialog.move(700, 60);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(300);
    ASSERT_TRUE(GrabScreen().save(QString::fromStdString(kShots + "/pelmira-alive-xvfb.png")));
    dialog.hide();

    // The wait window as the test shows it, its indicator running.
    rs::TFrmWait wait("Checking the UPS Servers, please wait...", window.get());
    wait.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wait));
    QTest::qWait(500);
    ASSERT_TRUE(GrabScreen().save(QString::fromStdString(kShots + "/pelmira-wait-xvfb.png")));
}

TEST_F(PelmiraScreen, TheProgramOpensWithTheWelcomeOnFirstUse) {
    QTest::qWait(300);
    // Taken after a short wait, so that windows of earlier tests have left the screen and the
    // first difference comes from the child.
    const QImage before = GrabScreen();
    ChildProgram pelmira({tree.Path("bin/Pelmira")}, CurrentEnvironment());
    ASSERT_TRUE(QTest::qWaitFor([&] { return GrabScreen() != before; }, 15000)) << pelmira.Stderr();
    // The first changed picture may show a window that is half drawn.
    QTest::qWait(1500);
    ASSERT_TRUE(GrabScreen().save(QString::fromStdString(kShots + "/pelmira-child-xvfb.png")));
    EXPECT_TRUE(pelmira.Running()) << pelmira.Stderr();
    pelmira.Signal(SIGTERM);
    // Any result but -1 passes: the test does not fix the exit code after SIGTERM.
    EXPECT_NE(pelmira.Wait(10000), -1);
}

}  // namespace
}  // namespace ondalink::test

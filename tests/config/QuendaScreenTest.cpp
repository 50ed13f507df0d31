// Quenda end to end on an X display (run under xvfb-run by CTest): its window
// in this process on a staged tree, saving into the tree's store and
// controlling a stand-in server (FakeVarrow as bin/Varrow) and the service
// QorVarrow on the built-in service manager; bin/Quenda as a second start.
// Every page and dialog is shot from the screen into the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/NtUtils.h"
#include "config/FrmQuenda.h"
#include "config/QuendaProgram.h"
#include "config/SystemServerControl.h"
#include "gui/QtDesktopUi.h"
#include "platform/BuiltinServiceManager.h"
#include "platform/NamedLock.h"
#include "platform/Process.h"
#include "platform/WindowClass.h"
#include "tests/config/QuendaTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DiagClient.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SimProcess.h"
#include "tests/support/WaitUntil.h"
#include "tests/tools/ToolTestSupport.h"

namespace ondalink::config {
namespace {

using ondalink::test::ChildProgram;
using ondalink::test::ScopedEnv;
using ondalink::test::WaitUntil;

// Waits 150 ms with the event loop running, so pending layout and painting reach the display
// before the grab. The picture comes from the screen by window id, so it shows what the X server
// holds and not a separate rendering of the widget. A failed assertion here leaves only this
// helper: the calling test is marked failed but goes on.
void ScreenShot(QWidget& widget, const std::string& name) {
    QTest::qWait(150);
    const QPixmap shot = widget.screen()->grabWindow(widget.winId());
    ASSERT_FALSE(shot.isNull()) << name;
    ASSERT_TRUE(shot.save(QString::fromStdString(std::string(ONDALINK_SCREENSHOT_DIR) + "/" + name + ".png")));
}

// Each test gets its own staged tree, environment and scripted desktop UI. The window and its core
// are built on demand by OpenWindow, so a test can first stage registry values, devices or a
// running server.
class QuendaScreen : public testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still runs, so TearDown has to
    // cope with a window and core that were never made.
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (run under xvfb-run)";
        ondalink::test::QtTestApp::CreateForSuite(ondalink::test::QtDisplay::OnDisplay);
        // This process and everything it starts work in the tree.
        for (const std::string& e : tree_.Environment()) {
            // Splits at the first equals sign only, so a value may contain more of them: "A=b=c"
            // sets A to "b=c". The ScopedEnv objects stay in env_ because the settings must last
            // for the whole test.
            const size_t eq = e.find('=');
            env_.push_back(std::make_unique<ScopedEnv>(e.substr(0, eq), e.substr(eq + 1)));
        }
        env_.push_back(std::make_unique<ScopedEnv>("ONDALINK_FAKE_VARROW_TRACE", trace_));
        ondalink::test::PlaceProgram(tree_.Root(), "bin/Varrow", ONDALINK_FAKE_VARROW_PATH);
        test::ConfigureTree(tree_, "Brisa 1000", "DIGI");
        WriteRegString(kUpsServerKey, "UpsNetCardAddress", "10.0.0.9", tree_.Registry());
        // The count goes with the entries numbered from zero below: 2 means Event0 and Event1.
        WriteRegInteger(kUpsServerKey, "EventCounter", 2, tree_.Registry());
        WriteRegString(kUpsServerKey, "Event0", "10|$LOG|$R_SHUT,10.0.0.7,6005|$SHUTDOWN", tree_.Registry());
        WriteRegString(kUpsServerKey, "Event1", "6|$LOG|$POPUP,*|$EMAIL,ops@example.org", tree_.Registry());
    }
    void TearDown() override {
        // The window was constructed with a reference to the core, so it has to go first.
        window_.reset();
        core_.reset();
        if (ServiceExists("QorVarrow")) {
            StopServiceAndWait("QorVarrow");
            RemoveService("QorVarrow");
        }
        // A server started by the window's OK is not the process held in fake_, so it is closed
        // through its window class.
        CloseWindowByClass("TFrmStart9x");
    }
    static void TearDownTestSuite() { ondalink::test::QtTestApp::DestroyForSuite(); }

    std::string Runtime() const { return tree_.RuntimeDir().string(); }
    bool ServerWindow() const { return platform::WindowClassExists(Runtime(), "TFrmStart9x"); }
    // Returns once the server's window class exists, so a window opened afterwards meets a server
    // that is already up. Tests that need this call it before OpenWindow.
    void StartFakeServer() {
        fake_ = std::make_unique<ChildProgram>(std::vector<std::string>{tree_.Path("bin/Varrow")},
                                               ondalink::test::ProcessEnvironment());
        ASSERT_TRUE(WaitUntil([&] { return ServerWindow(); }, 10000)) << fake_->Stderr();
    }
    // Whatever the window is to find on opening, such as the configured device and port, must be
    // staged before this call. The core has to report Ready before the window is built on it.
    void OpenWindow() {
        core_ = std::make_unique<QuendaCore>(
            QuendaCore::Environment{tree_.Registry(), server_, tree_.Path("sys"), tree_.Path("dev")});
        ASSERT_EQ(core_->FormCreate(), QuendaCore::StartResult::Ready);
        window_ = std::make_unique<TFrmQuenda>(*core_, tree_.Path("bin/Quenda"));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    std::vector<std::string> Trace() const { return ondalink::test::DryRunLines(trace_); }
    // A missing value reads as the empty string, the same as a stored empty one; use
    // RegValueExists where the difference matters.
    std::string Stored(std::string_view name) {
        return ReadRegString(kUpsServerKey, name, "", false, tree_.Registry());
    }

    // Declaration order matters: trace_ and server_ are initialised from tree_, and destruction in
    // reverse order lets the window, the core and the server control go before the tree they were
    // given.
    ondalink::test::StagedTree tree_;
    std::string trace_ = tree_.Path("data/fake-varrow.trace");
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    test::ScopedUi ui_;
    SystemServerControl server_{tree_.InstallPath()};
    std::unique_ptr<ChildProgram> fake_;
    std::unique_ptr<QuendaCore> core_;
    std::unique_ptr<TFrmQuenda> window_;
};

TEST_F(QuendaScreen, EveryPageAndDialogOnTheScreen) {
    OpenWindow();
    struct Page {
        const char* button;
        const char* name;
    } pages[] = {{"spdSystem", "system"}, {"spdShutdown", "shutdown"}, {"spdLogData", "logdata"},
                 {"spdEmail", "mail"},    {"spdEvents", "events"},     {"spdInfo", "info"}};
    for (const Page& p : pages) {
        QTest::mouseClick(window_->findChild<QPushButton*>(p.button), Qt::LeftButton);
        ScreenShot(*window_, std::string("quenda-xvfb-") + p.name);
    }
    // Opening the advanced page asks a question first; the queued Yes lets the page open.
    ui_->answers = {kIdYes};
    window_->spdAdvancedClick();
    auto* tabs = window_->findChild<QTabWidget*>("tabAdvanced");
    ASSERT_NE(tabs, nullptr);
    const char* tabNames[] = {"advanced-system", "advanced-shutdown", "advanced-rssystem"};
    for (int tab = 0; tab < 3; ++tab) {
        tabs->setCurrentIndex(tab);
        ScreenShot(*window_, std::string("quenda-xvfb-") + tabNames[tab]);
    }
    EXPECT_FALSE(tabs->isTabVisible(3)) << "Brisa 1000 offers no calibration";

    const QuendaTexts texts(core_->LanguageFile());
    // The dialogs are opened with show() and not run modally, so the test keeps control while they
    // are on screen. They are locals with window_ as parent, so they are destroyed and leave the
    // parent's child list before TearDown deletes the window.
    TFrmActions action(texts, "$R_MSG,10.0.0.7,6005", 4, window_.get());
    action.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&action));
    ScreenShot(action, "quenda-xvfb-dialog-action");
    action.close();
    std::array<bool, kLoggableItemCount> items{};
    items.fill(true);
    TfrmDataSelect data(texts, items, core_->Capabilities().LoggableItems, ",", window_.get());
    data.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&data));
    ScreenShot(data, "quenda-xvfb-dialog-data");
    data.close();
    TfrmPassword password(texts, "x", window_.get());
    password.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&password));
    ScreenShot(password, "quenda-xvfb-dialog-password");
    password.close();
    TFrmUpsList models(texts, core_->ModelNames(), window_.get());
    models.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&models));
    ScreenShot(models, "quenda-xvfb-dialog-models");
    models.close();
}

// The advanced page's question in the real box: its "^" are line breaks.
TEST_F(QuendaScreen, TheAdvancedPageQuestionShowsItsLineBreaks) {
    OpenWindow();
    // Keeps the scripted UI so that it can be put back once the real message box has been
    // answered.
    const std::shared_ptr<DesktopUi> scripted = DesktopUiHook::Instance().Installed();
    DesktopUiHook::Instance().Install(std::make_shared<gui::QtDesktopUi>());
    QString shown;
    QTimer poll;
    // The click on the advanced button blocks in the box's own event loop, so the box can only be
    // answered from a timer that fires inside that loop. Ticks that come before the box is visible
    // do nothing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        // Must come before the screenshot: that runs the event loop for 150 ms, longer than the
        // 100 ms interval, and the timer would enter this handler again.
        poll.stop();
        // The text is copied before the click below, which ends the box.
        shown = box->text();
        ScreenShot(*box, "quenda-xvfb-box-advanced-question");
        box->button(QMessageBox::No)->click();
    });
    // Started before the click, because the click does not return until the box is answered.
    poll.start(100);
    window_->spdAdvancedClick();
    DesktopUiHook::Instance().Install(scripted);
    std::string expected = ExpandLineBreaks(core_->Text("AdvancedPageMessage"));
    // Changes carriage returns to newlines one for one, so the expected text uses the same line
    // break as the text read from the box.
    std::replace(expected.begin(), expected.end(), '\r', '\n');
    EXPECT_EQ(shown.toStdString(), expected);
    // The comparison above would also pass if both texts still held their "^" marks; this check
    // and the count of two breaks rule that out.
    EXPECT_FALSE(shown.contains('^')) << shown.toStdString();
    EXPECT_EQ(shown.count('\n'), 2) << shown.toStdString();
    EXPECT_EQ(window_->CurrentPage(), QuendaPage::System) << "No keeps the page";
}

// bin/Quenda, run as root on a damaged "UPS Server.reg", shows a box and
// leaves the file as it is (the box itself is in the picture).
TEST_F(QuendaScreen, ADamagedServerHiveIsToldAndLeftAlone) {
    // The box is found among the display's windows by its title.
    try {
        // Only tells whether the tool can be run; an exception is taken to mean that it is not
        // installed.
        ondalink::test::RunProgram({"xwininfo", "-version"});
    } catch (const std::exception&) {
        GTEST_SKIP() << "needs xwininfo (x11-utils)";
    }
    const std::string hive = (tree_.RegistryDir() / "UPS Server.reg").string();
    // The text stops inside a key name, with no closing bracket. The three NUL bytes are appended
    // as a counted string, since a plain literal would end at the first one.
    const std::string damaged = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Kor";
    ondalink::test::WriteFile(hive, damaged + std::string(3, '\0'));
    const std::string before = ondalink::test::ReadFile(hive);
    ChildProgram quenda({tree_.Path("bin/Quenda")}, ondalink::test::ProcessEnvironment());
    std::string boxWindow;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto tree = ondalink::test::RunProgram({"xwininfo", "-root", "-tree"});
            // xwininfo prints the window id before the quoted title, as in 0x1a00007 "Ondalink":
            // and so on. The quotes and colon keep longer titles from matching. The search goes
            // back from the title to the nearest "0x" and takes the text up to the next space,
            // here 0x1a00007.
            const size_t at = tree.out.find("\"Ondalink\":");
            if (at == std::string::npos) return false;
            const size_t start = tree.out.rfind("0x", at);
            boxWindow = tree.out.substr(start, tree.out.find(' ', start) - start);
            return true;
        },
        20000))
        << quenda.Stderr();
    EXPECT_TRUE(quenda.Running()) << "the box waits for its OK";
    // The window can be listed before its contents are painted, so the box gets half a second
    // before the grab.
    QTest::qWait(500);
    const QPixmap shot = QApplication::primaryScreen()->grabWindow(std::stoul(boxWindow, nullptr, 16));
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QString(ONDALINK_SCREENSHOT_DIR) + "/quenda-xvfb-box-damaged-registry.png"));
    // The program is stopped before the file is read again, so a write at any point of its run
    // would show.
    quenda.Stop();
    EXPECT_EQ(ondalink::test::ReadFile(hive), before) << "the damaged file is left as it was";
}

TEST_F(QuendaScreen, NoSavesAndLeavesTheRunningServerAlone) {
    StartFakeServer();
    OpenWindow();
    EXPECT_TRUE(core_->ServerWasRunning());
    window_->findChild<QLineEdit*>("edtLocation")->setText("Rack 7");
    window_->findChild<QSpinBox*>("spnListenPort")->setValue(6123);
    // Answers the restart question that OK asks: the settings are still stored, but the server is
    // not touched.
    ui_->answers = {kIdNo};
    window_->cmdOkClick();
    EXPECT_EQ(window_->result(), QDialog::Accepted);
    EXPECT_EQ(Stored("SrvLocation"), "Rack 7");
    EXPECT_EQ(ReadRegInteger(kUpsServerKey, "SrvListenPort", 0, false, tree_.Registry()), 6123);
    EXPECT_FALSE(RegValueExists(kUpsServerKey, "UpsBatteryCapacity", tree_.Registry()))
        << "the running server's learned values are not written";
    EXPECT_TRUE(fake_->Running());
    EXPECT_TRUE(ServerWindow());
    EXPECT_FALSE(ServiceExists("QorVarrow"));
    // One line is the first server's start. A close or a second start would have added more.
    EXPECT_EQ(Trace().size(), 1u);
}

TEST_F(QuendaScreen, YesClosesTheServerWaitsAndStartsItWithoutArguments) {
    StartFakeServer();
    OpenWindow();
    window_->findChild<QLineEdit*>("edtLocation")->setText("Rack 8");
    ui_->answers = {kIdYes};
    // The click handler does the closing, waiting and starting before it returns, so the time
    // around the call includes the wait.
    const auto start = std::chrono::steady_clock::now();
    window_->cmdOkClick();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(2000));
    // Exit code 0 shows that the server ended by itself on the close request.
    EXPECT_EQ(fake_->Wait(10000), 0);
    EXPECT_EQ(Stored("SrvLocation"), "Rack 8");
    ASSERT_TRUE(WaitUntil([&] { return Trace().size() >= 4; }, 10000));
    const std::vector<std::string> trace = Trace();
    EXPECT_EQ(trace[1], "close");
    EXPECT_EQ(trace[3].rfind("start ", 0), 0u);
    // "start " is six characters, so the search from position 6 finds the space after the next
    // field, and the rest of the line is the encoded argument list. For "start F ARGS" that leaves
    // "ARGS", which must hold the program path alone.
    EXPECT_EQ(trace[3].substr(trace[3].find(' ', 6) + 1), ondalink::platform::EncodeArgv({tree_.Path("bin/Varrow")}))
        << "started without arguments";
    EXPECT_TRUE(WaitUntil([&] { return ServerWindow(); }, 10000));
    EXPECT_FALSE(ServiceExists("QorVarrow"));
}

TEST_F(QuendaScreen, YesWithTheServiceBoxInstallsAndStartsQorVarrow) {
    StartFakeServer();
    OpenWindow();
    window_->findChild<QCheckBox*>("chkService")->setChecked(true);
    ui_->answers = {kIdYes};
    window_->cmdOkClick();
    EXPECT_EQ(fake_->Wait(10000), 0);
    ASSERT_TRUE(ServiceExists("QorVarrow"));
    const auto image = platform::MachineRegistry().Read(platform::ServiceRecordKey("QorVarrow"), "ImagePath");
    ASSERT_TRUE(image);
    // The service's program is bin/Haldane and not the server itself, which is why the server's
    // window is checked separately below.
    EXPECT_EQ(image->text, tree_.Path("bin/Haldane"));
    EXPECT_TRUE(platform::MachineRegistry().Read(platform::ServiceRecordKey("QorVarrow"), "DependOnService"));
    EXPECT_TRUE(IsServiceRunning("QorVarrow"));
    // The service runs the server.
    EXPECT_TRUE(WaitUntil([&] { return ServerWindow(); }, 10000));
    // The restart question is the one box expected; an error message would be a second.
    EXPECT_EQ(ui_->boxes.size(), 1u) << "no service error after the InfoRestart question";
}

TEST_F(QuendaScreen, ASecondStartActivatesTheFirstWindow) {
    OpenWindow();
    // This process plays the first instance: it holds the mutex and owns the window class. Both
    // must be in place before the second program starts, and stay until it has ended.
    platform::NamedMutex instance;
    ASSERT_TRUE(CheckSingleInstance(instance, kQuendaMutex, ""));
    int activations = 0;
    std::string error;
    auto owner = platform::WindowClassOwner::Create(
        Runtime(), kQuendaWindowClass,
        [&](platform::WindowCommand c) {
            if (c == platform::WindowCommand::Activate) {
                // The queued call runs in the window's own thread, whichever thread delivers the
                // command. Widgets may only be used there, and the counter needs no lock because
                // it is read in that thread too.
                QMetaObject::invokeMethod(
                    window_.get(),
                    [&] {
                        ++activations;
                        window_->BringToFront();
                    },
                    Qt::QueuedConnection);
            }
        },
        &error);
    ASSERT_TRUE(owner) << error;
    // Minimised first, so that the later check proves the activation restored the window.
    window_->showMinimized();
    ChildProgram second({tree_.Path("bin/Quenda")}, ondalink::test::ProcessEnvironment());
    std::optional<int> code;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The wait polls without blocking and handles events on each round, so this window
            // stays responsive while the second program runs.
            QApplication::processEvents();
            code = second.Wait(0);
            return code.has_value();
        },
        15000));
    EXPECT_EQ(code, 0) << second.Stderr();
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The queued activation runs only when events are processed, so waiting without this
            // would never see the counter change.
            QApplication::processEvents();
            return activations == 1;
        },
        5000));
    EXPECT_FALSE(window_->isMinimized());
    ScreenShot(*window_, "quenda-xvfb-activated");
}

// The real server against the simulated UPS: a port saved with Yes is where
// the restarted server answers.
TEST_F(QuendaScreen, TheRestartedServerListensOnTheSavedPort) {
    ondalink::test::PlaceProgram(tree_.Root(), "bin/Varrow", std::string(ONDALINK_STAGE_PATH) + "/bin/Varrow");
    ondalink::test::SimProcessOptions simOptions;
    simOptions.protocol = "megatec1";
    ondalink::test::SimProcess sim(simOptions);
    const uint16_t before = ondalink::test::FreeLoopbackPort();
    WriteRegString(kUpsServerKey, "UpsModelName", "Vela 650", tree_.Registry());
    // The simulator's pty as the machine's one serial port.
    std::filesystem::create_directories(tree_.Path("sys/ttySIM"));
    // In Linux sysfs a tty backed by hardware has a "device" link. The target here is just the
    // root directory, so it carries no details of a device.
    std::filesystem::create_directory_symlink("/", tree_.Path("sys/ttySIM/device"));
    std::filesystem::create_directories(tree_.Path("dev"));
    std::filesystem::create_symlink(sim.PtyPath(), tree_.Path("dev/ttySIM"));
    const std::string port = tree_.Path("dev/ttySIM");
    WriteRegString(kUpsServerKey, "UpsDevice", port, tree_.Registry());
    WriteRegInteger(kUpsServerKey, "SrvListenPort", before, tree_.Registry());
    // The restarted server runs without a desktop: no tray icon on this display.
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    ChildProgram first({tree_.Path("bin/Varrow")}, ondalink::test::ProcessEnvironment());
    ASSERT_TRUE(WaitUntil([&] { return ServerWindow(); }, 15000)) << first.Stderr();
    // The window class can exist before the port accepts connections, so the port gets a wait of
    // its own.
    ASSERT_TRUE(WaitUntil([&] { return ondalink::test::DiagClient::Connect(before, 500) != nullptr; }, 15000));

    // DISPLAY is unset by now, but Qt connected to the display in SetUp, so this window still
    // opens there; only programs started later are affected.
    OpenWindow();
    EXPECT_EQ(window_->findChild<QComboBox*>("cmbDevice")->currentText(), QString::fromStdString(port));
    // The new port must differ from the old one, or the last check could not tell a moved server
    // from one that stayed.
    uint16_t after = ondalink::test::FreeLoopbackPort();
    while (after == before) after = ondalink::test::FreeLoopbackPort();
    window_->findChild<QSpinBox*>("spnListenPort")->setValue(after);
    ui_->answers = {kIdYes};
    window_->cmdOkClick();
    EXPECT_EQ(first.Wait(15000), 0) << first.Stderr();
    std::unique_ptr<ondalink::test::DiagClient> client;
    ASSERT_TRUE(WaitUntil(
        [&] {
            client = ondalink::test::DiagClient::Connect(after, 500);
            return client != nullptr;
        },
        20000));
    // The server answers 500 until it has identified the UPS again.
    std::string reply;
    EXPECT_TRUE(WaitUntil(
        [&] {
            // No reply becomes an empty string, which fails the prefix test and leads to another
            // try. The prefix leaves out the closing bracket because the reply carries data after
            // the code.
            reply = client->Request("<|100|>", 5000).value_or("");
            return reply.rfind("<|100|", 0) == 0;
        },
        30000))
        << reply;
    // The old port must refuse connections, which shows that the server moved and does not listen
    // on both.
    EXPECT_EQ(ondalink::test::DiagClient::Connect(before, 500), nullptr);
}

}  // namespace
}  // namespace ondalink::config

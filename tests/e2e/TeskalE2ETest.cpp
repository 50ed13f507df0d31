// bin/Teskal and its window against bin/Varrow polling ups-sim (the maker's
// protocol, "Brisa 1000") on a real X display (run under xvfb-run by
// CTest). The stub plug-in of the host's tests stands in for the family's
// library under the name the model database gives it. The screenshot stays
// in the build folder for a look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "common/DeCrypt.h"
#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "diag/host/FileView.h"
#include "diag/host/FrmTeskal.h"
#include "diag/host/HostDialogs.h"
#include "gui/QtDesktopUi.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/support/DiagClient.h"
#include "tests/support/QtBoxAnswerer.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::test {
namespace {

namespace fs = std::filesystem;

bool Spin(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Starts a connect to the window's settings and lets the loop run until it
// ended; true when the server was identified.
bool ConnectAndWait(host::FrmTeskal& window) {
    window.Core().ConnectToServer();
    Spin([&] {
        const host::LinkState state = window.Core().State();
        return state != host::LinkState::Connecting && state != host::LinkState::Identifying;
    });
    return window.Core().State() == host::LinkState::Connected;
}

// The server's verdict on the password, the loop running meanwhile.
std::optional<bool> Prove(host::FrmTeskal& window, const std::string& typed) {
    bool judged = false;
    std::optional<bool> verdict;
    window.Core().ProvePassword(typed, [&](std::optional<bool> v) {
        judged = true;
        verdict = v;
    });
    Spin([&] { return judged; });
    return verdict;
}

class TeskalE2E : public VarrowFixture {
protected:
    static void TearDownTestSuite() {
        DesktopUiHook::Instance().Install(nullptr);
        QtTestApp::DestroyForSuite();
    }
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (run under xvfb-run)";
        QtTestApp::CreateForSuite(QtDisplay::OnDisplay);
        DesktopUiHook::Instance().Install(std::make_shared<gui::QtDesktopUi>());
    }

    // The stub plug-in of the host's tests under the family's name: it
    // tells a test run as a program which lines reached it.
    void UseStubPlugin() {
        const std::string plugin = tree.Path("custom/Pirnet.so");
        fs::create_directories(tree.Path("custom"));
        fs::remove(plugin);
        fs::copy_file(ONDALINK_STUB_PLUGIN, plugin);
        fs::permissions(plugin, fs::perms(0755));
    }

    void StartServer(const std::string& model = "Brisa 1000") {
        SetText("UpsModelName", model);
        if (!sim) StartSim("korvane");
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = FreeLoopbackPort();
            ASSERT_NE(port, 0);
            Set("SrvListenPort", port);
            Start();
            const std::string taken = fmt::format("The port {} is already in use", port);
            ASSERT_TRUE(
                WaitUntil([&] { return LogCount("UPS identified: " + model) > static_cast<size_t>(attempt); }, 30000))
                << Log();
            if (!LogHas(taken)) break;
            varrow->Signal(SIGTERM);
            ASSERT_TRUE(varrow->Wait(10000).has_value()) << Log();
        }
        ASSERT_TRUE(WaitUntil([&] { return DiagClient::Connect(port, 500) != nullptr; }, 15000)) << varrow->Stderr();
    }

    // The host's window in this process, on the tree's registry.
    std::unique_ptr<host::FrmTeskal> Window() {
        host::HostOutside outside;
        outside.notice = [this](const std::string& text, int icon) {
            notices.push_back(std::to_string(icon) + ":" + text);
        };
        outside.open = [](const std::string&) {};
        auto window = std::make_unique<host::FrmTeskal>(tree.InstallPath(), "English.lng", std::vector<std::string>{},
                                                        tree.Registry(), outside);
        window->show();
        window->Start();
        window->Core().SetStartupState(3);
        window->Core().Settings().ipAddr = "127.0.0.1";
        window->Core().Settings().ipPort = port;
        return window;
    }

    // The window as it is drawn now, kept in the build folder.
    static void SaveShot(QWidget& window, const char* name) {
        QTest::qWait(300);
        const QString file = QStringLiteral(ONDALINK_SCREENSHOT_DIR "/") + name;
        ASSERT_TRUE(window.grab().save(file));
        EXPECT_GT(fs::file_size(file.toStdString()), 3000u);
    }

    // The family plug-in's tool dialog that runs modally now (found by its
    // schedule tree or its setup pages), or nothing.
    static QWidget* RunningScheduling() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal->findChild<QTreeWidget*>("TreeView") == nullptr) return nullptr;
        return modal;
    }

    // The modal dialog that holds the named child now, or nothing.
    template <class Child>
    static QWidget* RunningWith(const char* childName) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal->findChild<Child*>(childName) == nullptr) return nullptr;
        return modal;
    }
    static QWidget* RunningBatteryTest() { return RunningWith<QProgressBar>("ProgressBar"); }
    static QWidget* RunningSetup() { return RunningWith<QComboBox>("cboDip"); }

    // Runs the Tools item tag of the host's window; drive is called once
    // from the event loop while the tool's dialog runs, or while the
    // password dialog, which has no loop of its own, is up.
    static void RunTool(host::FrmTeskal& window, int tag, const std::function<void()>& drive) {
        bool driven = false;
        QTimer::singleShot(0, [&] {
            driven = true;
            drive();
        });
        window.ToolsMenuExecute(tag);
        EXPECT_TRUE(Spin([&] { return driven; }));
    }

    // The whole screen: the host's window with the dialog over it.
    static void SaveScreen(const char* name) {
        QTest::qWait(300);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        const QString file = QStringLiteral(ONDALINK_SCREENSHOT_DIR "/") + name;
        ASSERT_TRUE(shot.save(file));
    }

    uint16_t port = 0;
    std::vector<std::string> notices;
};

TEST_F(TeskalE2E, ProgramConnectsFromTheCommandLineAndShowsTheUps) {
    UseStubPlugin();
    StartServer();
    const std::string pluginLog = tree.Path("data/plugin-lines.txt");
    std::vector<std::string> env = Environment();
    env.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
    env.push_back("ONDALINK_STUB_PLUGIN_LOG=" + pluginLog);
    const auto before = tree.Registry().ValueNames(kTeskalKey);
    const auto started = std::chrono::steady_clock::now();
    ChildProgram teskal({tree.Path("bin/Teskal"), "C127.0.0.1", fmt::format("P{}", port)}, env);
    // The plug-in's window asked for the main data and the reply reached it.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(pluginLog).find("<|101|") != std::string::npos; }, 30000))
        << teskal.Stderr();
    // A figure for the record, not a limit: the machine may be busy.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    RecordProperty("start_to_main_data_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    QTest::qWait(1500);  // the window paints the reply
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    ASSERT_FALSE(shot.isNull());
    const QString file = QStringLiteral(ONDALINK_SCREENSHOT_DIR "/teskal-xvfb.png");
    ASSERT_TRUE(shot.save(file));
    EXPECT_GT(fs::file_size(file.toStdString()), 5000u);

    teskal.Signal(SIGTERM);
    const std::optional<int> status = teskal.Wait(15000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << teskal.Stderr();
    // A connection from the command line writes no connection settings.
    EXPECT_EQ(ReadRegString(kTeskalKey, "IpAddr", "none", false, tree.Registry()), "none");
    EXPECT_FALSE(RegValueExists(kTeskalKey, "IpPort", tree.Registry()));
    (void)before;
}

TEST_F(TeskalE2E, WindowShowsTheUpsItsLogAndTheLinkLostAndBack) {
    ASSERT_TRUE(SetReplyTimeout("Brisa 1000", 1));
    UseStubPlugin();
    StartServer();
    auto window = Window();
    SaveShot(*window, "teskal-not-connected.png");
    ASSERT_TRUE(ConnectAndWait(*window));
    EXPECT_EQ(window->PanelTexts()[2], "UPS: Brisa 1000");
    EXPECT_EQ(window->InfoValue("UpsModel")->text(), "Brisa 1000");
    EXPECT_EQ(window->InfoValue("UpsPowerVA")->text(), "1000 VA");
    EXPECT_EQ(ReadRegString(kTeskalKey, "IpAddr", "", false, tree.Registry()), "127.0.0.1");

    window->FileViewFile(200);
    ASSERT_TRUE(Spin([&] { return window->FindFileView(200) != nullptr; }));
    EXPECT_TRUE(window->FindFileView(200)->Text().contains("UPS identified: Brisa 1000"));
    window->Mdi()->tileSubWindows();
    SaveShot(*window, "teskal-log-view.png");

    sim->Ok("silence on");
    ASSERT_TRUE(Spin([&] { return window->PanelTexts()[2] == "No UPS connected"; }, 60000));
    EXPECT_TRUE(window->Mdi()->subWindowList().isEmpty());
    EXPECT_FALSE(window->Plugin().Loaded());
    sim->Ok("silence off");
    ASSERT_TRUE(Spin([&] { return window->PanelTexts()[2] == "UPS: Brisa 1000"; }, 60000));
    EXPECT_TRUE(window->Plugin().Loaded());
    // Reached by its address, not as this computer: both are announced.
    EXPECT_NE(std::find(notices.begin(), notices.end(),
                        "48:The UPS Server on 127.0.0.1 has lost the communication with the UPS Brisa 1000."),
              notices.end());
    EXPECT_NE(std::find(notices.begin(), notices.end(),
                        "64:The UPS Server on 127.0.0.1 communicates with the UPS Brisa 1000 again."),
              notices.end());

    varrow->Signal(SIGTERM);
    ASSERT_TRUE(Spin([&] { return !window->Core().Identified(); }));
    EXPECT_EQ(notices.back(), "48:The connection to the UPS Server on 127.0.0.1 was lost.");
    window->close();
}

TEST_F(TeskalE2E, FamilyPluginShowsItsMenusAndMainDataWindow) {
    ASSERT_TRUE(fs::exists(tree.Path("custom/Pirnet.so")));
    // The plug-in reads the installation's registry itself (its own copy of
    // the registry access, loaded with RTLD_LOCAL).
    ScopedEnv registryDir("ONDALINK_REGISTRY_DIR", tree.RegistryDir().string());
    StartServer();
    auto window = Window();
    ASSERT_TRUE(ConnectAndWait(*window));
    EXPECT_TRUE(window->Plugin().Loaded());
    // Nine windows and two separators; eleven tools with four separators.
    EXPECT_EQ(window->UpsMenu()->actions().size(), 11);
    EXPECT_EQ(window->ToolsMenu()->actions().size(), 11);
    ASSERT_EQ(window->Mdi()->subWindowList().size(), 1);
    EXPECT_EQ(window->Mdi()->subWindowList()[0]->widget()->property("Tag").toInt(), 1);
    window->UpsMenuExecute(4);  // the battery window
    EXPECT_EQ(window->Mdi()->subWindowList().size(), 2);
    // Save, Print and Send belong to the events window while it is active,
    // never to a data window.
    QMdiSubWindow* battery = window->Mdi()->activeSubWindow();
    ASSERT_NE(battery, nullptr);
    EXPECT_FALSE(window->Action("FileSave")->isEnabled());
    window->UpsMenuExecute(11);
    ASSERT_EQ(window->Mdi()->subWindowList().size(), 3);
    QMdiSubWindow* events = window->Mdi()->activeSubWindow();
    EXPECT_TRUE(window->Action("FileSave")->isEnabled());
    window->Mdi()->setActiveSubWindow(battery);
    EXPECT_FALSE(window->Action("FilePrint")->isEnabled());
    window->Mdi()->setActiveSubWindow(events);
    EXPECT_TRUE(window->Action("FileSend")->isEnabled());
    events->close();
    ASSERT_TRUE(Spin([&] { return window->Mdi()->subWindowList().size() == 2; }));
    EXPECT_FALSE(window->Action("FileSave")->isEnabled());
    window->Mdi()->tileSubWindows();
    // A few ticks: the windows ask for their data and show it.
    ASSERT_TRUE(
        Spin([&] { return window->Core().Queue().Waiting().empty() && !window->Core().Queue().AwaitingReply(); }));
    QTest::qWait(1500);
    SaveShot(*window, "teskal-family-plugin.png");
    window->FileDisconnect();
    EXPECT_FALSE(window->Plugin().Loaded());
    EXPECT_TRUE(window->Mdi()->subWindowList().isEmpty());
    window->close();
}

// A modular UPS names its own family's library, which the suite does not
// ship: the user is told which file is missing, no library is loaded and
// no plug-in window opens, while the server's panels and file views work.
TEST_F(TeskalE2E, ModularUpsWithoutItsFamilyLibraryIsToldAndShowsThePanels) {
    ASSERT_TRUE(fs::exists(tree.Path("custom/Pirnet.so")));
    ASSERT_FALSE(fs::exists(tree.Path("custom/Pantor.so")));
    StartSim("pantor");
    StartServer("Pantor 10");
    auto window = Window();
    std::vector<QString> warnings;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) return;
        box->setProperty("answered", true);
        warnings.push_back(box->text());
        SaveScreen("teskal-modular-warning.png");
        box->accept();
    });
    answer.start();
    ASSERT_TRUE(ConnectAndWait(*window));
    ASSERT_TRUE(Spin([&] { return !warnings.empty(); }));
    answer.stop();
    // The path in lower case, as the host shows it; each CR a line break.
    const std::string shown = QString::fromStdString(tree.Path("custom/Pantor.so")).toLower().toStdString();
    EXPECT_EQ(warnings[0].toStdString(), "A file of the UPS Monitor is missing:\n" + shown +
                                             "\n\nPlease reinstall Ondalink\n\n\n"
                                             "Connected to the UPS Server on 127.0.0.1.");
    EXPECT_FALSE(window->Plugin().Loaded());
    EXPECT_TRUE(window->UpsMenu()->actions().isEmpty());
    EXPECT_FALSE(window->UpsMenu()->isEnabled());
    EXPECT_TRUE(window->Mdi()->subWindowList().isEmpty());
    EXPECT_EQ(window->PanelTexts()[2], "UPS: Pantor 10");
    EXPECT_EQ(window->InfoValue("UpsModel")->text(), "Pantor 10");

    window->FileViewFile(200);
    ASSERT_TRUE(Spin([&] { return window->FindFileView(200) != nullptr; }));
    EXPECT_TRUE(window->FindFileView(200)->Text().contains("UPS identified: Pantor 10"));
    window->Mdi()->tileSubWindows();
    SaveShot(*window, "teskal-modular.png");
    window->close();
}

TEST_F(TeskalE2E, PasswordIsCheckedByTheServer) {
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    StartServer();
    auto window = Window();
    ASSERT_TRUE(ConnectAndWait(*window));
    ASSERT_TRUE(window->Core().PasswordRequired());
    EXPECT_EQ(Prove(*window, "wrong"), false);
    EXPECT_EQ(Prove(*window, " open sesame "), true);
    window->close();
}

// The scheduling dialog of the family plug-in in the host's window: a daily
// shutdown at 22:00 with its restore at 06:00, saved through the host's
// queue, reaches the server's schedule file and is read back.
TEST_F(TeskalE2E, SchedulingToolSavesTheServersSchedule) {
    ScopedEnv registryDir("ONDALINK_REGISTRY_DIR", tree.RegistryDir().string());
    StartServer();
    auto window = Window();
    ASSERT_TRUE(ConnectAndWait(*window));
    const std::string scheduleFile = tree.Path("data/sch_data.dat");
    QtBoxAnswerer yes(QMessageBox::Yes);
    bool readBack = false;
    RunTool(*window, 1, [&] {
        ASSERT_TRUE(Spin([] { return RunningScheduling() != nullptr; }));
        QWidget* dialog = RunningScheduling();
        auto* add = dialog->findChild<QPushButton*>("cmdAdd");
        auto* save = dialog->findChild<QPushButton*>("cmdSave");
        auto* treeView = dialog->findChild<QTreeWidget*>("TreeView");
        auto* close = dialog->findChild<QPushButton*>("cmdCancel");
        // The server's schedule arrived: editing is unlocked.
        EXPECT_TRUE(Spin([&] { return add->isEnabled(); }));
        dialog->findChild<QTabWidget*>("PageScheduler")->setCurrentIndex(1);
        dialog->findChild<QTimeEdit*>("dtpDailyTime")->setTime(QTime(22, 0, 0));
        dialog->findChild<QCheckBox*>("chkDailyRestore")->setChecked(true);
        dialog->findChild<QTimeEdit*>("dtpDailyRestTime")->setTime(QTime(6, 0, 0));
        add->click();
        save->click();
        EXPECT_TRUE(Spin([&] { return ReadFile(scheduleFile).find("SR|D|0|79200|0|21600") != std::string::npos; }))
            << ReadFile(scheduleFile);
        // Read back from the server, nothing left to save.
        readBack = Spin([&] { return add->isEnabled() && treeView->topLevelItem(0)->childCount() == 1; });
        treeView->expandAll();
        SaveScreen("teskal-tool-scheduling.png");
        close->click();
    });
    EXPECT_TRUE(readBack);
    EXPECT_EQ(RunningScheduling(), nullptr);
    EXPECT_EQ(ReadFile(scheduleFile).find("SR|D|0|79200|0|21600") != std::string::npos, true);
    window->close();
}

// The battery test of the family plug-in in the host's window: Yes runs it
// through the server, the dialog cannot be closed while it runs, and it
// ends with the UPS's result in a box that does not block.
TEST_F(TeskalE2E, BatteryTestToolRunsAndEndsWithItsResult) {
    ScopedEnv registryDir("ONDALINK_REGISTRY_DIR", tree.RegistryDir().string());
    StartServer();
    auto window = Window();
    ASSERT_TRUE(ConnectAndWait(*window));
    bool started = false;
    RunTool(*window, 5, [&] {
        ASSERT_TRUE(Spin([] { return RunningBatteryTest() != nullptr; }));
        QWidget* dialog = RunningBatteryTest();
        auto* bar = dialog->findChild<QProgressBar*>("ProgressBar");
        auto* yes = dialog->findChild<QPushButton*>("cmdOk");
        auto* no = dialog->findChild<QPushButton*>("cmdCancel");
        EXPECT_TRUE(dialog->findChild<QLabel*>("lblQuest")->isVisible());
        EXPECT_FALSE(bar->isVisible());
        SaveScreen("teskal-tool-battery-test-asking.png");
        yes->click();
        // Running: the progress shows, nothing closes the dialog.
        EXPECT_TRUE(bar->isVisible());
        EXPECT_FALSE(yes->isEnabled());
        EXPECT_FALSE(no->isEnabled());
        qobject_cast<QDialog*>(dialog)->reject();
        EXPECT_EQ(RunningBatteryTest(), dialog);
        started = true;
    });
    // The tool returns once the result closed the dialog.
    ASSERT_TRUE(started);
    EXPECT_EQ(RunningBatteryTest(), nullptr);
    ASSERT_FALSE(notices.empty());
    const std::string result = notices.back();
    EXPECT_EQ(result.rfind("64:Battery test result: ", 0), 0u) << result;
    EXPECT_EQ(result.substr(result.size() - 2), " %") << result;

    // The box as the host's program shows it: the message box program, not
    // waited for.
    std::vector<std::string> env = Environment();
    env.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
    std::vector<std::string> argv{tree.Path("bin/drennel")};
    for (const std::string& arg : MessageBoxArguments(result.substr(3), kIconInformation)) argv.push_back(arg);
    ChildProgram box(argv, env);
    QTest::qWait(2000);  // the box comes up; only the picture depends on it
    SaveScreen("teskal-tool-battery-test-result.png");
    box.Signal(SIGTERM);
    box.Wait(10000);
    window->close();
}

// The setup dialog of the family plug-in in the host's window: a Save of the
// output page's dip speed reaches the UPS (another client of the server
// reads the new value) and the dialog reads it back.
TEST_F(TeskalE2E, SetupToolSavesTheDipSpeedAndReadsItBack) {
    ScopedEnv registryDir("ONDALINK_REGISTRY_DIR", tree.RegistryDir().string());
    StartServer();
    auto window = Window();
    ASSERT_TRUE(ConnectAndWait(*window));
    auto client = DiagClient::Connect(port);
    ASSERT_NE(client, nullptr);
    // The dip speed of the output setup the server reports (field 9 of 102).
    auto reportedDip = [&] {
        const std::optional<std::string> reply = client->Request("<|102|>");
        const StringList items = reply ? DiagClient::Items(*reply) : StringList{};
        return items.size() > 9 ? items[9] : std::string("none");
    };
    ASSERT_EQ(reportedDip(), "2");
    QtBoxAnswerer yes(QMessageBox::Yes);
    bool readBack = false;
    RunTool(*window, 11, [&] {
        ASSERT_TRUE(Spin([] { return RunningSetup() != nullptr; }));
        QWidget* dialog = RunningSetup();
        auto* pages = dialog->findChild<QTabWidget*>("PageControl");
        auto* dip = dialog->findChild<QComboBox*>("cboDip");
        auto* save = dialog->findChild<QPushButton*>("cmdOk");
        auto* close = dialog->findChild<QPushButton*>("cmdCancel");
        pages->setCurrentIndex(1);
        auto* autoselect = dialog->findChild<QCheckBox*>("chkFreqAutoselelct");
        // Both reads of the page arrived: the UPS's dip speed (the second
        // item) shows and the autoselect flag is known.
        ASSERT_TRUE(Spin([&] { return dip->currentIndex() == 1 && autoselect->isEnabled(); }));
        dip->setCurrentIndex(2);
        save->click();
        // Asked first; while the write is under way the page shows nothing.
        EXPECT_EQ(yes.Boxes().size(), 1u);
        EXPECT_EQ(dip->currentIndex(), -1);
        EXPECT_TRUE(Spin([&] { return reportedDip() == "3"; })) << reportedDip();
        // The write is followed by a read: the dialog shows what the UPS holds.
        readBack = Spin([&] { return dip->currentIndex() == 2; });
        SaveScreen("teskal-tool-setup.png");
        close->click();
    });
    EXPECT_TRUE(readBack);
    EXPECT_EQ(RunningSetup(), nullptr);
    ASSERT_FALSE(yes.Boxes().empty());
    EXPECT_EQ(yes.Boxes()[0].icon, QMessageBox::Question);
    EXPECT_EQ(reportedDip(), "3");
    window->close();
}

// With a monitor password, a protected tool asks for it first: a wrong one
// opens nothing and leaves the password asked; the right one opens the tool.
TEST_F(TeskalE2E, ProtectedToolAsksThePasswordFirst) {
    ScopedEnv registryDir("ONDALINK_REGISTRY_DIR", tree.RegistryDir().string());
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    StartServer();
    auto window = Window();
    ASSERT_TRUE(ConnectAndWait(*window));
    const std::string scheduleFile = tree.Path("data/sch_data.dat");
    const bool hadSchedule = fs::exists(scheduleFile);
    const std::string scheduleBefore = hadSchedule ? ReadFile(scheduleFile) : std::string();
    QtBoxAnswerer ok(QMessageBox::Ok);

    auto passwordDialog = [] {
        QWidget* modal = QApplication::activeModalWidget();
        return modal != nullptr && modal->objectName() == "PasswordDialog" ? modal : nullptr;
    };
    bool toolOpened = false;
    RunTool(*window, 1, [&] {
        ASSERT_TRUE(Spin([&] { return passwordDialog() != nullptr; }));
        QWidget* dialog = passwordDialog();
        dialog->findChild<QLineEdit*>("edtPwd")->setText("wrong");
        dialog->findChild<QPushButton*>("cmdOk")->click();
        EXPECT_TRUE(Spin([&] { return !ok.Boxes().empty(); }));
        EXPECT_EQ(passwordDialog(), dialog) << "a wrong password keeps the dialog open";
        SaveScreen("teskal-tool-password.png");
        toolOpened = RunningScheduling() != nullptr;
        qobject_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_FALSE(toolOpened);
    ASSERT_FALSE(ok.Boxes().empty());
    EXPECT_EQ(ok.Boxes()[0].text.toStdString(), "The password is not correct.");
    EXPECT_TRUE(window->Core().PasswordRequired());
    EXPECT_EQ(fs::exists(scheduleFile), hadSchedule);
    if (hadSchedule) {
        EXPECT_EQ(ReadFile(scheduleFile), scheduleBefore);
    }

    // The tool opens once the server accepted the password: a poller that
    // never blocks closes it.
    QTimer poller;
    poller.setInterval(50);
    QObject::connect(&poller, &QTimer::timeout, [&] {
        QWidget* tool = RunningScheduling();
        if (tool == nullptr || !tool->findChild<QPushButton*>("cmdAdd")->isEnabled()) return;
        toolOpened = true;
        poller.stop();
        tool->findChild<QPushButton*>("cmdCancel")->click();
    });
    RunTool(*window, 1, [&] {
        ASSERT_TRUE(Spin([&] { return passwordDialog() != nullptr; }));
        QWidget* dialog = passwordDialog();
        dialog->findChild<QLineEdit*>("edtPwd")->setText("open sesame");
        poller.start();
        dialog->findChild<QPushButton*>("cmdOk")->click();
    });
    EXPECT_TRUE(Spin([&] { return toolOpened; }));
    window->close();
}

}  // namespace
}  // namespace ondalink::test

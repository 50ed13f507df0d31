// The RS configuration program's windows, offscreen: the record in the
// pages, the address list, the checks and steps of OK, the alive test
// against loopback peers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <filesystem>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "platform/Paths.h"
#include "rs/pelmira/FrmPelmira.h"
#include "rs/pelmira/PelmiraDialogs.h"
#include "tests/rs/RsTestSupport.h"
#include "tests/support/QtTestApp.h"

namespace ondalink::rs {
namespace {

using test::WriteFile;

// Gives each test an install folder with the English texts and a shutdown script, and a registry
// without an RS record. MakeWindow replaces the dialogs and the service steps of the window with
// callbacks that record into the members below. A test therefore clicks real buttons and then
// reads what the program would have shown or done.
class PelmiraWindow : public testing::Test {
protected:
    // One application serves the whole suite, so the windows are held inside the test bodies and
    // are gone before it is destroyed.
    static void SetUpTestSuite() { test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }

    PelmiraWindow() {
        // The texts come from the source tree, so ONDALINK_SOURCE_DIR has to be set for the run.
        WriteFile(dir.File("languages/English.lng"),
                  test::ReadFile(std::string(std::getenv("ONDALINK_SOURCE_DIR")) + "/install/languages/English.lng"));
        WriteFile(dir.File("script/system/rsdown.sh"), "#!/bin/sh\n");
        WriteRegString(kGlobalsKey, "InstallPath", install);
        WriteRegString(kGlobalsKey, "LanguageFile", "English.lng");
        // A record saved by an earlier test would otherwise decide what this one loads.
        platform::MachineRegistry().DeleteKey(kRsSystemKey);
    }

    // The window over a loaded record, its modal parts recording.
    std::unique_ptr<TFrmPelmira> MakeWindow(bool firstUse) {
        TRsSetupData data;
        // Tests that pass false call SaveInstalledSettings first, so that there is a record to
        // load.
        EXPECT_TRUE(LoadRsSettings(data, firstUse ? kRsLoadDefaults : kRsLoadStrict));
        auto window = std::make_unique<TFrmPelmira>(std::move(data), firstUse, true);
        PelmiraUi& ui = window->Ui();
        // The callbacks hold a pointer to the fixture and write into its members, so the window
        // must not outlive the test.
        ui.message = [this](const std::string& text, int icon) { messages.push_back({text, icon}); };
        ui.askRestart = [this](const std::string& text) {
            questions.push_back(text);
            // Read when the question is asked, so a test can change the answer between two clicks
            // on OK.
            return answer;
        };
        ui.editAddress = [this](const QString& title, const std::string& address) -> std::optional<std::string> {
            dialogs.push_back(title.toStdString() + "|" + address);
            // An empty queue stands for a cancelled dialog. Otherwise one queued text is used up
            // per call.
            if (typed.empty()) return std::nullopt;
            std::string text = typed.front();
            typed.pop_front();
            return text;
        };
        ui.showResults = [this](const std::vector<AliveResultRow>& rows) { results = rows; };
        ui.open = [this](const std::string& target) { opened.push_back(target); };
        PelmiraServer& server = window->Server();
        server.install = [this](const std::string& program) {
            steps.push_back("install " + program);
            return true;
        };
        server.stop = [this] {
            steps.push_back("stop");
            return true;
        };
        server.start = [this] {
            steps.push_back("start");
            return startWorks;
        };
        return window;
    }

    // InstallPath goes in before the defaults, because the default shutdown script path is built
    // from it. The addresses and the time-out follow, so that the defaults cannot overwrite them.
    // The time-out of 2 differs from the default of 5, which shows whether a later save keeps it.
    void SaveInstalledSettings(const StringList& addresses) {
        TRsSetupData data;
        data.InstallPath = install;
        LoadRsDefaults(data);
        data.AddressList = addresses;
        data.AliveCheck.AliveTimeOut = 2;
        SaveRsSettings(data);
    }

    // Declared before install, which is initialised from it. The trailing slash of install is
    // relied on wherever a relative path is appended to it.
    test::TempDir dir{"pelmira"};
    std::string install = dir.path().string() + "/";
    std::vector<std::pair<std::string, int>> messages;
    std::vector<std::string> questions;
    std::vector<std::string> dialogs;
    std::deque<std::string> typed;
    std::vector<std::string> steps;
    std::vector<std::string> opened;
    std::vector<AliveResultRow> results;
    RestartAnswer answer = RestartAnswer::No;
    bool startWorks = true;
};

TEST_F(PelmiraWindow, FirstUseShowsTheDefaultsAndTheWelcomeAndKeepsPagesClosedWithoutAddresses) {
    auto window = MakeWindow(true);
    EXPECT_EQ(window->windowTitle(), "Ondalink  -  RS System Setup");
    EXPECT_EQ(window->SpnPort()->value(), 6005);
    EXPECT_FALSE(window->ChkCheck()->isChecked());
    EXPECT_EQ(window->SpnAlivePort()->value(), 65000);
    // The port is already filled in, but stays disabled while the alive check is off.
    EXPECT_FALSE(window->SpnAlivePort()->isEnabled());
    EXPECT_EQ(window->TxtShutdown()->text().toStdString(), install + "script/system/rsdown.sh");
    EXPECT_TRUE(window->ChkLogEnabled()->isChecked());
    EXPECT_EQ(window->SpnLogSize()->value(), 10000);
    EXPECT_FALSE(window->ChkEnableMsLog()->isHidden());
    // The welcome only comes once the event loop turns. By then MakeWindow has replaced the
    // message callback, so the text is recorded.
    QTest::qWait(50);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, kIconWarning);
    EXPECT_NE(messages[0].first.find("not installed"), std::string::npos);

    for (int page = 1; page <= 3; ++page) EXPECT_FALSE(window->PageButton(page)->isEnabled());
    EXPECT_FALSE(window->CmdEdit()->isEnabled());
    // With an empty address list the request for page 2 is ignored and page 0 stays, while page 4
    // opens without any address.
    window->ShowPage(2);
    EXPECT_EQ(window->Page(), 0);
    window->ShowPage(4);
    EXPECT_EQ(window->Page(), 4);
    EXPECT_FALSE(window->CmdHelp()->isEnabled());
    EXPECT_FALSE(window->LblWinInfo()->text().isEmpty());
    EXPECT_EQ(window->GrdModuli()->item(1, 0)->text(), "RS System Setup");
}

TEST_F(PelmiraWindow, AddressesAreEditedWithTheCaseSensitiveDuplicateCheck) {
    auto window = MakeWindow(true);
    messages.clear();
    // The first text is trimmed to ups-a, so the third one is a duplicate and is refused. UPS-A
    // differs in case and is added, which leaves three entries from four tries.
    typed = {" ups-a ", "ups-b", "ups-a", "UPS-A"};
    for (int i = 0; i < 4; ++i) window->CmdInsertClick();
    EXPECT_EQ(window->Controls().addresses, (StringList{"ups-a", "ups-b", "UPS-A"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::make_pair(std::string("The address ups-a is already in the list."), kIconError));
    EXPECT_EQ(dialogs.front(), "New UPS Server|");
    EXPECT_TRUE(window->PageButton(1)->isEnabled());

    // Row 1 changes from ups-b to ups-c and then moves up, which gives ups-c, ups-a, UPS-A.
    window->LstAddress()->setCurrentRow(1);
    typed = {"ups-c"};
    window->CmdEditClick();
    EXPECT_EQ(dialogs.back(), "Edit UPS Server|ups-b");
    window->CmdUpClick();
    EXPECT_EQ(window->Controls().addresses, (StringList{"ups-c", "ups-a", "UPS-A"}));
    // The selection has followed ups-c to row 0, so this Up changes nothing. Had it stayed on row
    // 1, ups-a would now move to the front. Down on the last row has no effect either, so Delete
    // removes UPS-A.
    window->CmdUpClick();
    window->LstAddress()->setCurrentRow(2);
    window->CmdDownClick();
    window->CmdDeleteClick();
    EXPECT_EQ(window->Controls().addresses, (StringList{"ups-c", "ups-a"}));
}

TEST_F(PelmiraWindow, OkStopsAtTheFirstFailedCheckOnItsPage) {
    auto window = MakeWindow(true);
    messages.clear();
    window->CmdOkClick();
    EXPECT_EQ(window->Page(), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages.back().first.find("list of UPS Servers is empty"), std::string::npos);

    typed = {"127.0.0.1"};
    window->CmdInsertClick();
    // The address list now passes, and the next check fails because the alive check is on without
    // a valid program.
    window->ChkCheck()->setChecked(true);
    window->CmdOkClick();
    EXPECT_EQ(window->Page(), 1);
    EXPECT_EQ(messages.back().first, "A required value is missing or not valid: please check the page shown.");

    // The spaces around the program are ignored, so page 1 passes now. The blank custom script
    // counts as none, and the missing one after it stops OK on page 2.
    window->EdtExecute()->setText("  " + QString::fromStdString(install) + "script/system/rsdown.sh  ");
    window->TxtCustom(1)->setText("   ");
    window->TxtCustom(2)->setText(QString::fromStdString(install) + "nope.sh");
    window->CmdOkClick();
    EXPECT_EQ(window->Page(), 2);
    EXPECT_EQ(messages.back().first, "The script " + install + "nope.sh was not found.");
    // The checks come before the restart question and before any step, so a failed check leaves
    // nothing half done.
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(window->Closed());
}

TEST_F(PelmiraWindow, FirstUseOkWithNoInstallsAndSavesWithoutStarting) {
    auto window = MakeWindow(true);
    typed = {"127.0.0.1"};
    window->CmdInsertClick();
    window->SpnPort()->setValue(6123);
    // Cancel takes back the whole OK: nothing is installed and the window stays open for another
    // try.
    answer = RestartAnswer::Cancel;
    window->CmdOkClick();
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(window->Closed());

    answer = RestartAnswer::No;
    window->CmdOkClick();
    // On first use the server is installed even when the answer is No. That answer only leaves out
    // stopping and starting it.
    EXPECT_EQ(steps, std::vector<std::string>{"install " + install + "bin/Carrowby"});
    EXPECT_TRUE(window->Closed());
    TRsSetupData saved;
    ASSERT_TRUE(LoadRsSettings(saved, kRsLoadStrict));
    EXPECT_EQ(saved.ListenPort, 6123);
    EXPECT_EQ(saved.AddressList, StringList{"127.0.0.1"});
    // The record holds seconds and the control minutes, so the default of 30 minutes is saved as
    // 1800. The log size is shown in thousands in the same way, 10000 for 10000000.
    EXPECT_EQ(saved.AliveCheck.AliveFrequency, 1800);
    EXPECT_EQ(saved.AliveCheck.AliveTimeOut, 5);
    EXPECT_EQ(saved.LogMaxSize, 10000000);
}

TEST_F(PelmiraWindow, OkWithNothingChangedLeavesTheHiveByteForByte) {
    const std::filesystem::path hive = std::filesystem::path(platform::RegistryDir()) / "RS System.reg";
    for (const StringList& addresses : {StringList{"ups-a"}, StringList{"ups-a", "ups-b", "ups-c"}}) {
        SCOPED_TRACE(addresses.size());
        // The first save of the key, then OK without a change, twice.
        platform::MachineRegistry().DeleteKey(kRsSystemKey);
        SaveInstalledSettings(addresses);
        // This file is the yardstick for both rounds. Any value that changed on its way into the
        // controls and back, such as 1800 s through 30 minutes, would show as a difference.
        const std::string first = test::ReadFile(hive.string());
        for (int save = 0; save < 2; ++save) {
            auto window = MakeWindow(false);
            answer = RestartAnswer::No;
            window->CmdOkClick();
            ASSERT_TRUE(window->Closed());
            EXPECT_EQ(test::ReadFile(hive.string()), first) << "save " << save;
        }
        TRsSetupData saved;
        ASSERT_TRUE(LoadRsSettings(saved, kRsLoadStrict));
        EXPECT_EQ(saved.AddressList, addresses);
    }
}

TEST_F(PelmiraWindow, OkWithYesStopsSavesAndStartsAndTellsAFailedStart) {
    SaveInstalledSettings({"ups-a"});
    auto window = MakeWindow(false);
    // Gives a message that waits for the event loop the time to appear. There must be none when a
    // record exists.
    QTest::qWait(20);
    EXPECT_TRUE(messages.empty());
    answer = RestartAnswer::Yes;
    startWorks = false;
    window->SpnLogSize()->setValue(50);
    window->CmdOkClick();
    // An installed server is not installed again, so the steps are only stop and start.
    EXPECT_EQ(steps, (std::vector<std::string>{"stop", "start"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::make_pair(std::string("The RS System service could not be started."), kIconError));
    TRsSetupData saved;
    ASSERT_TRUE(LoadRsSettings(saved, kRsLoadStrict));
    // The settings are saved even though the start fails: 50 in the control becomes 50000, and the
    // time-out of 2 survives instead of going back to 5.
    EXPECT_EQ(saved.LogMaxSize, 50000);
    EXPECT_EQ(saved.AliveCheck.AliveTimeOut, 2);
}

TEST_F(PelmiraWindow, ASaveTheStoreRefusesLeavesTheRunningServerAloneAndTheWindowOpen) {
    SaveInstalledSettings({"ups-a"});
    auto window = MakeWindow(false);
    QTest::qWait(20);
    // The key's file turns into something the store can neither read nor
    // replace, as a broken disk would leave it.
    const std::filesystem::path hive = std::filesystem::path(platform::RegistryDir()) / "RS System.reg";
    std::filesystem::remove(hive);
    // A directory under the name of the file can be neither read nor replaced as a file.
    std::filesystem::create_directory(hive);
    answer = RestartAnswer::Yes;
    window->SpnLogSize()->setValue(50);
    window->CmdOkClick();
    // Removed before the checks, because a failing ASSERT leaves the test at once and the
    // directory would stay behind for the next one.
    std::filesystem::remove(hive);
    // The answer was Yes, which otherwise leads to stop and start.
    EXPECT_TRUE(steps.empty()) << "the server was stopped for a save that did not happen";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, kIconError);
    EXPECT_FALSE(window->Closed());
}

TEST_F(PelmiraWindow, TheAliveTestColoursEachAddressByItsAnswer) {
    test::FakeAliveServer alive(test::FakeAliveServer::Mode::Alive);
    SaveInstalledSettings({"127.0.0.1", "127.0.0.2"});
    auto window = MakeWindow(false);
    window->ShowPage(1);
    window->ChkCheck()->setChecked(true);
    // The port and the retries are changed only in the controls and never saved, so the test
    // button has to work from what the window shows.
    window->SpnAlivePort()->setValue(alive.Port());
    window->SpnRetries()->setValue(2);
    window->CmdTestClick();
    EXPECT_EQ(results, (std::vector<AliveResultRow>{{"127.0.0.1", "1", true}, {"127.0.0.2", "2", false}}));
    EXPECT_EQ(alive.Requests(), 1);

    // The callback only kept the rows, so the real dialog is built from them here to check the
    // colours.
    TFrmAliveResults dialog("Alive Check Results", "UPS Server", "Attempts", results);
    EXPECT_EQ(dialog.GrdResults()->item(0, 0)->background().color(), QColor(0, 255, 0));
    EXPECT_EQ(dialog.GrdResults()->item(1, 0)->background().color(), QColor(255, 0, 0));
    EXPECT_TRUE(dialog.GrdResults()->isColumnHidden(3));
}

TEST_F(PelmiraWindow, TheWindowKeepsItsEventLoopWhileAPeerKeepsTheTestWaiting) {
    test::FakeAliveServer silent(test::FakeAliveServer::Mode::Silent);
    SaveInstalledSettings({"127.0.0.1"});
    auto window = MakeWindow(false);
    window->SpnAlivePort()->setValue(silent.Port());
    window->SpnRetries()->setValue(1);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // In 2 s a timer of 20 ms can fire about 100 times. The bound of 10 leaves room for a slow
    // machine, yet fails if the click blocks the event loop.
    timer.start(20);
    // The click returns only when the test is over, so the results can be read straight after it.
    window->CmdTestClick();
    // The saved time-out of 2 s passed with the timer still firing.
    EXPECT_GT(ticks, 10);
    EXPECT_EQ(results, (std::vector<AliveResultRow>{{"127.0.0.1", "1", false}}));
}

TEST_F(PelmiraWindow, HelpOpensThePagesContextAndTheLinkTheMakersPage) {
    SaveInstalledSettings({"ups-a"});
    // The number in the file name is the page plus one, so page 2 opens 3.html. Page 3 would need
    // 4.html, which is not there, and falls back to index.html.
    WriteFile(dir.File("help/pelmira/3.html"), "<html></html>");
    auto window = MakeWindow(false);
    window->ShowPage(2);
    window->CmdHelpClick();
    window->ShowPage(3);
    window->CmdHelpClick();
    EXPECT_EQ(opened, (std::vector<std::string>{install + "help/pelmira/3.html", install + "help/pelmira/index.html"}));
}

}  // namespace
}  // namespace ondalink::rs

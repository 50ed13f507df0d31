// The launcher's windows, offscreen, with recording stand-ins of pkexec,
// xdg-open and the programs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "common/RegUtils.h"
#include "desktop/binder/FrmBinder.h"
#include "desktop/binder/FrmBinderAbout.h"
#include "desktop/binder/FrmLanguage.h"
#include "platform/Paths.h"
#include "platform/WindowClass.h"
#include "tests/desktop/BinderTestSupport.h"
#include "tests/support/QtTestApp.h"

namespace ondalink::binder {
namespace {

using test::ReadFile;
using test::WriteFile;

// The English file of the source tree, so the texts expected below are the ones that get
// installed.
std::string EnglishLng() {
    return ReadFile(std::string(std::getenv("ONDALINK_SOURCE_DIR")) + "/install/languages/English.lng");
}

// Builds a small installation in a temporary folder for each test, with recording scripts as its
// programs. Messages and questions are collected in the fixture instead of being shown, while
// programs are really started, so a test can check both what was said and what ran.
class BinderWindow : public testing::Test {
protected:
    static void SetUpTestSuite() { test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }

    BinderWindow() {
        for (const char* program :
             {"bin/Quenda", "bin/Varrow", "bin/Teskal", "bin/Pelmira", "bin/Carrowby", "bin/Orvast"}) {
            std::filesystem::create_directories(dir.File("bin"));
            stubs.Write(dir.File(program));
        }
        WriteFile(dir.File("help/ondalink.pdf"), "%PDF-1.4\n");
        WriteFile(dir.File("help/quenda/index.html"), "<html></html>\n");
        WriteFile(dir.File("languages/English.lng"), EnglishLng());
        // Empty is enough, since only its presence counts here. Italiano gets no companion, so a
        // test that wants the change to succeed has to add one.
        WriteFile(dir.File("languages/English.msg"), "");
        WriteFile(dir.File("languages/Italiano.lng"),
                  "[BINDER]\r\nServerCfg=Configurazione UPS Server\r\nMsgFileNotFound=File $ non trovato.\r\n"
                  "MsgRestartModules=Riavviare i programmi $.\r\n");
        // Both values are written again for each test, because one of the tests changes
        // LanguageFile to Italiano.lng.
        WriteRegString(kGlobalsKey, "ProductVersion", "1.0.0");
        WriteRegString(kGlobalsKey, "LanguageFile", "English.lng");
        // The hooks hold a pointer to the fixture, so no window or dialog that was given ui may
        // outlive the test.
        ui.message = [this](const std::string& text, bool isError) { messages.push_back({text, isError}); };
        ui.askYesNo = [this](const std::string& text) {
            questions.push_back(text);
            return answer;
        };
        // The real launch function is kept, so a click starts a child process that records itself.
        ui.launch = DefaultBinderUi(nullptr).launch;
    }

    std::unique_ptr<TFrmBinder> MakeWindow() {
        return std::make_unique<TFrmBinder>(install, "English.lng", true, true, ui,
                                            std::make_unique<SystemLaunchProbe>());
    }

    test::RecordingStubs stubs;
    test::TempDir dir{"binder-window"};
    // Must stay below dir, whose path it reads while the members are being initialised. The
    // closing slash is needed because names are simply appended.
    std::string install = dir.path().string() + "/";
    BinderUi ui;
    std::vector<std::pair<std::string, bool>> messages;
    std::vector<std::string> questions;
    // The reply given to each question; a test sets it to false to say no.
    bool answer = true;
};

TEST_F(BinderWindow, SectionsShowTheirPagesWithTheTextsOfTheLanguageFile) {
    auto window = MakeWindow();
    EXPECT_EQ(window->windowTitle(), "Ondalink 1.0.0 - Korvane");
    EXPECT_EQ(window->SelectedSection(), 0);
    EXPECT_EQ(window->Button("spdServerCfg")->text(), "UPS Server Configuration");
    // The language file holds a $ in this text, filled with the name that ButtonTextArgs supplies.
    EXPECT_EQ(window->Button("spdDocHomePage")->text(), "Korvane Home Page");
    EXPECT_EQ(window->Button("spdDocHomePageProduct")->text(), "Ondalink Product Page");
    QTest::mouseClick(window->SectionLabel(3), Qt::LeftButton);
    EXPECT_EQ(window->SelectedSection(), 3);
    // Sections and notebook pages share their numbering.
    EXPECT_EQ(window->Notebook()->currentIndex(), 3);
    EXPECT_EQ(window->SectionLabel(3)->text(), " Utility");
}

TEST_F(BinderWindow, ButtonsStartThroughPkexecTheOpenerOrDirectly) {
    auto window = MakeWindow();
    window->Button("spdServerCfg")->click();
    // A script appends its line in several writes, so two running at once could mix their text.
    // The next button is pressed only when the line before is complete.
    ASSERT_TRUE(stubs.WaitLines(1));
    window->Button("spdDocManual")->click();
    ASSERT_TRUE(stubs.WaitLines(2));
    window->Button("spdMonitorStart")->click();
    ASSERT_TRUE(stubs.WaitLines(3));
    window->Button("spdServerHelp")->click();
    ASSERT_TRUE(stubs.WaitLines(4));
    window->Button("spdDocHomePage")->click();
    ASSERT_TRUE(stubs.WaitLines(5));
    auto lines = stubs.Lines();
    // Both lists are sorted, so the comparison is about what was started and not in which order.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {
        "pkexec " + install + "bin/Quenda",
        "xdg-open " + install + "help/ondalink.pdf",
        "Teskal",
        "xdg-open " + install + "help/quenda/index.html",
        "xdg-open https://www.korvane.example/",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(messages.empty());
}

// Four clicks, four different refusals, collected in order. The files are taken away after the
// window is made, so the checks have to happen at the click.
TEST_F(BinderWindow, MissingFilesToolsAndRunningServersAreToldNothingStarts) {
    auto window = MakeWindow();
    std::filesystem::remove(dir.File("bin/Teskal"));
    window->Button("spdMonitorStart")->click();
    // The fixture writes no help/teskal page, so this one is missing from the start. Its message
    // names the folder, "teskal", and not the program "Teskal".
    window->Button("spdMonitorHelp")->click();
    stubs.Remove("pkexec");
    window->Button("spdPelmira")->click();

    std::string error;
    auto runtime = platform::PrepareObjectDir(platform::ScopeOfObject("TFrmStart9x"), &error);
    ASSERT_TRUE(runtime) << error;
    // Holds the window class as a running server would. The owner has to stay alive until the
    // click below, or the server would count as stopped.
    auto varrowWindow = platform::WindowClassOwner::Create(
        *runtime, "TFrmStart9x", [](platform::WindowCommand) {}, &error);
    ASSERT_TRUE(varrowWindow) << error;
    window->Button("spdServerStart")->click();

    const std::vector<std::pair<std::string, bool>> expected = {
        {"The module Teskal is not installed.", true},
        {"The module teskal is not installed.", true},
        {"Pelmira cannot be started: the program pkexec is not installed.\rPlease install the package pkexec.", true},
        {"The server is already running.", false},
    };
    EXPECT_EQ(messages, expected);
    // Gives a program started by mistake the time to write its line before the record is checked.
    QTest::qWait(200);
    EXPECT_TRUE(stubs.Lines().empty());
}

// Installed files that cannot be run: a program whose interpreter is missing,
// a configuration program without the right to run, which pkexec cannot start.
TEST_F(BinderWindow, AProgramThatCannotBeStartedIsToldNotPassedOverInSilence) {
    auto window = MakeWindow();
    WriteFile(dir.File("bin/Teskal"), "#!/nonexistent/interpreter\n");
    // The right to run is there, so the click gets as far as starting the program, and the failure
    // shows only then.
    std::filesystem::permissions(dir.File("bin/Teskal"), std::filesystem::perms::owner_all);
    // pkexec itself would start without trouble and fail later, out of the launcher's sight, so
    // the program behind it has to be checked first.
    std::filesystem::permissions(dir.File("bin/Quenda"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    window->Button("spdMonitorStart")->click();
    window->Button("spdServerCfg")->click();

    const std::vector<std::pair<std::string, bool>> expected = {
        {"Teskal could not be started.", true},
        {"Quenda could not be started.", true},
    };
    EXPECT_EQ(messages, expected);
    // No busy cursor may be left behind when a start fails.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::qWait(200);
    EXPECT_TRUE(stubs.Lines().empty());
}

// Documents copied from elsewhere often carry the right to run: the help and
// the manual still go to the opener, never run as programs.
TEST_F(BinderWindow, DocumentsThatMayBeRunStillGoToTheOpener) {
    auto window = MakeWindow();
    // If the page were run as a program, it would leave ran.txt behind; the last check looks for
    // that file.
    WriteFile(dir.File("help/quenda/index.html"), "#!/bin/sh\necho ran >> '" + dir.File("ran.txt") + "'\n");
    std::filesystem::permissions(dir.File("help/quenda/index.html"), std::filesystem::perms::owner_all);
    window->Button("spdServerHelp")->click();
    ASSERT_TRUE(stubs.WaitLines(1)) << (messages.empty() ? "" : messages[0].first);
    EXPECT_EQ(stubs.Lines(), std::vector<std::string>{"xdg-open " + install + "help/quenda/index.html"});
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("ran.txt")));
}

TEST_F(BinderWindow, ALanguageWithoutItsCompanionCannotBeChosen) {
    TFrmLanguage dialog(install, "English.lng", ui);
    EXPECT_EQ(dialog.EdtCurrLang()->text(), "English");
    // English comes first and is selected as the current language, which keeps OK disabled. Row 1
    // is Italiano.
    ASSERT_EQ(dialog.LstNewLang()->count(), 2);
    EXPECT_EQ(dialog.LstNewLang()->currentItem()->text(), "English");
    EXPECT_FALSE(dialog.CmdOk()->isEnabled());
    dialog.LstNewLang()->setCurrentRow(1);
    EXPECT_TRUE(dialog.CmdOk()->isEnabled());
    QTest::mouseClick(dialog.CmdOk(), Qt::LeftButton);
    // The refusal is in Italian: its text comes from the file of the language chosen, not of the
    // current one.
    EXPECT_EQ(messages, (std::vector<std::pair<std::string, bool>>{{"File Italiano.msg non trovato.", true}}));
    // The companion is looked for before the question is asked, so a refused language raises no
    // question.
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.NewLanguageFile().empty());
}

// The folder is looked at when the choice is made: a companion copied in
// while the dialog is open makes the language choosable, one removed
// meanwhile makes it refused.
TEST_F(BinderWindow, TheCompanionIsLookedForWhenTheChoiceIsMade) {
    {
        TFrmLanguage dialog(install, "English.lng", ui);
        dialog.LstNewLang()->setCurrentRow(1);
        WriteFile(dir.File("languages/Italiano.msg"), "");
        dialog.CmdOkClick();
        // The message is read only when the check fails, and then the list has at least one entry,
        // so front() is valid.
        EXPECT_TRUE(messages.empty()) << messages.front().first;
        // Unlike the refusal, the question is put in the current language.
        EXPECT_EQ(questions, std::vector<std::string>{"Change the language from English to Italiano?"});
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.NewLanguageFile(), "Italiano.lng");
    }
    // Only the questions need clearing; messages was found empty above.
    questions.clear();
    // Opened while the companion is still there. It is removed only after the selection, so a
    // result remembered from the opening would wrongly let the change through.
    TFrmLanguage dialog(install, "English.lng", ui);
    dialog.LstNewLang()->setCurrentRow(1);
    std::filesystem::remove(dir.File("languages/Italiano.msg"));
    dialog.CmdOkClick();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(messages, (std::vector<std::pair<std::string, bool>>{{"File Italiano.msg non trovato.", true}}));
    EXPECT_TRUE(dialog.NewLanguageFile().empty());
}

TEST_F(BinderWindow, ChangingTheLanguageWritesLanguageFileAndShowsTheNewTexts) {
    // Written in capitals on purpose: the companion is found without regard to case.
    WriteFile(dir.File("languages/ITALIANO.MSG"), "");
    // Answering no must reject the dialog although the companion is present.
    answer = false;
    {
        TFrmLanguage dialog(install, "English.lng", ui);
        dialog.LstNewLang()->setCurrentRow(1);
        dialog.CmdOkClick();
        EXPECT_EQ(questions, std::vector<std::string>{"Change the language from English to Italiano?"});
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    answer = true;
    TFrmLanguage dialog(install, "English.lng", ui);
    dialog.LstNewLang()->setCurrentRow(1);
    dialog.CmdOkClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(dialog.NewLanguageFile(), "Italiano.lng");

    auto window = MakeWindow();
    // Stands in for showing the dialog, and hands over the file name that the accepted dialog
    // holds. The dialog is declared before the window and so outlives it.
    window->SetLanguageChooser([&] { return dialog.NewLanguageFile(); });
    window->Button("spdUtilityLng")->click();
    EXPECT_EQ(ReadRegString(kGlobalsKey, "LanguageFile", "", false), "Italiano.lng");
    EXPECT_EQ(window->LanguageFile(), "Italiano.lng");
    ASSERT_FALSE(messages.empty());
    // The request to restart already comes from the new language file, with its $ filled in.
    EXPECT_EQ(messages.back(), std::make_pair(std::string("Riavviare i programmi Ondalink."), false));
    // The open window takes over the new texts without being made again.
    EXPECT_EQ(window->Button("spdServerCfg")->text(), "Configurazione UPS Server");
}

// The programs here are scripts without a version, so no module qualifies. The grid still keeps
// one row, whose cells hold no item, hence the nullptr below.
TEST_F(BinderWindow, TheAboutBoxListsVersionedModulesAndKeepsOneEmptyRowWithoutAny) {
    auto window = MakeWindow();
    auto about = window->CreateAboutBox();
    EXPECT_EQ(about->windowTitle(), "Product Information");
    EXPECT_EQ(about->LblAppVersion()->text(), "Version 1.0.0");
    EXPECT_EQ(about->GrdModuli()->rowCount(), 1);
    EXPECT_EQ(about->GrdModuli()->item(0, 0), nullptr);
    EXPECT_EQ(about->GrdModuli()->horizontalHeaderItem(0)->text(), "Module");
    int credits = 0;
    about->SetCreditsHandler([&] { ++credits; });
    // Typing the word into the box calls the handler, and the whole word counts once rather than
    // once for each key.
    QTest::keyClicks(about.get(), "about");
    EXPECT_EQ(credits, 1);
}

}  // namespace
}  // namespace ondalink::binder

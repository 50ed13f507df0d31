// The log viewer's windows, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "common/RegUtils.h"
#include "desktop/orvast/FrmAbout.h"
#include "desktop/orvast/FrmFind.h"
#include "desktop/orvast/FrmLog.h"
#include "desktop/orvast/OrvastWindow.h"
#include "tests/desktop/PdfTools.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace ondalink::desktop {
namespace {

using test::TempDir;
using test::WriteFile;

// What the logs' columns need of the face actually drawn: one advance for
// every character, whichever fonts the machine has.
void ExpectOneAdvance(const QFont& font, const std::string& what) {
    // Each character is measured against '0'. The set mixes letters that are narrow and wide in
    // proportional faces with the digits and signs found in logs. The check above 0 matters
    // because a font without any widths would pass the comparison.
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    EXPECT_GT(zero, 0) << what;
    for (QChar c : QString(" 0123456789/:.,;-|MWilI")) {
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(c), zero)
            << what << ": '" << c.toLatin1() << "' in " << QFontInfo(font).family().toStdString();
    }
}

// Runs the main window against a temporary install folder. Errors and the choice of a log go to
// members instead of dialogs, which would wait for a user. The window is built from install, and
// install from dir, so these three must keep their order.
class OrvastWindow : public testing::Test {
protected:
    // The application has to exist before any widget is built. The window is a member of the
    // fixture, built before SetUp would run, so this is done once for the suite.
    static void SetUpTestSuite() { test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }

    OrvastWindow() {
        window.SetErrorHandler([this](const std::string& text) { errors.push_back(text); });
        // Keeps the names offered and answers with choice. That starts empty, which stands for
        // Cancel.
        window.SetLogChooser([this](const std::vector<std::string>& names) {
            offered = names;
            return choice;
        });
    }
    std::string Path(const std::string& relative) const { return install + relative; }
    bool ActionsEnabled() const {
        return window.ActReload()->isEnabled() && window.ActPrint()->isEnabled() && window.ActFind()->isEnabled();
    }
    // Not simply the opposite of ActionsEnabled: when only some of the three are enabled, both
    // give false.
    bool ActionsDisabled() const {
        return !window.ActReload()->isEnabled() && !window.ActPrint()->isEnabled() && !window.ActFind()->isEnabled();
    }

    TempDir dir{"orvast-window"};
    std::string install = dir.path().string() + "/";
    TFrmMain window{install, false};
    std::vector<std::string> errors;
    std::vector<std::string> offered;
    std::string choice;
};

TEST_F(OrvastWindow, StartsEmptyWithTheCommandsThatNeedALogDisabled) {
    EXPECT_EQ(window.windowTitle(), "Ondalink - Log Viewer");
    EXPECT_TRUE(window.RichEdit()->isReadOnly());
    EXPECT_EQ(window.RichEdit()->lineWrapMode(), QPlainTextEdit::NoWrap);
    ExpectOneAdvance(window.RichEdit()->font(), "the view");
    EXPECT_EQ(window.RichEdit()->font().pointSize(), 10);
    EXPECT_TRUE(ActionsDisabled());
    EXPECT_TRUE(window.ActOpen()->isEnabled());
    EXPECT_EQ(window.ActFind()->shortcut(), QKeySequence("Ctrl+F"));
}

// Where the typewriter face is missing, fontconfig stands another face in,
// which need not be fixed pitch (a proportional one stands for it here): the
// desktop's fixed font takes its place, in the size and weight asked for.
TEST_F(OrvastWindow, TheLogFontHasOneAdvanceWhateverStandsInForTheTypewriterFace) {
    struct Case {
        const char* family;
        int pointSize;
        bool bold;
    } cases[] = {
        {"Courier New", 10, false},
        {"Courier New", 14, true},
        {"DejaVu Sans", 10, false},
        {"DejaVu Sans", 14, true},
    };
    for (const Case& c : cases) {
        // Passing the family lets the test put a proportional face in the place of the typewriter
        // face without changing the fonts of the machine. Size and weight are checked as well,
        // since a replacement font would bring its own.
        const QFont font = LogFont(c.pointSize, c.bold, c.family);
        const std::string what = std::string(c.family) + " " + std::to_string(c.pointSize);
        ExpectOneAdvance(font, what);
        EXPECT_EQ(font.pointSize(), c.pointSize) << what;
        EXPECT_EQ(font.bold(), c.bold) << what;
    }
}

TEST_F(OrvastWindow, OpenWithNoLogSaysSoAndStaysEmpty) {
    // The folder is new and holds no log. The chooser is not called at all then, so offered stays
    // empty.
    window.ActOpenExecute();
    EXPECT_EQ(errors, std::vector<std::string>{"No Log files found."});
    EXPECT_TRUE(offered.empty());
    EXPECT_TRUE(window.RichEdit()->toPlainText().isEmpty());
}

TEST_F(OrvastWindow, OpenOffersTheExistingLogsAndLoadsTheChosenOneWithFindEnabled) {
    WriteFile(Path("data/rs_log.txt"), "01/02/2026 10:00:00  RS System started\r\n");
    choice = "RS System Log";
    window.ActOpenExecute();
    EXPECT_EQ(offered, std::vector<std::string>{"RS System Log"});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(window.RichEdit()->toPlainText(), "01/02/2026 10:00:00  RS System started");
    EXPECT_EQ(window.LoadedFile(), Path("data/rs_log.txt"));
    EXPECT_TRUE(ActionsEnabled());
    // Only the start is compared, because the rest is the time at which the file was written.
    EXPECT_TRUE(window.StatusText().startsWith(QString::fromStdString(Path("data/rs_log.txt")) + " - Last update on "))
        << window.StatusText().toStdString();

    // Cancel in the choice changes nothing.
    WriteFile(Path("data/ups_log.txt"), "x\r\n");
    choice.clear();
    window.ActOpenExecute();
    // The second log is offered although it was written after the first opening: the files are
    // looked up again each time.
    EXPECT_EQ(offered, (std::vector<std::string>{"UPS Server Log", "RS System Log"}));
    EXPECT_EQ(window.LoadedFile(), Path("data/rs_log.txt"));
}

TEST_F(OrvastWindow, AnEmptyLogLoadsWithReloadPrintAndFindDisabledAndTheStatusFilled) {
    WriteFile(Path("data/ups_log.txt"), "");
    // An empty file is a successful load, not an error. That is why the status names it while the
    // commands stay disabled.
    EXPECT_TRUE(window.LoadLogFile(Path("data/ups_log.txt")));
    EXPECT_TRUE(ActionsDisabled());
    EXPECT_FALSE(window.StatusText().isEmpty());
}

TEST_F(OrvastWindow, ReloadOfARemovedFileClearsTheViewAndShowsTheError) {
    WriteFile(Path("data/ups_log.txt"), "line one\r\n");
    ASSERT_TRUE(window.LoadLogFile(Path("data/ups_log.txt")));
    // The file grows behind the window's back; reload has to read it again from the path it
    // remembers.
    WriteFile(Path("data/ups_log.txt"), "line one\r\nline two\r\n");
    window.ActReloadExecute();
    EXPECT_EQ(window.RichEdit()->toPlainText(), "line one\nline two");

    std::filesystem::remove(Path("data/ups_log.txt"));
    window.ActReloadExecute();
    // Stops here when there is no error, as the next line reads the first one.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Cannot open file \"" + Path("data/ups_log.txt") + "\". No such file or directory");
    // After a failed reload nothing of the old text may stay, or it would pass for the current
    // state of the file.
    EXPECT_TRUE(window.RichEdit()->toPlainText().isEmpty());
    EXPECT_TRUE(window.StatusText().isEmpty());
    EXPECT_TRUE(ActionsDisabled());
}

// An error box waits for the user: it must not stand under the wait cursor of
// the load or the printout that failed, and the cursor is back afterwards.
TEST_F(OrvastWindow, ErrorsOfLoadAndPrintAreShownWithTheNormalCursor) {
    // The cursor has to be noted inside the handler, while the error is being shown. Afterwards it
    // is back to normal in either case.
    std::vector<bool> waitCursorAtError;
    // Replaces the fixture's handler, so it must collect the texts itself.
    window.SetErrorHandler([&](const std::string& text) {
        errors.push_back(text);
        waitCursorAtError.push_back(QApplication::overrideCursor() != nullptr);
    });
    WriteFile(Path("data/ups_log.txt"), "line one\r\n");
    choice = "UPS Server Log";
    window.ActOpenExecute();
    ASSERT_TRUE(errors.empty());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The folder does not exist, so the PDF cannot be created and the print fails at its start. It
    // comes before the removal of the log because printing needs a loaded one.
    printer.setOutputFileName(QString::fromStdString(Path("no-such-folder/out.pdf")));
    window.ActPrintAccept(printer);

    std::filesystem::remove(Path("data/ups_log.txt"));
    window.ActReloadExecute();

    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Cannot print: the printer could not be started.");
    EXPECT_EQ(waitCursorAtError, (std::vector<bool>{false, false}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(OrvastWindow, FindSelectsTheFirstThenTheSecondThenReportsNotFound) {
    WriteFile(Path("data/ups_log.txt"), "09:00 UPS on battery\r\n09:05 ups on mains\r\n09:09 UPS on mains\r\n");
    ASSERT_TRUE(window.LoadLogFile(Path("data/ups_log.txt")));
    window.ActFindExecute();
    TFrmFind* find = window.FindDialog();
    ASSERT_NE(find, nullptr);
    // With nothing to search for the button is disabled; setting the text below enables it for the
    // clicks.
    EXPECT_FALSE(find->BtnFindNext()->isEnabled());
    find->EdtFind()->setText("UPS on");
    find->ChkMatchCase()->setChecked(true);
    std::vector<int> starts;
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(find->BtnFindNext(), Qt::LeftButton);
        EXPECT_EQ(window.RichEdit()->textCursor().selectedText(), "UPS on");
        starts.push_back(window.RichEdit()->textCursor().selectionStart());
    }
    // The lines start at 0, 21 and 40, as each line end counts as one character, so the matches
    // are at 6 and 40 + 6 = 46. The "ups on" at 27 is passed over because of the case.
    EXPECT_EQ(starts, (std::vector<int>{6, 46}));
    EXPECT_TRUE(errors.empty());
    find->FindNext();
    EXPECT_EQ(errors, std::vector<std::string>{"Search string 'UPS on' not found"});

    // Without a selection the search starts at the top again.
    QTextCursor caret = window.RichEdit()->textCursor();
    // Moving the caret drops the selection. A search from the caret at 30 would find the "UPS" at
    // 46; the 6 expected below shows that it began at the top.
    caret.setPosition(30);
    window.RichEdit()->setTextCursor(caret);
    find->ChkMatchCase()->setChecked(false);
    find->ChkWholeWord()->setChecked(true);
    find->EdtFind()->setText("ups");
    find->FindNext();
    EXPECT_EQ(window.RichEdit()->textCursor().selectionStart(), 6);
}

TEST_F(OrvastWindow, PrintsToPdfWithTheHeaderOnTheFirstPageOnly) {
    std::string log;
    // Enough lines to need more than one A4 page.
    for (int n = 1; n <= 150; ++n) log += "18/12/2026 10:00:00  Line " + std::to_string(n) + " of the log\r\n";
    WriteFile(Path("data/ups_data.csv"), log);
    ASSERT_TRUE(window.LoadLogFile(Path("data/ups_data.csv")));
    const std::string pdf = std::string(ONDALINK_SCREENSHOT_DIR) + "/orvast-print.pdf";
    // Removes the result of an earlier run, so the check that the file exists speaks for this one.
    std::filesystem::remove(pdf);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setPageSize(QPageSize(QPageSize::A4));
    window.ActPrintAccept(printer);
    EXPECT_EQ(printer.docName(), "Ondalink - LOG File");
    EXPECT_TRUE(errors.empty());
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // The checks up to here need no outside tool and count even when the rest is skipped.
    if (!test::HavePdfTools()) GTEST_SKIP() << "poppler-utils missing: pages not checked";

    const std::optional<int> pages = test::PdfPageCount(pdf);
    ASSERT_TRUE(pages);
    EXPECT_GE(*pages, 2);
    const std::string first = test::PdfPageText(pdf, 1);
    const std::string second = test::PdfPageText(pdf, 2);
    EXPECT_NE(first.find("Ondalink - UPS Server Data"), std::string::npos) << first;
    EXPECT_NE(first.find("Line 1 of the log"), std::string::npos);
    EXPECT_EQ(second.find("Ondalink -"), std::string::npos) << second;
    // Every line printed once, in order, over the pages.
    std::string all;
    for (int p = 1; p <= *pages; ++p) all += test::PdfPageText(pdf, p);
    size_t at = 0;
    for (int n = 1; n <= 150; ++n) {
        at = all.find("Line " + std::to_string(n) + " of", at);
        ASSERT_NE(at, std::string::npos) << "line " << n;
    }
    EXPECT_TRUE(test::PdfPageToPng(pdf, 1, 60, std::string(ONDALINK_SCREENSHOT_DIR) + "/orvast-print-page1"));
}

// These dialogs stand alone and need only the application, not the main window or a log.
class OrvastDialogs : public testing::Test {
protected:
    static void SetUpTestSuite() { test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }
};

TEST_F(OrvastDialogs, TheChoiceEndsWithOkOnlyWithASelection) {
    TFrmLog dialog({"UPS Server Log", "RS System Log"});
    EXPECT_EQ(dialog.windowTitle(), "Open Log File");
    EXPECT_TRUE(dialog.BtnOpen()->isDefault());
    // Qt keeps the selected and the current item apart, so both are cleared to have really nothing
    // chosen.
    dialog.LstLog()->clearSelection();
    dialog.LstLog()->setCurrentItem(nullptr);
    QTest::mouseClick(dialog.BtnOpen(), Qt::LeftButton);
    // This is also the result of a fresh dialog, so it shows that the click did not accept the
    // choice.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.LstLog()->setCurrentRow(1);
    EXPECT_EQ(dialog.SelectedName(), "RS System Log");
    QTest::mouseClick(dialog.BtnOpen(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(OrvastDialogs, AboutShowsTheVersionOpensTheLinkAndTellsTheCreditsOnAbout) {
    TFrmAbout about(VersionLine("2.4.1"), kOrvastApplicationTitle, kOrvastCreditsText);
    EXPECT_EQ(about.windowTitle(), "About Ondalink");
    EXPECT_EQ(about.LblVersion()->text(), "Version 2.4.1");
    std::vector<std::string> opened;
    int credits = 0;
    // Link and credits are caught here, so that neither a browser nor a message box opens.
    about.SetLinkOpener([&](const std::string& address) { opened.push_back(address); });
    about.SetCreditsHandler([&] { ++credits; });
    emit about.LblLink()->linkActivated(kMakerWebAddress);
    EXPECT_EQ(opened, std::vector<std::string>{kMakerWebAddress});
    // The wrong letter after "ab" breaks off the word, and the full "about" that follows must
    // still be recognised, exactly once.
    QTest::keyClicks(&about, "abxabout");
    EXPECT_EQ(credits, 1);
}

}  // namespace
}  // namespace ondalink::desktop

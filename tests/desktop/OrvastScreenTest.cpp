// The log viewer on a real X display (run under xvfb-run by CTest) with the
// log a real bin/Varrow wrote against the simulator: loaded, searched twice,
// printed; then bin/Orvast itself as a child. The pictures stay in the build
// folder for a look.
#include <signal.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "desktop/orvast/FrmAbout.h"
#include "desktop/orvast/FrmFind.h"
#include "desktop/orvast/OrvastWindow.h"
#include "tests/desktop/PdfTools.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/support/QtTestApp.h"

namespace ondalink::test {
namespace {

const std::string kShots = ONDALINK_SCREENSHOT_DIR;

// Joins the fixture that runs the real server with a Qt application on the X display, so the
// viewer reads a log that was not made up for it.
class OrvastScreen : public VarrowFixture {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // An empty DISPLAY counts as none. The skip leaves SetUp before the application is
        // created, because Qt ends the whole process when it cannot reach its display.
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (run under xvfb-run)";
        test::QtTestApp::CreateForSuite(test::QtDisplay::OnDisplay);
    }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }

    // Window 0 stands for the whole screen, so windows of other processes are in the picture too.
    // The test of the child program relies on that.
    static QImage GrabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    // A log of the real server: started, UPS identified, stopped.
    void WriteServerLog() {
        StartSim();
        Start();
        ASSERT_TRUE(WaitLog("UPS identified: Vela 650")) << varrow->Stderr();
        // The server must have ended before the log is read: only then is its last line written
        // and the file no longer growing between the test's reading and the viewer's.
        varrow->Signal(SIGTERM);
        ASSERT_EQ(varrow->Wait(15000), 0);
        ASSERT_TRUE(LogHas("UPS Server stopped"));
    }
};

TEST_F(OrvastScreen, ShowsFindsAndPrintsTheServersLog) {
    WriteServerLog();
    // The viewer shows plain LF and no line end after the last line, so the final one is cut off
    // here.
    const QString expected = QString::fromStdString(Log()).replace("\r\n", "\n").chopped(1);

    std::vector<std::string> errors;
    std::vector<std::string> offered;
    // The chooser and the error handler are set before the window is shown, so that the choice it
    // opens by itself is answered here and no dialog waits for a user.
    desktop::TFrmMain window(tree.InstallPath(), true);
    window.SetErrorHandler([&](const std::string& text) { errors.push_back(text); });
    window.SetLogChooser([&](const std::vector<std::string>& names) {
        offered = names;
        return std::string("UPS Server Log");
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The choice opens by itself at the first idle moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.LoadedFile().empty(); }, 5000));
    // The data file may not be written yet after so short a run.
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), "UPS Server Log");
    // Only the server ran in this folder, so there is no RS log to offer.
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "RS System Log"), 0);
    EXPECT_EQ(window.LoadedFile(), tree.Path("data/ups_log.txt"));
    EXPECT_EQ(window.RichEdit()->toPlainText(), expected);
    EXPECT_TRUE(window.ActFind()->isEnabled());

    // Two finds land on the first two occurrences.
    const QString pattern = "UPS";
    // The search ignores case because the find window is left at its defaults. If the first search
    // gives -1 the second does too, so one check covers both.
    const int first = expected.indexOf(pattern, 0, Qt::CaseInsensitive);
    const int second = expected.indexOf(pattern, first + pattern.size(), Qt::CaseInsensitive);
    ASSERT_GE(second, 0);
    window.ActFind()->trigger();
    desktop::TFrmFind* find = window.FindDialog();
    ASSERT_NE(find, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(find));
    QTest::keyClicks(find->EdtFind(), pattern);
    QTest::mouseClick(find->BtnFindNext(), Qt::LeftButton);
    EXPECT_EQ(window.RichEdit()->textCursor().selectionStart(), first);
    QTest::mouseClick(find->BtnFindNext(), Qt::LeftButton);
    EXPECT_EQ(window.RichEdit()->textCursor().selectionStart(), second);
    EXPECT_TRUE(errors.empty());
    // Gives the windows time to be painted before the picture is taken.
    QTest::qWait(300);
    const QImage shot = GrabScreen();
    ASSERT_TRUE(shot.save(QString::fromStdString(kShots + "/orvast-xvfb.png")));

    const std::string pdf = kShots + "/orvast-xvfb-print.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    // Called directly with a printer set up for PDF, which leaves out the print dialog. The
    // printing runs even where the tools to check the pages are missing.
    window.ActPrintAccept(printer);
    if (HavePdfTools()) {
        EXPECT_EQ(PdfPageCount(pdf), 1);
        const std::string text = PdfPageText(pdf, 1);
        EXPECT_NE(text.find("Ondalink - UPS Server Log"), std::string::npos) << text;
        EXPECT_NE(text.find("UPS identified: Vela 650"), std::string::npos) << text;
        EXPECT_TRUE(PdfPageToPng(pdf, 1, 60, kShots + "/orvast-xvfb-print-page1"));
    }
    find->hide();

    // The main window is its parent, but this one is declared later and so destroyed first, which
    // keeps the parent from deleting an object on the stack.
    desktop::TFrmAbout about(desktop::VersionLine("1.0.0"), desktop::kOrvastApplicationTitle,
                             desktop::kOrvastCreditsText, &window);
    about.move(300, 200);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QTest::qWait(300);
    ASSERT_TRUE(GrabScreen().save(QString::fromStdString(kShots + "/orvast-about-xvfb.png")));
    about.hide();
    window.hide();
}

TEST_F(OrvastScreen, TheProgramOpensWithTheChoiceOfTheLogs) {
    WriteServerLog();
    // Lets windows of an earlier test vanish first; otherwise their going would count as the
    // change waited for below.
    QTest::qWait(300);
    const QImage before = GrabScreen();
    ChildProgram orvast({tree.Path("bin/Orvast")}, tree.Environment());
    // Its window and the choice appear on the screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return GrabScreen() != before; }, 15000)) << orvast.Stderr();
    // The first change may be the main window alone; the choice needs a little longer to appear.
    QTest::qWait(1500);
    ASSERT_TRUE(GrabScreen().save(QString::fromStdString(kShots + "/orvast-child-xvfb.png")));
    EXPECT_TRUE(orvast.Running()) << orvast.Stderr();
    orvast.Signal(SIGTERM);
    // Any exit code but -1 will do here, unlike for the server, which must end with 0.
    EXPECT_NE(orvast.Wait(10000), -1);
}

}  // namespace
}  // namespace ondalink::test

// The launcher on a real X display (run under xvfb-run by CTest) in a staged
// tree with the real programs: its window, its about box with their
// versions, and bin/Binder itself as a child, with recording stand-ins of
// pkexec, xdg-open and xdg-email on PATH. The pictures stay in the build
// folder for a look.
#include <signal.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <cstdlib>

#include "common/RegUtils.h"
#include "desktop/binder/FrmBinder.h"
#include "desktop/binder/FrmBinderAbout.h"
#include "desktop/binder/FrmLanguage.h"
#include "tests/desktop/BinderTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/StagedTree.h"

namespace ondalink::test {

namespace {

const std::string kShots = ONDALINK_SCREENSHOT_DIR;

// Gives each test its own staged tree and recording tools. The check for a display comes before
// the application is made, so without one the tests are skipped.
class BinderScreen : public testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (run under xvfb-run)";
        test::QtTestApp::CreateForSuite(test::QtDisplay::OnDisplay);
        WriteFile(tree.Path("help/ondalink.pdf"), "%PDF-1.4\n");
        std::filesystem::remove(tree.Path("bin/Quenda"));
        // A recording script takes the place of the real program, so Quenda has no version to show
        // in the about box.
        stubs.Write(tree.Path("bin/Quenda"));
    }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }
    // Window 0 is the root window, so this takes the whole screen, including windows of other
    // processes.
    static QImage GrabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    // Made before the tree, so PATH already leads to the recording tools when the tree is built.
    RecordingStubs stubs;
    StagedTree tree;
};

TEST_F(BinderScreen, TheWindowStartsThroughTheToolsAndListsTheInstalledVersions) {
    WriteRegString(kGlobalsKey, "ProductVersion", "1.0.0");
    std::vector<std::string> messages;
    binder::BinderUi ui = binder::DefaultBinderUi(nullptr);
    // Only the message hook is replaced, so a refusal ends up in messages and fails the check
    // below. Starting programs is left to the default.
    ui.message = [&](const std::string& text, bool) { messages.push_back(text); };
    binder::TFrmBinder window(tree.InstallPath(), "English.lng", true, true, ui,
                              std::make_unique<binder::SystemLaunchProbe>());
    window.move(20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.Button("spdServerCfg"), Qt::LeftButton);
    // The children write the record in their own time. Waiting for each line before the next click
    // keeps the lines in the order of the clicks, which the comparison relies on.
    ASSERT_TRUE(stubs.WaitLines(1));
    // Brings the page with the document buttons to the front before one of them is clicked.
    QTest::mouseClick(window.SectionLabel(4), Qt::LeftButton);
    QTest::mouseClick(window.Button("spdDocManual"), Qt::LeftButton);
    ASSERT_TRUE(stubs.WaitLines(2));
    EXPECT_EQ(stubs.Lines(), (std::vector<std::string>{"pkexec " + tree.Path("bin/Quenda"),
                                                       "xdg-open " + tree.Path("help/ondalink.pdf")}));
    EXPECT_TRUE(messages.empty());
    QTest::mouseMove(window.SectionLabel(2));
    QTest::qWait(300);
    ASSERT_TRUE(GrabScreen().save(QString::fromStdString(kShots + "/binder-xvfb.png")));

    auto about = window.CreateAboutBox();
    about->move(660, 20);
    about->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about.get()));
    QTableWidget* grid = about->GrdModuli();
    std::vector<std::string> names;
    for (int r = 0; r < grid->rowCount(); ++r) {
        names.push_back(grid->item(r, 0)->text().toStdString());
        EXPECT_FALSE(grid->item(r, 1)->text().isEmpty());
        // The column holds the bare version, with the leading word already cut off.
        EXPECT_FALSE(grid->item(r, 1)->text().startsWith("Version"));
    }
    // The staged programs, in the about box's order; Quenda is a script here.
    // Then the plug-ins of custom/.
    std::vector<std::string> expected;
    // Built from what the tree really holds, so a program that was not staged is not expected in
    // the grid.
    for (const char* module : binder::kAboutModules) {
        const std::string name = std::filesystem::path(module).filename().string();
        if (name != "Quenda" && std::filesystem::exists(tree.Path(module))) expected.push_back(name);
    }
    // Without a lower bound, an almost empty tree would give two short lists that agree.
    EXPECT_GE(expected.size(), 7u);
    if (std::filesystem::exists(tree.Path("custom/Pirnet.so"))) expected.push_back("Pirnet.so");
    EXPECT_EQ(names, expected);
    QTest::qWait(300);
    ASSERT_TRUE(GrabScreen().save(QString::fromStdString(kShots + "/binder-about-xvfb.png")));
    about->hide();

    // Gives the dialog a second language to list. Its companion is not needed, since nothing is
    // chosen here.
    WriteFile(tree.Path("languages/Italiano.lng"), "[BINDER]\r\n");
    binder::TFrmLanguage language(tree.InstallPath(), "English.lng", ui, &window);
    language.move(660, 20);
    language.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&language));
    QTest::qWait(300);
    ASSERT_TRUE(GrabScreen().save(QString::fromStdString(kShots + "/binder-language-xvfb.png")));
    language.hide();
    window.hide();
}

// The launcher runs as a child here, so its widgets are out of reach: the test can only watch the
// screen and the process. A second start must end with 0 and leave the first one running.
TEST_F(BinderScreen, TheProgramShowsItsWindowAndASecondOneEnds) {
    // Lets the screen settle, so that remains of earlier windows do not count as the change waited
    // for below.
    QTest::qWait(300);
    const QImage before = GrabScreen();
    ChildProgram binder({tree.Path("bin/Binder")}, tree.Environment());
    ASSERT_TRUE(QTest::qWaitFor([&] { return GrabScreen() != before; }, 15000)) << binder.Stderr();
    // The first changed pixel may come before the window is fully painted, so the picture waits a
    // little longer.
    QTest::qWait(1500);
    ASSERT_TRUE(GrabScreen().save(QString::fromStdString(kShots + "/binder-child-xvfb.png")));
    ChildProgram second({tree.Path("bin/Binder")}, tree.Environment());
    EXPECT_EQ(second.Wait(15000), 0) << second.Stderr();
    EXPECT_TRUE(binder.Running()) << binder.Stderr();
    binder.Signal(SIGTERM);
    EXPECT_NE(binder.Wait(10000), -1);
}

}  // namespace
}  // namespace ondalink::test

// Real screenshots of the tools' windows on an X display (run under
// xvfb-run by CTest): the message box and the shutdown countdown. The
// pictures are kept in the build folder for a look.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>

#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tools/quillon/QuillonWindow.h"
#include "tools/tolliver/FrmTolliver.h"
#include "tools/tolliver/MessageBoxOptions.h"

namespace ondalink::tools {
namespace {

class ToolScreen : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (run under xvfb-run)";
        test::QtTestApp::CreateForSuite(test::QtDisplay::OnDisplay);
    }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }
};

TEST_F(ToolScreen, MessageBoxOnTheDisplay) {
    const auto options =
        ParseMessageBoxOptions({"/M:The UPS is on battery. Save your work: this PC shuts down in 2 minutes.", "/I:48"});
    platform::LocalTime t;
    t.year = 2026;
    t.month = 1;
    t.day = 15;
    t.hour = 14;
    t.minute = 30;
    FrmTolliver box(MessageBoxText(t, options.message), IconImageIndex(options.iconText));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::qWait(200);

    const QPixmap shot = box.screen()->grabWindow(box.winId());
    ASSERT_FALSE(shot.isNull());
    const QString file = QStringLiteral(ONDALINK_SCREENSHOT_DIR "/tolliver-xvfb.png");
    ASSERT_TRUE(shot.save(file));
    const QImage loaded(file);
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.size(), box.size() * box.devicePixelRatio());
    EXPECT_GT(test::ReadFile(file.toStdString()).size(), 500u);
    EXPECT_EQ(loaded.pixelColor(box.width() - 30, 4), QColor(Qt::white));
}

// The countdown as the user sees it; closing it at the end of the test runs
// only the stand-in shutdown.
TEST_F(ToolScreen, ShutdownCountdownOnTheDisplay) {
    int shutdowns = 0;
    FrmMain window(30, [&] { ++shutdowns; });
    window.show();
    window.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.TimerShutTimer();
    QTest::qWait(200);

    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    const QString file = QStringLiteral(ONDALINK_SCREENSHOT_DIR "/quillon-xvfb.png");
    ASSERT_TRUE(shot.save(file));
    EXPECT_GT(test::ReadFile(file.toStdString()).size(), 500u);
    EXPECT_EQ(window.MessageText(), "Shutdown will start in 29 sec.");
    EXPECT_EQ(shutdowns, 0);
    window.close();
    EXPECT_EQ(shutdowns, 1);
}

}  // namespace
}  // namespace ondalink::tools

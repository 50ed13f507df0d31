// Real screenshots of the tray programs' windows on an X display (run under
// xvfb-run by CTest). The pictures are kept in the build folder for a look.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <set>

#include "rs/fennwick/FrmFennwick.h"
#include "server/program/tray/FrmStart9x.h"
#include "tests/rs/RsTestSupport.h"
#include "tests/server/program/FakeFrontEnd.h"
#include "tests/support/QtTestApp.h"

namespace ondalink {
namespace {

class TrayScreen : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (run under xvfb-run)";
        test::QtTestApp::CreateForSuite(test::QtDisplay::OnDisplay);
    }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }

    // The About window on the display, saved as name; the picture is the
    // window's size and not blank.
    static void Shoot(gui::TrayWindow& window, const QString& name) {
        window.ShowAbout();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        ASSERT_FALSE(shot.isNull());
        const QString file = QStringLiteral(ONDALINK_SCREENSHOT_DIR "/") + name;
        ASSERT_TRUE(shot.save(file));
        const QImage loaded(file);
        ASSERT_FALSE(loaded.isNull());
        EXPECT_EQ(loaded.size(), window.size() * window.devicePixelRatio());
        std::set<QRgb> colours;
        for (int y = 0; y < loaded.height(); y += 2) {
            for (int x = 0; x < loaded.width(); x += 2) colours.insert(loaded.pixel(x, y));
        }
        EXPECT_GT(colours.size(), 2u) << "the window shows its text";
    }
};

TEST_F(TrayScreen, TheUpsServersAboutWindow) {
    test::FakeFrontEnd program;
    server::TFrmStart9x window(program);
    Shoot(window, "varrow-tray-xvfb.png");
    window.CloseWithoutAsking();
}

TEST_F(TrayScreen, TheRsServersAboutWindow) {
    test::RsInstallFolder folder;
    test::WriteRsSettings(folder.Registry(), test::DefaultRsSettings(folder.InstallPath(), {"localhost"}));
    test::RecordingActions actions;
    rs::RsServerConfig config;
    config.registry = &folder.Registry();
    config.actions = &actions;
    config.listenAddress = "127.0.0.1";
    config.listenPortOverride = 0;
    rs::TFennwick fennwick(config);
    ASSERT_TRUE(fennwick.FormCreate({"/DEBUG"}));
    rs::TFrmFennwick window(fennwick);
    Shoot(window, "fennwick-xvfb.png");
    window.CloseWithoutAsking();
}

}  // namespace
}  // namespace ondalink

#include "rs/fennwick/FrmFennwick.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSystemTrayIcon>
#include <cstdlib>

#include "tests/rs/RsTestSupport.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScopedEnv.h"

namespace ondalink::rs {
namespace {

class FrmFennwickTest : public ::testing::Test {
protected:
    FrmFennwickTest() {
        test::WriteRsSettings(folder_.Registry(), test::DefaultRsSettings(folder_.InstallPath(), {"localhost"}));
        config_.registry = &folder_.Registry();
        config_.actions = &actions_;
        config_.listenAddress = "127.0.0.1";
        config_.listenPortOverride = 0;
        fennwick_ = std::make_unique<TFennwick>(config_);
    }

    test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", std::nullopt};  // Qt wants its own 0700 folder
    // The application goes last, after every window of the test.
    test::QtTestApp app_;
    test::RsInstallFolder folder_;
    test::RecordingActions actions_;
    RsServerConfig config_;
    std::unique_ptr<TFennwick> fennwick_;
};

TEST_F(FrmFennwickTest, HiddenAtStartShownByTheTrayAndHiddenWhenMinimized) {
    ASSERT_TRUE(fennwick_->FormCreate({"/DEBUG"}));
    TFrmFennwick window(*fennwick_);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Ondalink");
    EXPECT_EQ(window.TrayIcon()->toolTip(), "Ondalink - RS System");

    window.TrayMessage(kMsgTrayCallback, kMouseLeftDoubleClick);
    EXPECT_TRUE(window.isVisible());
    window.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(FrmFennwickTest, CloseButtonAsksAndANoKeepsTheServerRunning) {
    ASSERT_TRUE(fennwick_->FormCreate({"/DEBUG"}));
    TFrmFennwick window(*fennwick_);
    window.TrayMessage(kMsgTrayCallback, kMouseLeftDoubleClick);
    // Nobody answers the question here: the answer that changes nothing is No.
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(fennwick_->Server().Running());

    window.CloseWithoutAsking();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(fennwick_->Server().Running());
    EXPECT_FALSE(window.TrayIcon()->isVisible());
}

}  // namespace
}  // namespace ondalink::rs

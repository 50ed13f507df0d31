/*
 * Drives the tray window of the server program: it starts hidden, opens from the tray icon, hides
 * when minimized, and asks before it ends. The tests start the server through FormCreate first and
 * then build the window over it. They follow each answer to the exit question through to the state
 * of the window, the tray icon and the server.
 */
#include "rs/fennwick/FrmFennwick.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSystemTrayIcon>
#include <cstdlib>

#include "gui/QtDesktopUi.h"
#include "tests/rs/RsTestSupport.h"
#include "tests/support/QtBoxAnswerer.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScopedEnv.h"

namespace ondalink::rs {
namespace {

// The order of the members matters. config_ holds pointers to folder_ and actions_, so it is
// filled before fennwick_ is built from it, and fennwick_ is destroyed before all three. runtime_
// stands ahead of app_ so that the environment is already changed when Qt starts.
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

    window.HandleTrayEvent(gui::TrayEvent::DoubleClick);
    EXPECT_TRUE(window.isVisible());
    window.setWindowState(Qt::WindowMinimized);
    // The pending events run before the check, so the window may defer its hiding to the event
    // loop.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(FrmFennwickTest, CloseButtonAsksAndANoKeepsTheServerRunning) {
    ASSERT_TRUE(fennwick_->FormCreate({"/DEBUG"}));
    TFrmFennwick window(*fennwick_);
    window.HandleTrayEvent(gui::TrayEvent::DoubleClick);
    // Nobody answers the question here: the answer that changes nothing is No.
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(fennwick_->Server().Running());

    // This way out skips the question, and it takes down the window, the server and the tray icon
    // together.
    window.CloseWithoutAsking();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(fennwick_->Server().Running());
    EXPECT_FALSE(window.TrayIcon()->isVisible());
}

// The question comes from the installed language file through the program's
// boxes; its "^" are line breaks.
TEST_F(FrmFennwickTest, ExitAsksTheLanguageFilesQuestionOnItsOwnLinesAndYesStops) {
    // The hook is shared by the whole process, so the destructor takes the boxes out again even
    // when an ASSERT leaves the test early. Being declared before the window, it is also destroyed
    // after it.
    struct QtBoxes {
        QtBoxes() { DesktopUiHook::Instance().Install(std::make_shared<gui::QtDesktopUi>()); }
        ~QtBoxes() { DesktopUiHook::Instance().Install(nullptr); }
    } boxes;
    ASSERT_TRUE(fennwick_->FormCreate({"/DEBUG"}));
    TFrmFennwick window(*fennwick_);
    {
        // The block ends this answerer before the one that says Yes is created, so each counts
        // only its own boxes.
        test::QtBoxAnswerer answerer(QMessageBox::No);
        window.RequestExit();
        ASSERT_EQ(answerer.Boxes().size(), 1u);
        EXPECT_EQ(answerer.Boxes()[0].title, "Ondalink");
        EXPECT_EQ(answerer.Boxes()[0].text,
                  "Stop RS System?\nCommands from the UPS Servers will not be carried out until it runs again.");
        EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Question);
        EXPECT_TRUE(fennwick_->Server().Running());
    }
    test::QtBoxAnswerer answerer(QMessageBox::Yes);
    window.RequestExit();
    EXPECT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_FALSE(fennwick_->Server().Running());
    EXPECT_FALSE(window.TrayIcon()->isVisible());
}

}  // namespace
}  // namespace ondalink::rs

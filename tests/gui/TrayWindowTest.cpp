/*
 * Drives a tray window through its menu, its close button and tray events, and checks what is
 * visible, what was asked and how often the program was told to stop. A subclass answers the exit
 * question from a flag and counts the calls it receives. The stop counter lives outside the
 * window, because destroying a window can itself count as a stop. Each test gets its own window,
 * while the Qt application is shared by the whole suite.
 */
#include "gui/TrayWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "tests/support/QtTestApp.h"

namespace ondalink::gui {
namespace {

class RecordingTrayWindow final : public TrayWindow {
public:
    RecordingTrayWindow() : TrayWindow("Title", QIcon(), "Tip", "Program is running...") {}
    // Finish runs here and not later because a virtual call made from the base destructor would no
    // longer reach this class's Stopping.
    ~RecordingTrayWindow() override { Finish(); }

    bool confirm = false;
    int questions = 0;
    // Must point at a counter before the window finishes or is destroyed, since Stopping writes
    // through it without a null test.
    int* stops = nullptr;

protected:
    bool ConfirmExit() override {
        ++questions;
        return confirm;
    }
    std::string AboutText() override { return "Version 1.0.0 (Build 7)"; }
    void Stopping() override { ++*stops; }
};

class TrayWindowTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is built, so the application exists by the time the
    // window_ member is constructed.
    static void SetUpTestSuite() { test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }
    void SetUp() override { window_.stops = &stops_; }

    static QAction* MenuAction(TrayWindow& window, const QString& text) {
        for (QAction* action : window.Menu()->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }

    // Declared before window_ and so destroyed after it: the window's destructor may still count
    // through the pointer.
    int stops_ = 0;
    RecordingTrayWindow window_;
};

TEST_F(TrayWindowTest, HiddenAtStartShownByAboutAndHiddenWhenMinimised) {
    EXPECT_FALSE(window_.isVisible());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(window_.windowTitle(), "Title");
    EXPECT_EQ(window_.TrayIcon()->toolTip(), "Tip");
    EXPECT_EQ(window_.RunningLabel()->text(), "Program is running...");
    ASSERT_EQ(window_.Menu()->actions().size(), 3);
    EXPECT_EQ(window_.Menu()->actions()[0]->text(), "About...");
    EXPECT_EQ(window_.Menu()->defaultAction(), window_.Menu()->actions()[0]);
    EXPECT_TRUE(window_.Menu()->actions()[1]->isSeparator());
    EXPECT_EQ(window_.Menu()->actions()[2]->text(), "Exit");
    EXPECT_EQ(window_.TrayIcon()->contextMenu(), window_.Menu());

    window_.HandleTrayEvent(TrayEvent::Click);
    EXPECT_FALSE(window_.isVisible());
    window_.HandleTrayEvent(TrayEvent::DoubleClick);
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(window_.AboutLabel()->text(), "Version 1.0.0 (Build 7)");
    EXPECT_EQ(window_.AboutLabel()->textFormat(), Qt::PlainText);
    window_.setWindowState(Qt::WindowMinimized);
    // The event loop gets two passes before the check, so hiding need not happen inside
    // setWindowState itself.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(window_.isVisible());
    MenuAction(window_, "About...")->trigger();
    EXPECT_TRUE(window_.isVisible());
}

TEST_F(TrayWindowTest, TheCloseButtonAndExitAskAndOnlyAYesStopsTheProgramOnce) {
    MenuAction(window_, "About...")->trigger();
    window_.close();
    EXPECT_EQ(window_.questions, 1);
    EXPECT_TRUE(window_.isVisible()) << "a No keeps the window";
    MenuAction(window_, "Exit")->trigger();
    EXPECT_EQ(window_.questions, 2);
    EXPECT_EQ(stops_, 0);
    EXPECT_FALSE(window_.Finished());

    window_.confirm = true;
    MenuAction(window_, "Exit")->trigger();
    EXPECT_EQ(stops_, 1);
    EXPECT_TRUE(window_.Finished());
    EXPECT_FALSE(window_.isVisible());
    EXPECT_FALSE(window_.TrayIcon()->isVisible());
    // Closing a finished window adds nothing: stops stay at 1, and the three questions are the
    // close button, the refused Exit and the accepted one.
    window_.CloseWithoutAsking();
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(window_.questions, 3);
}

TEST_F(TrayWindowTest, AWindowNeverClosedStopsTheProgramWhenItGoes) {
    int stops = 0;
    {
        RecordingTrayWindow window;
        window.stops = &stops;
    }
    EXPECT_EQ(stops, 1);
    int closedStops = 0;
    {
        RecordingTrayWindow window;
        window.stops = &closedStops;
        window.CloseWithoutAsking();
        EXPECT_EQ(window.questions, 0) << "the close command of the window class does not ask";
    }
    // Still 1 although both CloseWithoutAsking and the destructor's Finish ran.
    EXPECT_EQ(closedStops, 1);
}

// Off screen there is no system tray: the icon is tried again every 10 s
// and shown once a tray exists.
TEST_F(TrayWindowTest, WithoutATrayTheIconIsTriedAgainEveryTenSeconds) {
    QTimer* retry = nullptr;
    // The retry timer has no accessor here, so it is recognised among the window's child timers by
    // its interval.
    for (QTimer* timer : window_.findChildren<QTimer*>()) {
        if (timer->interval() == kTrayRetryMs) retry = timer;
    }
    ASSERT_NE(retry, nullptr);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_TRUE(window_.TrayIcon()->isVisible());
        EXPECT_FALSE(retry->isActive());
        return;
    }
    EXPECT_FALSE(window_.TrayIcon()->isVisible());
    EXPECT_TRUE(retry->isActive());
    // Stopped by hand, so that an active timer afterwards can only come from the TrayRestarted
    // event.
    retry->stop();
    window_.HandleTrayEvent(TrayEvent::TrayRestarted);
    EXPECT_TRUE(retry->isActive()) << "a replaced tray starts the retries again";
    window_.CloseWithoutAsking();
    EXPECT_FALSE(retry->isActive());
}

}  // namespace
}  // namespace ondalink::gui

/*
 * Drives the tray window against a fake program that counts exit questions and stops. Closing the
 * window and the Exit menu item both ask the program first, and a refusal leaves the window open.
 * However the window ends, the server is stopped exactly once.
 */
#include "server/program/tray/FrmStart9x.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>

#include "tests/server/program/FakeFrontEnd.h"
#include "tests/support/QtTestApp.h"

namespace ondalink::server {
namespace {

class FrmStart9xTest : public ::testing::Test {
protected:
    // Qt widgets need a living application object, so one is created for the whole suite.
    static void SetUpTestSuite() { test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }

    // Matches the full text, dots included, and gives null when nothing fits; the tests trigger
    // the result directly.
    QAction* Action(TFrmStart9x& window, const QString& text) {
        for (QAction* action : window.Menu()->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }

    test::FakeFrontEnd program_;
};

TEST_F(FrmStart9xTest, TheHiddenServerWindowShowsTheProgramsVersion) {
    TFrmStart9x window(program_);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.objectName(), "TFrmStart9x");
    EXPECT_EQ(window.windowTitle(), "Ondalink");
    EXPECT_EQ(window.TrayIcon()->toolTip(), "Ondalink - UPS Server");
    EXPECT_EQ(window.RunningLabel()->text(), "UPS Server is running...");
    EXPECT_TRUE(window.RunningLabel()->font().bold());
    window.HandleTrayEvent(gui::TrayEvent::DoubleClick);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.AboutLabel()->text(), "Version 1.0.0 (Build 0)");
}

TEST_F(FrmStart9xTest, ExitIsTheProgramsDecisionAndStopsTheServerOnce) {
    {
        TFrmStart9x window(program_);
        Action(window, "About...")->trigger();
        window.close();
        Action(window, "Exit")->trigger();
        // One question from close and one from Exit, both refused because confirm starts out
        // false.
        EXPECT_EQ(program_.questions, 2);
        EXPECT_EQ(program_.stops, 0);
        EXPECT_TRUE(window.isVisible());

        program_.confirm = true;
        Action(window, "Exit")->trigger();
        EXPECT_EQ(program_.stops, 1);
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(window.TrayIcon()->isVisible());
    }
    // The accepted Exit has already stopped the server, so the destructor must not do it again.
    EXPECT_EQ(program_.stops, 1) << "the window's end does not stop the server again";

    {
        TFrmStart9x window(program_);
        window.CloseWithoutAsking();  // the window class's close command, SIGTERM
    }
    // Only the accepted Exit added a question, making three; closing without asking stopped the
    // server but left this count alone.
    EXPECT_EQ(program_.questions, 3);
    EXPECT_EQ(program_.stops, 2);
    { TFrmStart9x never(program_); }
    EXPECT_EQ(program_.stops, 3) << "a window that goes unclosed stops the server";
}

}  // namespace
}  // namespace ondalink::server

/*
 * Checks the cursor and the message boxes of QtDesktopUi against a QApplication that the whole
 * suite shares. The cursor tests read the result back from Qt's own stack of override cursors,
 * while the box tests let a QtBoxAnswerer press a button and then look at what it recorded. The
 * test thread is the UI thread, so whatever a worker thread asks for takes effect only once the
 * test processes events.
 */
#include "gui/QtDesktopUi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <atomic>
#include <thread>

#include "tests/support/QtBoxAnswerer.h"
#include "tests/support/QtTestApp.h"

namespace ondalink::gui {
namespace {

class QtDesktopUiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }
    // Override cursors belong to the application, which outlives the single test. Without this, a
    // test that stops at a failed ASSERT would hand its busy cursor to the next one.
    void TearDown() override {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }

    // Qt shows only the top of the stack, so the depth is found by popping everything and putting
    // it back. The shapes are collected from the top down and pushed in reverse: a stack of A
    // below B is seen as B, A and rebuilt as A, then B.
    static int OverrideDepth() {
        int depth = 0;
        std::vector<Qt::CursorShape> seen;
        while (QApplication::overrideCursor()) {
            seen.push_back(QApplication::overrideCursor()->shape());
            QApplication::restoreOverrideCursor();
            ++depth;
        }
        for (auto it = seen.rbegin(); it != seen.rend(); ++it) QApplication::setOverrideCursor(*it);
        return depth;
    }

    QtDesktopUi ui_;
};

TEST_F(QtDesktopUiTest, TheCursorIsASettingNotAStack) {
    ui_.SetCursor(kCursorHourGlass);
    ui_.SetCursor(kCursorHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(OverrideDepth(), 1);
    ui_.SetCursor(kCursorDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "one normal cursor after two busy ones";
    ui_.SetCursor(kCursorDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // From another thread the change comes through the event loop.
    std::thread worker([this] { ui_.SetCursor(kCursorHourGlass); });
    // Joining before any event is processed works only because SetCursor does not wait for the UI
    // thread. If it did, both threads would wait for each other here.
    worker.join();
    QApplication::processEvents();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

TEST_F(QtDesktopUiTest, TheCommonUnitsCursorGoesThroughTheInstalledUi) {
    DesktopUiHook::Instance().Install(std::make_shared<QtDesktopUi>());
    int previous = 0;
    SetScreenCursor(previous, kCursorHourGlass);
    SetScreenCursor(previous, kCursorHourGlass);
    SetScreenCursor(previous, kCursorDefault);
    // The hook is a singleton, so the UI is taken out again before the check, and later tests do
    // not find it installed.
    DesktopUiHook::Instance().Install(nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtDesktopUiTest, BoxesShowPlainTextLinesAndAnswerWithTheButtonPressed) {
    struct Case {
        unsigned flags;
        QMessageBox::StandardButton pressed;
        int answer;
        QMessageBox::Icon icon;
    } cases[] = {
        {kMbYesNo | kMbIconQuestion, QMessageBox::No, kIdNo, QMessageBox::Question},
        {kMbYesNo | kMbIconQuestion, QMessageBox::Yes, kIdYes, QMessageBox::Question},
        {kMbOkCancel | kMbIconWarning, QMessageBox::Cancel, kIdCancel, QMessageBox::Warning},
        {kMbAbortRetryIgnore | kMbIconError, QMessageBox::Ignore, kIdIgnore, QMessageBox::Critical},
        {kMbOk | kMbIconInformation, QMessageBox::Ok, kIdOk, QMessageBox::Information},
    };
    for (const Case& c : cases) {
        // A new answerer for each case, so that its list holds this case's box alone. It has to
        // exist before the call, which returns only when a button has been pressed.
        test::QtBoxAnswerer answerer(c.pressed);
        EXPECT_EQ(ui_.ShowMessageBox("<b>One</b>\r\nTwo\rThree", "Caption", c.flags), c.answer) << c.flags;
        ASSERT_EQ(answerer.Boxes().size(), 1u) << c.flags;
        const auto& box = answerer.Boxes()[0];
        EXPECT_EQ(box.title, "Caption");
        // Both "\r\n" and a lone "\r" end up as one "\n", and the tags stay visible as typed
        // because the format is plain text.
        EXPECT_EQ(box.text, "<b>One</b>\nTwo\nThree");
        EXPECT_EQ(box.format, Qt::PlainText);
        EXPECT_EQ(box.icon, c.icon);
    }
}

TEST_F(QtDesktopUiTest, ABoxAskedForFromAnotherThreadIsShownInTheUiThread) {
    test::QtBoxAnswerer answerer(QMessageBox::Yes);
    std::atomic<int> answer{-1};
    // This call waits for its answer, unlike SetCursor, so the test has to process events until
    // the answer is no longer -1 and may join only then.
    std::thread worker([&] { answer = ui_.ShowMessageBox("Stop?", "Ondalink", kMbYesNo); });
    while (answer == -1) QApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_EQ(answer, kIdYes);
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].text, "Stop?");
}

}  // namespace
}  // namespace ondalink::gui

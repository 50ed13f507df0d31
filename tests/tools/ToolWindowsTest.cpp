// The windows of the message box and shutdown programs, drawn offscreen.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tools/quillon/QuillonWindow.h"
#include "tools/tolliver/FrmTolliver.h"

namespace ondalink::tools {
namespace {

// Qt needs the application object before the first widget, so it is made once for the suite. The
// windows are locals of their tests and are gone before it is destroyed.
class ToolWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }
};

// Index 2 is the image that belongs to icon number 16. The text carries tags and an ampersand to
// show that they reach the label as characters, while each "\r\n" becomes "\n".
TEST_F(ToolWindows, MessageBoxShowsPlainTextOnTopWithItsIcon) {
    const std::string text = "01/02/2026 10:11:12\r\n\r\n<b>not bold</b> & <a href='x'>no link</a>";
    FrmTolliver box(text, 2);
    box.show();
    EXPECT_EQ(box.windowTitle(), "Ondalink");
    EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(box.minimumSize(), box.maximumSize());  // no resize
    const QLabel* label = box.MessageLabel();
    // Without an explicit format a QLabel guesses, and would draw text with such tags as rich
    // text.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text().toStdString(), "01/02/2026 10:11:12\n\n<b>not bold</b> & <a href='x'>no link</a>");
    EXPECT_TRUE(label->font().bold());
    EXPECT_TRUE(box.IconImage()->isVisible());
    EXPECT_EQ(box.IconImage()->size(), QSize(34, 34));
    EXPECT_FALSE(box.IconImage()->pixmap().isNull());

    test::TempDir tmp("tolliver-shot");
    const QString file = QString::fromStdString(tmp.File("tolliver.png"));
    const QImage shot = box.grab().toImage();
    ASSERT_TRUE(shot.save(file));
    // Reading the picture back from disk proves that a valid image was written, not just that save
    // returned true.
    const QImage loaded(file);
    ASSERT_FALSE(loaded.isNull());
    // Image pixels are compared with widget units here, which agree at a device pixel ratio of 1.
    EXPECT_EQ(loaded.size(), box.size());
    EXPECT_GT(test::ReadFile(file.toStdString()).size(), 100u);
    // The message panel is white behind the text.
    EXPECT_EQ(loaded.pixelColor(label->x() + label->width() - 2, 4), QColor(Qt::white));
}

TEST_F(ToolWindows, WithoutIconTheTextStartsAtTheMarginAndKeepsItsRightEdge) {
    FrmTolliver withIcon("x\r\n\r\nmessage", 0);
    FrmTolliver withoutIcon("x\r\n\r\nmessage", std::nullopt);
    withIcon.show();
    withoutIcon.show();
    EXPECT_FALSE(withoutIcon.IconImage()->isVisible());
    EXPECT_EQ(withoutIcon.MessageLabel()->x(), 20);
    EXPECT_GT(withIcon.MessageLabel()->x(), 20);
    // An equal right edge with a smaller x means the label becomes wider: the text takes over the
    // room of the icon.
    EXPECT_EQ(withoutIcon.MessageLabel()->geometry().right(), withIcon.MessageLabel()->geometry().right());
}

TEST_F(ToolWindows, OkClosesTheMessageBox) {
    FrmTolliver box("x\r\n\r\nmessage", 1);
    box.show();
    // Found by its object name, so renaming the button in the window breaks this test.
    auto* ok = box.findChild<QPushButton*>("btnOk");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    // The click is delivered before mouseClick returns, so the window can be checked at once.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(ToolWindows, CountdownWindowShutsDownOnceAtZero) {
    // Declared before the window, whose callback refers to it: locals are destroyed in reverse
    // order, so the counter outlives the window.
    int shutdowns = 0;
    FrmMain window(2, [&] { ++shutdowns; });
    window.show();
    window.Start();
    EXPECT_EQ(window.windowTitle(), "Ondalink");
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    auto* advise = window.findChild<QLabel*>("lblAdvise");
    ASSERT_NE(advise, nullptr);
    EXPECT_EQ(advise->text(), "Save data and stop applications !");
    EXPECT_TRUE(advise->font().bold());
    EXPECT_EQ(window.MessageText(), "Shutdown will start in 2 sec.");
    EXPECT_TRUE(window.TimerActive());

    // The tick is called by hand instead of waiting a second. With a start of 2, this call leaves
    // 1 and the next reaches 0, which runs the callback, stops the timer and closes the window.
    window.TimerShutTimer();
    EXPECT_EQ(window.MessageText(), "Shutdown will start in 1 sec.");
    EXPECT_EQ(shutdowns, 0);
    EXPECT_TRUE(window.TimerActive());

    window.TimerShutTimer();
    EXPECT_EQ(window.MessageText(), "Shutdown in progress...");
    EXPECT_EQ(shutdowns, 1);
    EXPECT_FALSE(window.TimerActive());
    EXPECT_FALSE(window.isVisible());
}

// Closing the window does not cancel the shutdown, it brings it forward: the callback runs with 10
// seconds still to go.
TEST_F(ToolWindows, ClosingTheCountdownByHandShutsDownAtOnce) {
    int shutdowns = 0;
    FrmMain window(10, [&] { ++shutdowns; });
    window.show();
    window.Start();
    window.close();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_FALSE(window.TimerActive());
    // A second show and close checks that the window remembers it has already run the callback.
    window.show();
    window.close();
    EXPECT_EQ(shutdowns, 1);  // once only
}

// Stop is the way to end the countdown without a shutdown. It hides the window too, so it must not
// take the path on which closing runs the callback.
TEST_F(ToolWindows, StoppingTheCountdownEndsItWithoutTheShutdown) {
    int shutdowns = 0;
    FrmMain window(10, [&] { ++shutdowns; });
    window.show();
    window.Start();
    window.Stop();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.TimerActive());
    EXPECT_EQ(shutdowns, 0);
}

}  // namespace
}  // namespace ondalink::tools

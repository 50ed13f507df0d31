// The shared about box, offscreen: its parts in order, the focus through
// them in that order, and the credits on the typed word.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <vector>

#include "gui/AboutBox.h"
#include "tests/support/QtTestApp.h"

namespace ondalink::gui {
namespace {

// Each test builds its own box on the stack, then drives it with synthetic key presses or walks
// its widgets, with no event loop running. One application object is made before the first test
// and destroyed after the last, because Qt widgets can't exist without it. The credits handler
// only counts, so a test reads how often the word was completed.
class AboutBoxTest : public testing::Test {
protected:
    static void SetUpTestSuite() { test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }
};

TEST_F(AboutBoxTest, LinesArePlainAndTheFocusFollowsThePartsInOrder) {
    AboutBox box({.title = "About", .icon = false, .buttonText = "Close"});
    QLabel* product = box.AddLine("<b>Product</b>", 4, true);
    auto* grid = new QTableWidget(&box);
    box.AddBelow(grid);
    box.AddButton();
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(product->textFormat(), Qt::PlainText);
    EXPECT_TRUE(product->font().bold());
    EXPECT_EQ(product->font().pointSize(), box.font().pointSize() + 4);
    auto* button = box.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    std::vector<QWidget*> focusable;
    // The focus chain is a ring, so starting after the box and stopping on it visits each widget
    // once.
    for (QWidget* w = box.nextInFocusChain(); w != &box; w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus) focusable.push_back(w);
    }
    EXPECT_EQ(focusable, (std::vector<QWidget*>{grid, button})) << "the focus goes through the parts in their order";
    EXPECT_EQ(button->text(), "Close");
    EXPECT_TRUE(button->isDefault());
    EXPECT_EQ(box.findChildren<QLabel*>().size(), 1) << "no icon";
}

TEST_F(AboutBoxTest, TheTypedWordShowsTheCredits) {
    struct Case {
        const char* typed;
        int credits;
    } cases[] = {{"about", 1}, {"abxabout", 1}, {"abou", 0}, {"aboutabout", 2}, {"ABOUT", 1}};
    // In "abxabout" the x spoils the first attempt and the word after it still counts;
    // "aboutabout" counts twice.
    for (const Case& c : cases) {
        AboutBox box({.title = "About"});
        int credits = 0;
        box.SetCreditsHandler([&] { ++credits; });
        QTest::keyClicks(&box, c.typed);
        EXPECT_EQ(credits, c.credits) << c.typed;
    }
}

TEST_F(AboutBoxTest, ABoxShownAgainForgetsWhatWasTypedBefore) {
    AboutBox box({.title = "About"});
    int credits = 0;
    box.SetCreditsHandler([&] { ++credits; });
    QTest::keyClicks(&box, "abo");
    // Without this call "abo" and "ut" would join into the word and count once.
    box.ForgetTyped();
    QTest::keyClicks(&box, "ut");
    EXPECT_EQ(credits, 0);
}

}  // namespace
}  // namespace ondalink::gui

/*
 * Drives the battery test dialog through a fake host. A click on Yes posts the request 400,
 * LineReceived hands in the server's lines, and Tick lets the dialog compare the host's clock with
 * the start of its wait. The outcome is read from the lines and boxes the host recorded and from
 * the dialog's visibility. Time stands still until a test raises host.Now, so a time-out takes
 * both a later time and a Tick.
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "diag/plugin/setup/FrmBattTestDialog.h"
#include "tests/diag/plugin/setup/DialogTestSupport.h"

namespace ondalink::plugin {
namespace {

class BattTestDialogTest : public test::DialogTest {
protected:
    // The host is a member of the base class, so it exists before the dialog that is given it and
    // outlives it.
    TUpsBattTestDialog dialog{host, English()};
};

TEST_F(BattTestDialogTest, ResultClosesTheDialogWithABoxThatDoesNotBlock) {
    Grab(&dialog, "batttest-asking");
    dialog.YesButton()->click();
    EXPECT_EQ(host.Posted, (std::vector<std::string>{"<|400|>"}));
    EXPECT_TRUE(dialog.ProgressBar()->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.YesButton()->isEnabled());
    // 300 ms is far below the limit of 40000 ms, so these ticks only move the progress bar.
    host.Now += 300;
    for (int i = 0; i < 3; ++i) dialog.Tick();
    Grab(&dialog, "batttest-running");

    // Both ways out, close and reject, are held back until a result or a time-out ends the wait.
    EXPECT_FALSE(dialog.close()) << "no close while the test runs";
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());

    dialog.LineReceived("<|400|40|>");
    ASSERT_EQ(host.Boxes.size(), 1u);
    EXPECT_FALSE(host.Boxes[0].Warning);
    EXPECT_FALSE(host.Boxes[0].Modal);
    EXPECT_EQ(host.Boxes[0].Text, "Battery test result: 40 %");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(BattTestDialogTest, TimeOutAsksAgainAndYesStartsTheTestAgain) {
    dialog.show();
    dialog.YesButton()->click();
    // One millisecond past the limit of 40000 ms.
    host.Now += 40001;
    dialog.Tick();
    ASSERT_EQ(host.Boxes.size(), 1u);
    EXPECT_TRUE(host.Boxes[0].Modal);
    EXPECT_EQ(host.Boxes[0].Text, "The UPS Server did not answer in time.");
    EXPECT_TRUE(dialog.YesButton()->isEnabled());
    EXPECT_TRUE(dialog.Question()->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.ProgressBar()->isVisibleTo(&dialog));

    dialog.YesButton()->click();
    EXPECT_EQ(host.Posted.back(), "<|400|>");
    dialog.LineReceived("<|402|1|&|>");
    EXPECT_TRUE(dialog.isVisible()) << "still running";
    // The 0 says the test no longer runs, and only then is the result field 255 read, which asks
    // for a new battery.
    dialog.LineReceived("<|402|0|255|>");
    EXPECT_EQ(host.Boxes.back().Text, "The battery must be replaced.\rContact your dealer.");
    EXPECT_TRUE(host.Boxes.back().Warning);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(std::count(host.Posted.begin(), host.Posted.end(), "<|400|>"), 2);
}

// The user is told the test failed (no answer in time, or the link to the
// UPS lost): the 400 the host may still hold is taken back, so the test
// cannot start behind the user's back.
TEST_F(BattTestDialogTest, EndOfTheWaitTakesTheTestRequestBack) {
    struct Case {
        const char* name;
        uint32_t wait;
        const char* line;
    };
    for (const Case& c : {Case{"time-out", 40001, nullptr}, Case{"UPS lost", 0, "<|500|>"}}) {
        TUpsBattTestDialog battery{host, English()};
        // Both rounds share one host, so the first round's withdrawn line must not count for the
        // second.
        host.Withdrawn.clear();
        battery.YesButton()->click();
        host.Now += 300;
        battery.Tick();
        EXPECT_TRUE(host.Withdrawn.empty()) << c.name << ": still waiting";
        host.Now += c.wait;
        if (c.line != nullptr) battery.LineReceived(c.line);
        // After the lost link this Tick comes when the wait has already ended: the request must
        // not be withdrawn twice.
        battery.Tick();
        EXPECT_EQ(host.Withdrawn, (std::vector<std::string>{"<|400|>"})) << c.name;
        EXPECT_FALSE(battery.Model().Running()) << c.name;
    }
}

TEST_F(BattTestDialogTest, UnknownResultShowsTheFieldAsReceived) {
    dialog.show();
    dialog.YesButton()->click();
    // 50 is a number but not one of the known results, although 40 is.
    dialog.LineReceived("<|400|50|>");
    EXPECT_EQ(host.Boxes.back().Text, "The UPS gave an unknown result: 50");
}

}  // namespace
}  // namespace ondalink::plugin

/*
 * Runs the schedule dialog against a fake host, from the first read to saving. The dialog asks for
 * the schedule with 202 as soon as it is built and keeps editing locked until a transfer is
 * complete: a count line, one line per entry and an end mark, or a count of 0 alone. Add and
 * Delete change the model and the tree; Save posts the list with 203 and reads it back with 202.
 * Each test therefore has to deliver or time out the first transfer before it can edit.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "diag/plugin/setup/FrmSchedDialog.h"
#include "tests/diag/plugin/setup/DialogTestSupport.h"

namespace ondalink::plugin {
namespace {

class SchedDialogTest : public test::DialogTest {
protected:
    // Hands the lines over back to back with no Tick between them, so no time-out can cut in.
    void Deliver(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) dialog.LineReceived(line);
    }
    TUpsSchedDialog dialog{host, English()};
};

TEST_F(SchedDialogTest, ServerWithoutScheduleShowsThreeEmptyRoots) {
    EXPECT_EQ(host.Posted, (std::vector<std::string>{"<|202|>"}));
    EXPECT_FALSE(dialog.Ctl().cmdAdd->isEnabled()) << "locked while loading";
    // A count of 0 is a whole transfer by itself; no end mark follows.
    Deliver({"<|202|0|>"});
    EXPECT_TRUE(dialog.Ctl().cmdAdd->isEnabled());
    QTreeWidget* tree = dialog.Ctl().TreeView;
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tree->topLevelItem(i)->childCount(), 0);
    EXPECT_FALSE(dialog.Model().Modified());
    EXPECT_TRUE(host.Boxes.empty());
}

TEST_F(SchedDialogTest, AddSaveAndReadBack) {
    Deliver({"<|202|0|>"});
    const auto& c = dialog.Ctl();
    // The outer page picks the kind of entry, here the shutdown, and the inner page the frequency,
    // here daily.
    c.PageControl->setCurrentIndex(0);
    c.PageScheduler->setCurrentIndex(1);
    c.dtpDailyTime->setTime(QTime(22, 0, 0));
    c.chkDailyRestore->setChecked(true);
    c.dtpDailyRestTime->setTime(QTime(6, 0, 0));
    dialog.Add();
    ASSERT_EQ(dialog.Model().Entries().size(), 1u);
    // The first two items are empty because the entry has not come from the server, which would
    // give it the code 202 and an index. Times are seconds of the day: 22 * 3600 = 79200 and 6 *
    // 3600 = 21600.
    EXPECT_EQ(dialog.Model().Entries()[0], ",,SR,D,0,79200,0,21600");
    EXPECT_TRUE(dialog.Model().Modified());
    ASSERT_EQ(c.TreeView->topLevelItem(0)->childCount(), 1);
    const std::string text = c.TreeView->topLevelItem(0)->child(0)->text(0).toStdString();
    EXPECT_EQ(text.rfind("Daily -> at ", 0), 0u) << text;
    EXPECT_NE(text.find("  [Restore at "), std::string::npos) << text;
    Grab(&dialog, "scheduling-added");

    // One No for the question that reject asks; with the queue empty again, later questions get
    // Yes.
    host.Answers = {false};
    dialog.reject();
    EXPECT_EQ(host.Questions.back(),
              "The schedule was changed but not sent to the UPS Server.\rClose without sending it?");
    EXPECT_TRUE(dialog.isVisible()) << "No keeps the dialog open";

    dialog.Save();
    // Save posts two lines, the list and then the read request, so the list is the last but one.
    EXPECT_EQ(host.Posted[host.Posted.size() - 2], "<|203|SR,D,0,79200,0,21600|>");
    EXPECT_EQ(host.Posted.back(), "<|202|>") << "read back";
    // Only the transfer read back clears the modified mark, and it replaces the entry instead of
    // adding a second one.
    Deliver({"<|202|1|>", "<|202|1|SR|D|0|79200|0|21600|>", "<|202|@|>"});
    EXPECT_FALSE(dialog.Model().Modified());
    EXPECT_EQ(c.TreeView->topLevelItem(0)->childCount(), 1);
    EXPECT_TRUE(host.Boxes.empty());
    Grab(&dialog, "scheduling-readback");
}

TEST_F(SchedDialogTest, RestoreAtTheShutdownTimeIsRefused) {
    Deliver({"<|202|0|>"});
    const auto& c = dialog.Ctl();
    c.PageScheduler->setCurrentIndex(1);
    c.dtpDailyTime->setTime(QTime(22, 0, 0));
    c.chkDailyRestore->setChecked(true);
    // Equal times are refused: the restore has to differ from the shutdown. The entry is dropped
    // before any question is asked.
    c.dtpDailyRestTime->setTime(QTime(22, 0, 0));
    dialog.Add();
    ASSERT_EQ(host.Boxes.size(), 1u);
    EXPECT_EQ(host.Boxes[0].Text, "The restore must come after the shutdown.\rChoose another restore date or time.");
    EXPECT_TRUE(host.Questions.empty());
    EXPECT_TRUE(dialog.Model().Entries().empty());
}

TEST_F(SchedDialogTest, DeletingTheLastEntrySendsTheEmptyList) {
    Deliver({"<|202|1|>", "<|202|1|BT|W|0|37800|-1|-1|>", "<|202|@|>"});
    QTreeWidget* tree = dialog.Ctl().TreeView;
    ASSERT_EQ(tree->topLevelItem(1)->childCount(), 1);
    // With a root selected, not an entry, Delete takes everything below that root and asks about
    // the whole group.
    tree->setCurrentItem(tree->topLevelItem(1));
    dialog.Delete();
    EXPECT_EQ(host.Questions.back(), "Delete every entry of \"Battery test\"?");
    EXPECT_TRUE(dialog.Model().Entries().empty());
    dialog.Save();
    // An empty list is sent as a single 0, so the server's schedule is cleared too.
    EXPECT_EQ(host.Posted[host.Posted.size() - 2], "<|203|0|>");
}

TEST_F(SchedDialogTest, TreeKeysAddAndDelete) {
    Deliver({"<|202|0|>"});
    const auto& c = dialog.Ctl();
    c.PageControl->setCurrentIndex(1);
    c.PageScheduler->setCurrentIndex(2);
    c.cboWeeklyDay->setCurrentIndex(0);
    c.dtpWeeklyTime->setTime(QTime(10, 30, 0));
    c.chkWeeklyRestore->setChecked(true);
    // The Insert key asks before it adds; the empty answer queue says Yes.
    QTest::keyClick(c.TreeView, Qt::Key_Insert);
    ASSERT_EQ(dialog.Model().Entries().size(), 1u);
    EXPECT_EQ(dialog.Model().Entries()[0], ",,BT,W,0,37800,-1,-1") << "a battery test carries no restore";
    EXPECT_EQ(host.Questions.back(), "Add this entry to the schedule?");

    QTreeWidgetItem* entry = c.TreeView->topLevelItem(1)->child(0);
    ASSERT_NE(entry, nullptr);
    const std::string entryText = entry->text(0).toStdString();
    c.TreeView->setCurrentItem(entry);
    host.Answers = {false};
    QTest::keyClick(c.TreeView, Qt::Key_Delete);
    EXPECT_EQ(dialog.Model().Entries().size(), 1u) << "No keeps the entry";
    // The entry is looked up again from its root, so the test does not rely on the tree having
    // kept the same item.
    c.TreeView->setCurrentItem(c.TreeView->topLevelItem(1)->child(0));
    QTest::keyClick(c.TreeView, Qt::Key_Delete);
    EXPECT_EQ(host.Questions.back(), "Delete this Battery test entry?\r" + entryText);
    EXPECT_TRUE(dialog.Model().Entries().empty());
}

TEST_F(SchedDialogTest, AnotherClientsTransferWarnsOnceAndIsTaken) {
    Deliver({"<|202|0|>"});
    // This transfer was not asked for: the first one had already ended with the count of 0.
    Deliver({"<|202|1|>", "<|202|1|AT|O|46000|3600|-1|-1|>", "<|202|@|>"});
    EXPECT_EQ(host.Boxes.size(), 1u);
    EXPECT_FALSE(host.Boxes[0].Modal);
    EXPECT_EQ(dialog.Ctl().TreeView->topLevelItem(2)->childCount(), 1);
}

TEST_F(SchedDialogTest, TransferArrivingAfterTheTimeOutIsTakenWhole) {
    // One millisecond past the limit of 20000 ms for the first read.
    host.Now += 20001;
    dialog.Tick();
    ASSERT_EQ(host.Boxes.size(), 1u) << "the time-out";
    EXPECT_EQ(host.Withdrawn, (std::vector<std::string>{"<|202|>"})) << "the unsent request is taken back";
    // The late answer comes in while the host's tick keeps running.
    for (const char* line :
         {"<|202|2|>", "<|202|1|AT|O|46000|3600|-1|-1|>", "<|202|2|BT|D|0|7200|-1|-1|>", "<|202|@|>"}) {
        dialog.LineReceived(line);
        // The clock still stands past the old limit, so a half-received transfer must not run into
        // the same time-out again.
        dialog.Tick();
    }
    EXPECT_EQ(host.Boxes.size(), 2u) << "one warning for the late transfer, no second time-out";
    // Entries read from the server keep the code 202 and their index in front; an entry added in
    // the dialog has both empty.
    EXPECT_EQ(dialog.Model().Entries(), (StringList{"202,1,AT,O,46000,3600,-1,-1", "202,2,BT,D,0,7200,-1,-1"}));
    EXPECT_TRUE(dialog.Ctl().cmdSave->isEnabled());
}

TEST_F(SchedDialogTest, RestOfATransferCutByALostLinkIsNotTakenAsTheSchedule) {
    // Three entries are announced and one arrives before the link is lost.
    Deliver({"<|202|3|>", "<|202|1|AT|O|46000|3600|-1|-1|>", "<|500|>"});
    // The rest brings entries and an end mark but no count line, so it must not pass for a
    // transfer of its own.
    Deliver({"<|202|2|BT|D|0|7200|-1|-1|>", "<|202|3|SR|D|0|79200|0|21600|>", "<|202|@|>"});
    EXPECT_FALSE(dialog.Ctl().cmdSave->isEnabled()) << "a Save would upload a schedule missing entries";
    EXPECT_FALSE(dialog.Ctl().cmdAdd->isEnabled());
    EXPECT_FALSE(dialog.Model().Waiting());

    // A whole transfer after it is taken as usual.
    Deliver({"<|202|1|>", "<|202|1|AT|O|46000|3600|-1|-1|>", "<|202|@|>"});
    EXPECT_TRUE(dialog.Ctl().cmdSave->isEnabled());
    EXPECT_EQ(dialog.Model().Entries(), (StringList{"202,1,AT,O,46000,3600,-1,-1"}));
}

TEST_F(SchedDialogTest, NoTransferWithinTwentySecondsKeepsEditingLocked) {
    host.Now += 20001;
    dialog.Tick();
    ASSERT_EQ(host.Boxes.size(), 1u);
    EXPECT_EQ(host.Boxes[0].Text, "The UPS Server did not answer in time.");
    EXPECT_FALSE(dialog.Ctl().cmdSave->isEnabled());
    // The time-out is reported once, although the clock stays past the limit.
    dialog.Tick();
    EXPECT_EQ(host.Boxes.size(), 1u);
}

}  // namespace
}  // namespace ondalink::plugin

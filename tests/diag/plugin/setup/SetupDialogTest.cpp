/*
 * Covers the setup dialog's five pages: input, output, battery, clock and programming. The dialog
 * posts its read requests when it is built, fills a page when the reply comes in, and on Save
 * writes the active page only if it was read and then changed. While a write is pending its page
 * is cleared; an echo from the server ends the wait, a time-out brings the old values back. Tests
 * deliver lines by hand, move the host's clock, and compare the lines posted since a noted count.
 */
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QtTest/QTest>
#include <functional>

#include "diag/plugin/setup/FrmBattTestDialog.h"
#include "diag/plugin/setup/FrmSchedDialog.h"
#include "diag/plugin/setup/FrmSetupDialog.h"
#include "diag/plugin/setup/ProgrGrid.h"
#include "tests/diag/plugin/setup/DialogTestSupport.h"

namespace ondalink::plugin {
namespace {

// Replies of a UPS whose every value is readable.
const std::vector<std::string> kReplies = {
    "<|100|Brisa 1000|x|1000|700|x|>",
    "<|103|a|b|c|d|e|1|1|0|0|0|>",
    "<|102|230|x|x|x|x|0|1|0|2|0|1|450|>",
    "<|113|1|>",
    "<|106|x|330|295|0|1|600|0|1|>",
    "<|111|9|3|5|14|30|15|4|>",
    "<|112|1|2|0,*,*,*,22,00,1|1,12,25,*,08,30,3|>",
};

class SetupDialogTest : public test::DialogTest {
protected:
    void Deliver(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) dialog.LineReceived(line);
    }
    // The tag is the tab's index: 0 input, 1 output, 2 battery, 3 clock, 4 programming.
    void OpenPage(int tag) { dialog.Pages()->setCurrentIndex(tag); }
    // Returns the lines posted after the first count ones. Tests note the size just before the
    // step they look at, because the dialog has already posted its reads.
    std::vector<std::string> PostedSince(size_t count) {
        return {host.Posted.begin() + static_cast<long>(count), host.Posted.end()};
    }

    // 15000 is the time in milliseconds that a write waits for its answer.
    TVoSetupDialog dialog{host, English(), 15000};
    // Declared after the dialog, since members are built in this order and the reference is taken
    // from it.
    const TVoSetupDialog::Controls& c = dialog.Ctl();
};

TEST_F(SetupDialogTest, OpeningReadsEveryPageInOrder) {
    // The requests go out in the order of kReplies, so kReplies[i] answers request i; tests that
    // replace one reply rely on these indexes.
    EXPECT_EQ(host.Posted,
              (std::vector<std::string>{"<|100|>", "<|103|>", "<|102|>", "<|113|>", "<|106|>", "<|111|>", "<|112|>"}));
    EXPECT_TRUE(host.Busy);
    Deliver(kReplies);
    EXPECT_FALSE(host.Busy) << "the hourglass goes with the last read";
}

TEST_F(SetupDialogTest, EveryPageShowsTheValuesRead) {
    Deliver(kReplies);
    EXPECT_TRUE(c.chkNeutral->isChecked());
    EXPECT_TRUE(c.chkInhibit->isEnabled());
    EXPECT_FALSE(c.chkPllLockRange->isEnabled()) << "PLL off";
    EXPECT_EQ(c.cboOutputV->currentText(), "230");
    EXPECT_TRUE(c.opt50->isChecked());
    EXPECT_EQ(c.cboDip->currentIndex(), 1);
    EXPECT_EQ(c.edtNoLoad->text(), "450");
    // The upper end is the nominal active power, the fourth value of the 100 reply.
    EXPECT_EQ(c.lblRangeW->text(), "W  ->  Range: [0 : 700]");
    EXPECT_TRUE(c.chkFreqAutoselelct->isChecked());
    EXPECT_TRUE(c.optFixed->isChecked());
    // Thresholds travel in tenths of a volt: 330 is shown as 33.0 and 295 as 29.5.
    EXPECT_EQ(c.edtReserve->text(), "33.0");
    EXPECT_EQ(c.edtExhaust->text(), "29.5");
    EXPECT_EQ(c.lblReserveV->text(), "V  ->  Range: [32.0 : 34.0]");
    EXPECT_TRUE(c.optBatteryM->isChecked());
    // The time on battery is sent in seconds: 600 is ten minutes.
    EXPECT_EQ(c.TimeBattery->time(), QTime(0, 10, 0));
    EXPECT_TRUE(c.optReserve0->isChecked());
    // The year is sent without its century, so 9 is 2009.
    EXPECT_EQ(c.ClockCalendar->selectedDate(), QDate(2009, 3, 5));
    EXPECT_EQ(c.TimeClock->time(), QTime(14, 30, 15));
    EXPECT_EQ(c.XGrdProgr->rowCount(), 2);
    // The first step has a time but no month, day or weekday, which makes it a daily one.
    EXPECT_EQ(c.XGrdProgr->item(0, TProgrGrid::ColValue)->text(), "at - 22:00");
    EXPECT_EQ(c.lblProgrTotal->text(), "Programmed steps: 2 / 2");
    static const char* kNames[] = {"setup-input", "setup-output", "setup-battery", "setup-clock", "setup-programming"};
    for (int tag = 0; tag < 5; ++tag) {
        OpenPage(tag);
        Grab(&dialog, kNames[tag]);
    }
}

TEST_F(SetupDialogTest, SaveWithNothingChangedSendsAndAsksNothing) {
    Deliver(kReplies);
    const size_t before = host.Posted.size();
    // Each page has to see for itself that its controls still hold the values read.
    for (int tag = 0; tag < 5; ++tag) {
        OpenPage(tag);
        dialog.Save();
    }
    EXPECT_TRUE(PostedSince(before).empty());
    EXPECT_TRUE(host.Questions.empty());
}

TEST_F(SetupDialogTest, SaveWaitsUntilThePageWasRead) {
    OpenPage(0);
    const size_t before = host.Posted.size();
    // No reply has come yet, so the controls hold no values of the UPS and must not be written.
    dialog.Save();
    EXPECT_TRUE(PostedSince(before).empty());
    EXPECT_TRUE(host.Questions.empty()) << "the cleared controls are not offered for writing";
    Deliver(kReplies);
    c.chkNeutral->click();
    dialog.Save();
    // One changed box still sends the whole field list of the page.
    EXPECT_EQ(PostedSince(before), (std::vector<std::string>{"<|300|&|0|0|0|0|>"}));
    dialog.Save();
    EXPECT_EQ(PostedSince(before).size(), 1u) << "nothing more while the write is pending";
}

TEST_F(SetupDialogTest, SaveAfterTheLinkWasLostWritesNothingUntilThePageIsReadAgain) {
    Deliver(kReplies);
    // The lost link makes the values read invalid on all pages, not just on the one shown.
    dialog.LineReceived("<|500|>");
    const size_t before = host.Posted.size();
    for (int tag = 0; tag < 5; ++tag) {
        OpenPage(tag);
        dialog.Save();
    }
    EXPECT_TRUE(PostedSince(before).empty()) << "the cleared controls would write zeros over the UPS's values";
    EXPECT_TRUE(host.Questions.empty());

    OpenPage(0);
    QTest::keyClick(&dialog, Qt::Key_F5);
    // Only the input page is answered, and that is enough to make this page writable again.
    dialog.LineReceived(kReplies[1]);
    c.chkNeutral->click();
    // Counted after F5, so that the read request it posted is not taken for a write.
    const size_t reread = host.Posted.size();
    dialog.Save();
    EXPECT_EQ(PostedSince(reread), (std::vector<std::string>{"<|300|&|0|0|0|0|>"}));
}

TEST_F(SetupDialogTest, AutoselectAloneSendsBothOutputWrites) {
    Deliver(kReplies);
    OpenPage(1);
    const size_t before = host.Posted.size();
    c.chkFreqAutoselelct->setChecked(false);
    dialog.Save();
    EXPECT_EQ(host.Questions, (std::vector<std::string>{"Write the changed settings to the UPS?"}));
    // The output page is written with two requests: the autoselect box has its own, 306, and the
    // rest goes with 301. Both are sent although only the box was changed.
    EXPECT_EQ(PostedSince(before), (std::vector<std::string>{"<|301|230|0|1|0|2|0|1|450|>", "<|306|0|>"}));
    dialog.LineReceived("<|301|1|>");
    dialog.LineReceived("<|306|0|>");
    EXPECT_TRUE(host.Boxes.empty()) << "our own writes: no warning";
}

// A refused value the UPS gave to a control the user cannot change is named
// as the UPS's; "Correct it" is only asked for what the user can correct.
constexpr char kFromUpsText[] =
    "The UPS did not report a usable value for \"$\", and this page cannot change it.\rNothing was saved. Press F5 "
    "to read the page again; if the value stays unusable, check this setting on the UPS itself.";

// The text must contain the $: without it find returns npos and replace throws.
std::string FromUpsText(const std::string& name) {
    std::string text = kFromUpsText;
    return text.replace(text.find('$'), 1, name);
}

TEST_F(SetupDialogTest, UnknownDipSpeedRefusesTheSaveNamingTheField) {
    std::vector<std::string> replies = kReplies;
    // The dip speed is changed from 2 to 4, which matches no choice of the combo box, so nothing
    // is selected and the box is disabled.
    replies[2] = "<|102|230|x|x|x|x|0|1|0|4|0|1|450|>";
    Deliver(replies);
    EXPECT_EQ(c.cboDip->currentIndex(), -1);
    EXPECT_FALSE(c.cboDip->isEnabled());
    OpenPage(1);
    const size_t before = host.Posted.size();
    // A valid change elsewhere on the page, without which Save would have nothing to write and
    // would not reach the check.
    c.cboOutputV->setCurrentText("231");
    dialog.Save();
    EXPECT_TRUE(PostedSince(before).empty());
    ASSERT_FALSE(host.Boxes.empty());
    EXPECT_EQ(host.Boxes.back().Text, FromUpsText("Dip switch speed"));
    Grab(&dialog, "setup-output-dip-from-ups");
}

TEST_F(SetupDialogTest, ClockMonthFromTheUpsRefusesTheSaveAsTheUps) {
    std::vector<std::string> replies = kReplies;
    // Month 13 makes the date unusable but not the time, so only the calendar is disabled.
    replies[5] = "<|111|9|13|5|14|30|15|4|>";
    Deliver(replies);
    EXPECT_FALSE(c.ClockCalendar->isEnabled());
    EXPECT_TRUE(c.TimeClock->isEnabled());
    OpenPage(3);
    const size_t before = host.Posted.size();
    c.TimeClock->setTime(QTime(15, 0, 0));
    dialog.Save();
    EXPECT_TRUE(PostedSince(before).empty());
    ASSERT_FALSE(host.Boxes.empty());
    EXPECT_EQ(host.Boxes.back().Text, FromUpsText("Date"));
}

// A Save whose checked fields the server would refuse: the page's values
// from the UPS make the write unsendable, whatever the user changed.
struct RefusedSaveCase {
    const char* name;
    size_t reply;  // the reply of kReplies replaced
    const char* replacement;
    int page;
    // Changes a control other than the one with the bad value, so that Save has something to write
    // and still has to refuse.
    std::function<void(const TVoSetupDialog::Controls&)> edit;
};

// Each row breaks one field of one reply: a dip speed of 4, a month of 13, an hour of 25. The last
// two show that a bad date blocks a change of the time, and a bad time a change of the date.
const RefusedSaveCase kRefusedSaves[] = {
    {"OutputDipSpeedFromUps", 2, "<|102|230|x|x|x|x|0|1|0|4|0|1|450|>", SlotOutput,
     [](const TVoSetupDialog::Controls& c) { c.cboOutputV->setCurrentText("231"); }},
    {"ClockMonthFromUps", 5, "<|111|9|13|5|14|30|15|4|>", SlotClock,
     [](const TVoSetupDialog::Controls& c) { c.TimeClock->setTime(QTime(15, 0, 0)); }},
    {"ClockHourFromUps", 5, "<|111|9|3|5|25|30|15|4|>", SlotClock,
     [](const TVoSetupDialog::Controls& c) { c.ClockCalendar->setSelectedDate(QDate(2010, 12, 31)); }},
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failed case;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const RefusedSaveCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one of SetupDialogTest.
class RefusedSaveTest : public SetupDialogTest, public ::testing::WithParamInterface<RefusedSaveCase> {};

// A refused write would sit in the host's queue and be sent again and
// again: it is never posted, and the page stays as it was.
TEST_P(RefusedSaveTest, RefusedWriteIsNeverPosted) {
    const RefusedSaveCase& p = GetParam();
    std::vector<std::string> replies = kReplies;
    replies[p.reply] = p.replacement;
    Deliver(replies);
    OpenPage(p.page);
    p.edit(c);
    const size_t before = host.Posted.size();
    dialog.Save();
    EXPECT_TRUE(PostedSince(before).empty());
    EXPECT_TRUE(host.Questions.empty()) << "a refused write is not offered for writing";
    ASSERT_EQ(host.Boxes.size(), 1u) << "the box names the refused field";
    EXPECT_TRUE(host.Boxes[0].Warning);
    for (int slot = 0; slot < kSetupSlotCount; ++slot) EXPECT_FALSE(dialog.Model().WritePending(slot)) << slot;
    EXPECT_FALSE(host.Busy);
    // Four times the write time-out, so a write wrongly marked as pending would show itself here.
    host.Now += 60000;
    dialog.Tick();
    EXPECT_EQ(host.Boxes.size(), 1u) << "nothing pending, nothing times out";
    EXPECT_TRUE(host.Withdrawn.empty());
}

INSTANTIATE_TEST_SUITE_P(SetupDialog, RefusedSaveTest, ::testing::ValuesIn(kRefusedSaves),
                         [](const ::testing::TestParamInfo<RefusedSaveCase>& info) { return info.param.name; });

// A Save the server never answers: each write times out once, is taken back
// from the host's queue, and the page shows again the values last read.
struct UnansweredSaveCase {
    const char* name;
    int page;
    std::function<void(const TVoSetupDialog::Controls&)> edit;
    // The lines Save must post, in this order; the same lines must be withdrawn after the
    // time-out.
    std::vector<std::string> writes;
    // True only when the control is enabled and holds the value of kReplies. A cleared page fails
    // it, so the same check serves during the wait and after it.
    std::function<bool(const TVoSetupDialog::Controls&)> showsValuesRead;
};

// Each page has one row. The output page posts two writes and so times out twice; the clock row
// turns 31 December 2010 into year 10 and weekday 5, a Friday; the battery row changes only the
// last field, from 1 to 0.
const UnansweredSaveCase kUnansweredSaves[] = {
    {"Input",
     SlotInput,
     [](const TVoSetupDialog::Controls& c) { c.chkNeutral->click(); },
     {"<|300|&|0|0|0|0|>"},
     [](const TVoSetupDialog::Controls& c) { return c.chkNeutral->isEnabled() && c.chkNeutral->isChecked(); }},
    {"OutputAndAutoselect",
     SlotOutput,
     [](const TVoSetupDialog::Controls& c) { c.cboOutputV->setCurrentText("231"); },
     {"<|301|231|0|1|0|2|0|1|450|>", "<|306|1|>"},
     [](const TVoSetupDialog::Controls& c) {
         return c.cboOutputV->isEnabled() && c.cboOutputV->currentText() == "230" &&
                c.chkFreqAutoselelct->isEnabled() && c.chkFreqAutoselelct->isChecked();
     }},
    {"Battery",
     SlotBattery,
     [](const TVoSetupDialog::Controls& c) { c.chkAutorestart->click(); },
     {"<|302|330|295|0|1|600|0|0|>"},
     [](const TVoSetupDialog::Controls& c) { return c.chkAutorestart->isEnabled() && c.chkAutorestart->isChecked(); }},
    {"Clock",
     SlotClock,
     [](const TVoSetupDialog::Controls& c) { c.ClockCalendar->setSelectedDate(QDate(2010, 12, 31)); },
     {"<|307|10|12|31|14|30|15|5|>"},
     [](const TVoSetupDialog::Controls& c) {
         return c.ClockCalendar->isEnabled() && c.ClockCalendar->selectedDate() == QDate(2009, 3, 5);
     }},
    {"Programming",
     SlotProgramming,
     [](const TVoSetupDialog::Controls& c) { c.chkProgr->click(); },
     {"<|308|0|>"},
     [](const TVoSetupDialog::Controls& c) { return c.chkProgr->isEnabled() && c.chkProgr->isChecked(); }},
};

void PrintTo(const UnansweredSaveCase& c, std::ostream* os) {
    *os << c.name;
}

class UnansweredSaveTest : public SetupDialogTest, public ::testing::WithParamInterface<UnansweredSaveCase> {};

TEST_P(UnansweredSaveTest, UnansweredWriteTimesOutOnceAndShowsTheOldValues) {
    const UnansweredSaveCase& p = GetParam();
    Deliver(kReplies);
    OpenPage(p.page);
    host.Boxes.clear();  // the programming page's information
    p.edit(c);
    const size_t before = host.Posted.size();
    dialog.Save();
    ASSERT_EQ(PostedSince(before), p.writes);
    EXPECT_FALSE(p.showsValuesRead(c)) << "the page is cleared while its write is pending";
    // The full 15000 ms after Save; the write is given up only when more than this has passed.
    host.Now += 15000;
    dialog.Tick();
    EXPECT_TRUE(host.Boxes.empty()) << "exactly the time-out is not yet more than it";
    host.Now += 1;
    dialog.Tick();
    // The second Tick at the same time must not report the write again.
    dialog.Tick();
    ASSERT_EQ(host.Boxes.size(), p.writes.size()) << "one box for each write, once";
    for (const auto& box : host.Boxes) {
        EXPECT_EQ(box.Text, "The settings could not be saved.\rThe UPS Server did not answer in time.");
    }
    // "Could not be saved" stays true: a write still queued is taken back.
    EXPECT_EQ(host.Withdrawn, p.writes);
    // The values come from the last reading kept in the model, since no new read request is posted
    // for them.
    EXPECT_TRUE(p.showsValuesRead(c));
    for (int slot = 0; slot < kSetupSlotCount; ++slot) EXPECT_FALSE(dialog.Model().WritePending(slot)) << slot;
    EXPECT_FALSE(host.Busy);
    EXPECT_EQ(PostedSince(before), p.writes) << "nothing is sent again by itself";
}

INSTANTIATE_TEST_SUITE_P(SetupDialog, UnansweredSaveTest, ::testing::ValuesIn(kUnansweredSaves),
                         [](const ::testing::TestParamInfo<UnansweredSaveCase>& info) { return info.param.name; });

TEST_F(SetupDialogTest, ValueTheUserCanCorrectKeepsAskingToCorrectIt) {
    Deliver(kReplies);
    OpenPage(1);
    c.edtNoLoad->setText("900");  // above the nominal 700 W
    const size_t before = host.Posted.size();
    dialog.Save();
    EXPECT_TRUE(PostedSince(before).empty());
    ASSERT_FALSE(host.Boxes.empty());
    // The user typed this value, so the text asks for a correction instead of blaming the UPS.
    EXPECT_EQ(host.Boxes.back().Text,
              "The value of \"No-load threshold\" cannot be sent to the UPS.\rCorrect it, or press F5 to read the "
              "page again.");
}

TEST_F(SetupDialogTest, EmptyNoLoadThresholdKeepsTheValueRead) {
    Deliver(kReplies);
    OpenPage(1);
    const size_t before = host.Posted.size();
    // An empty edit means no change: the write below carries the 450 that was read, not a 0.
    c.edtNoLoad->clear();
    c.cboOutputV->setCurrentText("240");
    dialog.Save();
    EXPECT_EQ(PostedSince(before), (std::vector<std::string>{"<|301|240|0|1|0|2|0|1|450|>", "<|306|1|>"}));
}

TEST_F(SetupDialogTest, ThresholdsOutsideTheirRangeAreRefused) {
    Deliver(kReplies);
    OpenPage(2);
    const size_t before = host.Posted.size();
    // 35.0 lies above the range of 32.0 to 34.0 that the page shows for these replies.
    c.edtReserve->setText("35.0");
    dialog.Save();
    EXPECT_TRUE(PostedSince(before).empty());
    EXPECT_NE(host.Boxes.back().Text.find("\"Reserve\""), std::string::npos);

    // The refused Save has left the page open for editing, so a corrected value goes out at once,
    // as 325 tenths.
    c.edtReserve->setText("32.5");
    dialog.Save();
    EXPECT_EQ(PostedSince(before), (std::vector<std::string>{"<|302|325|295|0|1|600|0|1|>"}));
}

// The UPS may report thresholds outside the ranges the user may type: a
// Save that does not touch them writes them back as the UPS gave them.
TEST_F(SetupDialogTest, ThresholdsLeftAsReadAreWrittenAsRead) {
    std::vector<std::string> replies = kReplies;
    // 23.0 V and 21.0 V, where the page lets the user type a reserve of 32.0 V at the least with
    // the usual replies.
    replies[4] = "<|106|x|230|210|0|1|600|0|1|>";
    Deliver(replies);
    OpenPage(2);
    EXPECT_EQ(c.edtReserve->text(), "23.0");
    EXPECT_EQ(c.edtExhaust->text(), "21.0");
    const size_t before = host.Posted.size();
    // Changes the restart box alone, so both thresholds are still as read when Save checks them.
    c.chkAutorestart->click();
    dialog.Save();
    ASSERT_EQ(PostedSince(before), (std::vector<std::string>{"<|302|230|210|0|1|600|0|0|>"}))
        << (host.Boxes.empty() ? "" : host.Boxes.back().Text);
    EXPECT_TRUE(host.Boxes.empty());
    Grab(&dialog, "setup-battery-as-read");

    // A threshold typed by the user is held to the range; the other one
    // still goes back as read.
    dialog.LineReceived("<|302|230|210|0|1|600|0|0|>");
    // 23.5 lies as far outside the range as the 23.0 that was just written back, but it was typed
    // and is therefore refused. The echo before it has ended the pending write, without which Save
    // would post nothing anyway.
    c.edtReserve->setText("23.5");
    dialog.Save();
    EXPECT_EQ(PostedSince(before).size(), 1u);
    ASSERT_FALSE(host.Boxes.empty());
    EXPECT_NE(host.Boxes.back().Text.find("\"Reserve\""), std::string::npos);
    c.edtReserve->setText("33.5");
    dialog.Save();
    // The typed 33.5 goes out as 335, and the untouched exhaust threshold still as 210, outside
    // the range.
    EXPECT_EQ(PostedSince(before).back(), "<|302|335|210|0|1|600|0|0|>");
}

TEST_F(SetupDialogTest, ThresholdCutToTheEditsLengthIsStillWrittenAsRead) {
    std::vector<std::string> replies = kReplies;
    replies[4] = "<|106|x|2300|210|0|1|600|0|1|>";
    Deliver(replies);
    OpenPage(2);
    // 2300 tenths are 230.0, which is five characters; the edit drops the last one.
    EXPECT_EQ(c.edtReserve->text(), "230.") << "four characters at most";
    const size_t before = host.Posted.size();
    c.chkAutorestart->click();
    dialog.Save();
    // The write takes the number from the reply. Reading the cut text back would not show that the
    // user left it alone, and the range check would refuse it.
    EXPECT_EQ(PostedSince(before), (std::vector<std::string>{"<|302|2300|210|0|1|600|0|0|>"}));
}

TEST_F(SetupDialogTest, AutomaticThresholdsWriteTheValuesRead) {
    Deliver(kReplies);
    OpenPage(2);
    const size_t before = host.Posted.size();
    c.optAutomatic->click();
    EXPECT_FALSE(c.edtReserve->isVisibleTo(&dialog));
    // The edit is hidden in automatic mode, so whatever it holds must be neither checked nor sent.
    c.edtReserve->setText("99");
    dialog.Save();
    // The fourth item changes from 0 to 1 for automatic, and the thresholds go back as 330 and
    // 295.
    EXPECT_EQ(PostedSince(before), (std::vector<std::string>{"<|302|330|295|1|1|600|0|1|>"}));
}

TEST_F(SetupDialogTest, ClockSaveWritesTheChosenDateAndItsWeekday) {
    Deliver(kReplies);
    OpenPage(3);
    const size_t before = host.Posted.size();
    c.ClockCalendar->setSelectedDate(QDate(2010, 12, 31));
    dialog.Save();
    // The weekday is worked out from the date, not taken from the reply: 4 for Thursday, 5 March
    // 2009, becomes 5 for Friday, 31 December 2010. The time is left as read.
    EXPECT_EQ(PostedSince(before), (std::vector<std::string>{"<|307|10|12|31|14|30|15|5|>"}));
    // The echo carries the new values, so the page can show them without another read.
    dialog.LineReceived("<|307|10|12|31|14|30|15|5|>");
    EXPECT_EQ(c.ClockCalendar->selectedDate(), QDate(2010, 12, 31));
    EXPECT_EQ(host.Boxes.size(), 0u) << "our own write: no warning";
}

TEST_F(SetupDialogTest, ProgrammingPageInfoAndStepWrites) {
    Deliver(kReplies);
    OpenPage(4);
    ASSERT_EQ(host.Boxes.size(), 1u);
    // Opening the page brings up this information, which is why other tests clear the boxes before
    // they count them.
    EXPECT_EQ(host.Boxes[0].Text.rfind("The UPS switches itself off and on", 0), 0u);
    const size_t before = host.Posted.size();
    // Row 0, action 0, which is no action: the step loses its type and no longer counts, while its
    // row stays.
    c.XGrdProgr->ChooseAction(0, 0);
    EXPECT_EQ(c.XGrdProgr->item(0, TProgrGrid::ColType)->text(), "(none)");
    EXPECT_EQ(c.lblProgrTotal->text(), "Programmed steps: 1 / 2");
    dialog.Save();
    // The emptied step is still sent, with its index, stars and zeros, so that the UPS overwrites
    // the old one.
    EXPECT_EQ(PostedSince(before), (std::vector<std::string>{"<|308|1|0,*,*,*,00,00,0|1,12,25,*,08,30,3|>"}));
    dialog.LineReceived("<|308|1|>");
    // The echo holds only the flag and no steps, so the dialog reads the calendar again to get
    // them.
    EXPECT_EQ(host.Posted.back(), "<|112|>");

    // Answers that second read; the page can be edited again only after it.
    Deliver({kReplies[6]});
    c.chkProgr->click();
    dialog.Save();
    // Switching the programming off sends the flag alone, without any steps.
    EXPECT_EQ(host.Posted.back(), "<|308|0|>");
}

TEST_F(SetupDialogTest, CellEditorSetsAWeeklyStep) {
    Deliver(kReplies);
    OpenPage(4);
    // Row 1 gets action 2 and then type 3, the weekly one. The action comes first because a row
    // without one takes no type.
    c.XGrdProgr->ChooseAction(1, 2);
    c.XGrdProgr->ChooseType(1, 3);
    TProgrCellEditor* editor = c.XGrdProgr->CellEditor();
    // Prepared for the weekly type, the editor offers a weekday and a time but no date.
    editor->Prepare(3, c.XGrdProgr->Steps().Row(1).Step);
    EXPECT_FALSE(editor->DatePicker()->isVisibleTo(editor));
    editor->ComboBox()->setCurrentIndex(1);
    editor->TimePicker()->setTime(QTime(7, 5));
    Grab(editor, "setup-cell-editor");
    // Copies the controls into StepValues, so it has to run before the values are looked at.
    editor->TakeValues();
    EXPECT_EQ(editor->StepValues().Weekday, 1);
    EXPECT_EQ(editor->StepValues().Hour, 7);
}

TEST_F(SetupDialogTest, BadFieldsDisableTheirControlsAndLinkLossClearsAll) {
    // One reply for each kind of bad value: 86400 seconds is a full day, which a QTime cannot
    // hold; 30 February is no date and 25 no hour; @ is no flag.
    Deliver({"<|106|x|330|295|0|1|86400|&|1|>", "<|111|9|2|30|25|0|0|0|>", "<|113|@|>"});
    EXPECT_FALSE(c.lblTimeOnB->isEnabled()) << "a day or more is not a duration";
    EXPECT_FALSE(c.ClockCalendar->isEnabled());
    // With no usable date the calendar falls back to today, and being disabled it cannot be taken
    // for the UPS's date.
    EXPECT_EQ(c.ClockCalendar->selectedDate(), QDate::currentDate());
    EXPECT_FALSE(c.TimeClock->isEnabled());
    EXPECT_FALSE(c.chkFreqAutoselelct->isEnabled());

    // The pages are filled with good values first, so that the lost link has something to clear.
    Deliver(kReplies);
    dialog.LineReceived("<|500|>");
    // One control from each of the five pages, and the autoselect box as well because its value
    // comes with a reply of its own, 113.
    for (QWidget* w : std::initializer_list<QWidget*>{c.chkNeutral, c.cboOutputV, c.optFixed, c.ClockCalendar,
                                                      c.chkProgr, c.chkFreqAutoselelct})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_FALSE(host.Busy);
}

TEST_F(SetupDialogTest, HelpAndRefreshFollowTheActivePage) {
    OpenPage(2);
    c.cmdHelp->click();
    QTest::keyClick(&dialog, Qt::Key_F1);
    OpenPage(3);
    QTest::keyClick(&dialog, Qt::Key_F1);
    // The button and F1 open the same help for the battery page, 3030; after the change of page F1
    // opens 3040.
    EXPECT_EQ(host.HelpContexts, (std::vector<int>{3030, 3030, 3040}));
    const size_t before = host.Posted.size();
    QTest::keyClick(&dialog, Qt::Key_F5);
    // F5 reads only the active page again, here the clock, not the whole set that opening the
    // dialog reads.
    EXPECT_EQ(PostedSince(before), (std::vector<std::string>{"<|111|>"}));
}

// Programming off hides the grid; the box stays at the top of the page, where
// the other pages have their first box, and does not drop to the middle.
TEST_F(SetupDialogTest, ProgrammingBoxStaysAtTheTopWhenUnchecked) {
    std::vector<std::string> replies = kReplies;
    // The first field switches the programming off, and no steps follow the count.
    replies[6] = "<|112|0|2|>";
    Deliver(replies);
    // A fixed size, so that both pages are measured in the same layout.
    dialog.resize(560, 460);
    OpenPage(0);
    Grab(&dialog, "setup-input-for-placement");
    // The two boxes lie on different pages, so their positions are compared in the dialog's
    // coordinates.
    const int inputTop = c.chkNeutral->mapTo(&dialog, QPoint(0, 0)).y();
    OpenPage(4);
    ASSERT_FALSE(c.chkProgr->isChecked());
    ASSERT_FALSE(c.XGrdProgr->isVisibleTo(&dialog));
    Grab(&dialog, "setup-programming-off");
    EXPECT_EQ(c.chkProgr->mapTo(&dialog, QPoint(0, 0)).y(), inputTop);
    c.chkProgr->click();
    // Lets the layout settle after the grid has appeared; before that the box's position would be
    // the old one.
    QApplication::processEvents();
    EXPECT_TRUE(c.XGrdProgr->isVisibleTo(&dialog));
    EXPECT_EQ(c.chkProgr->mapTo(&dialog, QPoint(0, 0)).y(), inputTop);
}

TEST_F(SetupDialogTest, UnreadableCalendarShowsUnknownCount) {
    // A count that is no number, a count above the limit, and an unreadable flag. Each makes the
    // whole calendar unknown, even where a readable step follows.
    for (const char* reply : {"<|112|1|x|>", "<|112|1|100000|0,*,*,*,22,00,1|>", "<|112|@|2|>"}) {
        // A good calendar comes first in every round, so the bad reply has to clear a filled grid
        // and not just leave an empty one.
        Deliver(kReplies);
        dialog.LineReceived(reply);
        EXPECT_EQ(c.lblProgrTotal->text(), "Programmed steps: ???") << reply;
        EXPECT_FALSE(c.chkProgr->isEnabled()) << reply;
        EXPECT_FALSE(c.XGrdProgr->isEnabled()) << reply;
        EXPECT_EQ(c.XGrdProgr->rowCount(), TProgrGrid::kUnknownRows) << reply;
        // The rows on screen are only placeholders; the data behind them is empty, so nothing of
        // them could be written.
        EXPECT_EQ(c.XGrdProgr->Steps().RowCount(), 0) << reply;
    }
}

TEST_F(SetupDialogTest, GridEditingRulesFollowTheRow) {
    std::vector<std::string> replies = kReplies;
    // A step holds its index, month, day, weekday, hour, minute and action. Row 1 has both a day
    // and a weekday, and row 2 a month without a day.
    replies[6] = "<|112|1|3|0,*,*,*,22,00,1|1,*,15,3,06,00,2|2,5,*,*,10,00,1|>";
    Deliver(replies);
    OpenPage(4);
    TProgrGrid* grid = c.XGrdProgr;
    EXPECT_EQ(grid->item(1, TProgrGrid::ColType)->text(), "Monthly");
    EXPECT_EQ(grid->item(1, TProgrGrid::ColValue)->text(), "every 15 - 6:00");
    EXPECT_EQ(grid->item(2, TProgrGrid::ColType)->text(), "(none)") << "a month without a day is no type";
    // Type 2 is the daily one: the stray month no longer counts and the time that was read, 10:00,
    // shows up.
    grid->ChooseType(2, 2);
    EXPECT_EQ(grid->item(2, TProgrGrid::ColValue)->text(), "at - 10:00");
    // Taking the action away empties the value too, and the type cannot be chosen again until
    // there is an action.
    grid->ChooseAction(2, 0);
    EXPECT_EQ(grid->item(2, TProgrGrid::ColValue)->text(), "");
    grid->ChooseType(2, 2);
    EXPECT_EQ(grid->item(2, TProgrGrid::ColType)->text(), "(none)") << "no type without an action";
    const size_t before = host.Posted.size();
    dialog.Save();
    // Row 1 was not edited, yet its weekday 3 goes out as a star, because a monthly step uses only
    // the day. Row 2 without an action is sent as an empty step.
    EXPECT_EQ(PostedSince(before),
              (std::vector<std::string>{"<|308|1|0,*,*,*,22,00,1|1,*,15,*,06,00,2|2,*,*,*,00,00,0|>"}));
}

// Lines no server sends, or sends broken: each dialog takes them without
// raising and without allocating by a count it was given.
TEST(MalformedLines, RaiseNothingInAnyDialog) {
    // A plain TEST has no fixture to create the application, and no widget can be built without
    // one. It is declared first so that it outlives the three dialogs.
    ondalink::test::QtTestApp app;
    test::FakeToolHost host;
    const LangTexts texts = LangTexts::FromFile(ONDALINK_LANGUAGE_FILE);
    const std::vector<std::string> lines = {"garbage",
                                            "<||>",
                                            "<|0|>",
                                            "<|x|1|>",
                                            "<|102|>",
                                            "<|103|1|>",
                                            "<|106|@|@|@|@|@|@|@|@|>",
                                            "<|111|-1|99|99|99|99|99|99|>",
                                            "<|112|1|3|,,,|x,1|3,*,*,*,1,1,1|-1,*,*,*,1,1,1|>",
                                            "<|112|1|99999999999999999999|>",
                                            "<|112|1|-4|>",
                                            "<|113|>",
                                            "<|138|>",
                                            "<|300|>",
                                            "<|301|>",
                                            "<|302|>",
                                            "<|306|>",
                                            "<|307|>",
                                            "<|308|>",
                                            "<|314|>",
                                            "<|100|a|b|c|-7|>",
                                            "<|100|a|b|c|99999999999|>",
                                            "<|202|>",
                                            "<|202|-5|>",
                                            "<|202|abc|>",
                                            "<|202|99999999999999|>",
                                            "<|202|2|>",
                                            "<|202|0|>",
                                            "<|202|7|SR|>",
                                            "<|202|@|>",
                                            "<|203|>",
                                            "<|400|>",
                                            "<|402|>",
                                            "<|402|0|>",
                                            "<|500|>",
                                            "<|1|>"};
    TVoSetupDialog setup(host, texts, 15000);
    TUpsBattTestDialog battTest(host, texts);
    TUpsSchedDialog sched(host, texts);
    // Puts the dialog into its wait, so that the 400 and 402 lines meet a running test and not an
    // idle dialog.
    battTest.StartTest();
    // Every dialog gets every line, including those meant for another one, and a Tick follows so
    // that a bad state left behind would show. The order matters too: 202 lines with a count, an
    // entry and an end mark build on each other.
    for (const std::string& line : lines) {
        EXPECT_NO_THROW(setup.LineReceived(line)) << line;
        EXPECT_NO_THROW(battTest.LineReceived(line)) << line;
        EXPECT_NO_THROW(sched.LineReceived(line)) << line;
        setup.Tick();
        battTest.Tick();
        sched.Tick();
    }
    // The steps stay within the limit whatever count a line claims, even 99999999999999999999.
    EXPECT_LE(setup.Model().ProgrData.Steps.size(), static_cast<size_t>(kMaxProgrSteps));
    EXPECT_EQ(setup.NominalActivePower(), 0) << "a negative or oversized power is not a number";
}

}  // namespace
}  // namespace ondalink::plugin

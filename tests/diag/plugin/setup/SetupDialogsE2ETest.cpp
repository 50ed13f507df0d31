// The tool dialogs against bin/Varrow and ups-sim (Korvane "Brisa 1000")
// over loopback: a host adapter posts the dialogs' lines on a real
// diagnostic connection (the schedule's 203 line as the server's upload)
// and delivers every reply line and tick, as the diagnostic host does.
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>

#include "diag/plugin/setup/FrmBattTestDialog.h"
#include "diag/plugin/setup/FrmSchedDialog.h"
#include "diag/plugin/setup/FrmSetupDialog.h"
#include "diag/plugin/setup/ProgrGrid.h"
#include "tests/diag/plugin/setup/DialogTestSupport.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/sim/SimFrame.h"
#include "tests/support/DiagClient.h"

namespace ondalink::plugin {
namespace {

using ondalink::test::DiagClient;

// Drives the setup, battery test and scheduling dialogs end to end: a test builds a dialog on a
// ToolHost that forwards its requests to a DiagClient, then pumps replies and ticks back until a
// condition on the dialog's model or window holds. The fixture starts the simulator, then the
// server, and connects the shared client only once the log names the UPS. A dialog gets no line by
// itself, so a test must pump after a save before it checks the outcome. Results are compared at
// several ends: the model and controls, the collected message boxes, the bytes the simulator
// received and the stored schedule file.
class LoopbackHost : public ToolHost {
public:
    explicit LoopbackHost(DiagClient& client) : client_(client) {}

    // Sends a line on as it is, except 203, which goes through Upload. Upload hands back its reply
    // here, while the dialog is still inside the call that posted the request, so the reply is
    // queued for Pump instead of being delivered at once.
    void PostRequest(std::string_view line) override {
        StringList items;
        if (SplitMessage(line, items) && !items.empty() && items[0] == "203") {
            // The host's part: the dialog's entries become the upload block.
            StringList lines;
            // Item 0 is the command number, so entries start at 1. An entry such as SR,D,0 becomes
            // SR|D|0.
            for (size_t i = 1; i < items.size(); ++i) {
                // A single entry of 0 leaves the list empty, so a block without entries is
                // uploaded.
                if (items.size() == 2 && items[1] == "0") break;
                std::string entry = items[i];
                std::replace(entry.begin(), entry.end(), ',', '|');
                lines.push_back(entry);
            }
            if (std::optional<std::string> reply = client_.Upload(lines)) received_.push_back(*reply);
            return;
        }
        if (getenv("E2E_DEBUG")) fprintf(stderr, "-> %s\n", std::string(line).c_str());
        client_.Send(line);
    }
    void SetStatusText(std::string_view) override {}
    void SetItemState(MenuTag, int, ItemStateMode, bool) override {}
    // Warnings and information share one list, in order of arrival, so a test that expects it to
    // be empty fails on either kind.
    void ShowWarning(std::string_view text, bool) override { Boxes.emplace_back(text); }
    void ShowInfo(std::string_view text, bool) override { Boxes.emplace_back(text); }
    // Answering yes at once keeps a question from blocking a test that has no user.
    bool AskYesNo(std::string_view) override { return true; }
    void ShowHelp(int) override {}
    void SetBusyCursor(bool) override {}
    TickedWindow* ActiveTickedWindow() override { return nullptr; }
    // The steady clock has an arbitrary start and the cast wraps after about 49.7 days, so only
    // the unsigned difference between two readings means anything.
    uint32_t NowMs() override {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }

    // Delivers lines and ticks to a dialog until done holds or timeoutMs.
    template <typename Dialog>
    bool Pump(Dialog& dialog, const std::function<bool()>& done, int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            // Queued upload replies go first, so that done sees their effect before the loop waits
            // on the connection.
            while (!received_.empty()) {
                std::string line = received_.front();
                // The line is copied and removed before delivery, because LineReceived may post
                // another request that appends to this same list.
                received_.erase(received_.begin());
                dialog.LineReceived(line);
            }
            // Checked before any wait or tick: a condition that already holds returns at once. A
            // test must therefore make sure that its request is outstanding before it pumps for
            // the end of it.
            if (done()) return true;
            // The wait is limited to 100 ms so that an idle connection still lets the dialog tick
            // about ten times a second.
            if (std::optional<std::string> line = client_.Receive(100)) {
                if (getenv("E2E_DEBUG")) fprintf(stderr, "<- %s\n", line->c_str());
                dialog.LineReceived(*line);
            }
            dialog.Tick();
            QApplication::processEvents();
        }
        // The last round may have met the condition just as the time ran out, so it is tested once
        // more.
        return done();
    }

    std::vector<std::string> Boxes;

private:
    DiagClient& client_;
    // Holds replies to uploads only; lines read from the connection in Pump go straight to the
    // dialog.
    std::vector<std::string> received_;
};

class SetupDialogsE2ETest : public ondalink::test::VarrowFixture {
protected:
    // Widgets need a QApplication, so one is made before the suite's first test and destroyed
    // after its last.
    static void SetUpTestSuite() { test::CreateTestApp(); }
    static void TearDownTestSuite() { ondalink::test::QtTestApp::DestroyForSuite(); }

    // The settings must be in place before Start. A failed ASSERT here also keeps the test body
    // from running, so the tests may use client and host unchecked.
    void SetUp() override {
        port = ondalink::test::FreeLoopbackPort();
        ASSERT_NE(port, 0);
        Set("SrvListenPort", port);
        SetText("UpsModelName", "Brisa 1000");
        StartSim("korvane");
        Start();
        // These connections are only probes and are dropped at once; the one the test keeps is
        // opened after the UPS has been identified.
        ASSERT_TRUE(ondalink::test::WaitUntil([&] { return DiagClient::Connect(port, 500) != nullptr; }, 15000))
            << varrow->Stderr() << Log();
        ASSERT_TRUE(WaitLog("UPS identified: Brisa 1000")) << Log();
        client = DiagClient::Connect(port);
        ASSERT_TRUE(client);
        host = std::make_unique<LoopbackHost>(*client);
    }

    static LangTexts English() { return LangTexts::FromFile(ONDALINK_LANGUAGE_FILE); }
    static void Grab(QWidget* widget, const std::string& name) { test::GrabPicture(widget, name); }

    uint16_t port = 0;
    // Declared before host, which keeps a reference to it: members are destroyed in reverse order,
    // so the host goes first.
    std::unique_ptr<DiagClient> client;
    std::unique_ptr<LoopbackHost> host;
};

// Tells that no page has a read outstanding. It is also true when no read was ever begun, so the
// dialog must have its reads under way before this is pumped for.
bool AllRead(TVoSetupDialog& dialog) {
    for (int slot : {SlotInput, SlotOutput, SlotBattery, SlotClock, SlotProgramming, SlotFrequencyAutoselect})
        if (dialog.Model().ReadOutstanding(slot)) return false;
    return true;
}

TEST_F(SetupDialogsE2ETest, SetupSaveChangesWhatTheUpsReports) {
    const auto opened = std::chrono::steady_clock::now();
    TVoSetupDialog dialog(*host, English(), 15000);
    dialog.show();
    ASSERT_TRUE(host->Pump(dialog, [&] { return AllRead(dialog); }));
    // A figure for the record, not a timed check: the machine is shared.
    const auto readMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened).count();
    RecordProperty("all_values_read_ms", static_cast<int>(readMs));
    std::printf("setup dialog: every value read %lld ms after opening\n", static_cast<long long>(readMs));
    const auto& c = dialog.Ctl();
    ASSERT_TRUE(c.cboOutputV->isEnabled());
    Grab(&dialog, "e2e-setup-input");

    // Output voltage.
    dialog.Pages()->setCurrentIndex(SlotOutput);
    // Picks a value other than the one shown, so that the save has a change to write whatever the
    // UPS started with.
    const QString wanted = c.cboOutputV->currentText() == "225" ? "232" : "225";
    c.cboOutputV->setCurrentText(wanted);
    // The model counts dip speeds from 1 and the combo box from 0: index 2 is expected back as
    // "3", index 0 as "1".
    const int dip = c.cboDip->currentIndex() == 2 ? 0 : 2;
    c.cboDip->setCurrentIndex(dip);
    dialog.Save();
    // Without a pending write the pump below would return at once and prove nothing. A refusal
    // shows up as a message box, hence the text.
    ASSERT_TRUE(dialog.Model().WritePending(SlotOutput))
        << "refused: " << (host->Boxes.empty() ? "" : host->Boxes.back());
    ASSERT_TRUE(host->Pump(dialog, [&] { return !dialog.Model().WritePending(SlotOutput); }));
    // The server's field 1 of 102 is the measured output voltage, which the
    // simulated UPS keeps at 230 V: the dip speed shows the write.
    EXPECT_EQ(dialog.Model().OutputData.DipSpeed, std::to_string(dip + 1));
    EXPECT_EQ(c.cboDip->currentIndex(), dip);
    Grab(&dialog, "e2e-setup-output");

    // Clock.
    dialog.Pages()->setCurrentIndex(SlotClock);
    c.ClockCalendar->setSelectedDate(QDate(2030, 6, 14));
    dialog.Save();
    ASSERT_TRUE(host->Pump(dialog, [&] { return !dialog.Model().WritePending(SlotClock); }));
    // Reads the clock again, so that the date checked below comes from the server and not from the
    // test's own selection.
    dialog.RefreshPage();
    ASSERT_TRUE(host->Pump(dialog, [&] { return !dialog.Model().ReadOutstanding(SlotClock); }));
    EXPECT_EQ(c.ClockCalendar->selectedDate(), QDate(2030, 6, 14));
    EXPECT_EQ(dialog.Model().ClockData.Year, "30");
    Grab(&dialog, "e2e-setup-clock");
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(host->Boxes.empty()) << host->Boxes.front();
}

// Three characters a byte plus the terminator fill the buffer of four: 4A and 01 give "4A 01 ".
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", b);
        text += pair;
    }
    return text;
}

// The battery page writes back what the UPS reported: thresholds the user
// left alone go to the UPS as read, also when they lie outside the ranges
// the user may type (a UPS that another program set so).
TEST_F(SetupDialogsE2ETest, BatterySaveWritesTheThresholdsAsRead) {
    struct Case {
        const char* name;
        const char* setFirst;  // a 302 line another client sends first, or nullptr
        const char* reserveShown;
        const char* exhaustShown;
        // Thresholds are in tenths of a volt: 330 is shown as 33.0. The family case must run
        // first, since the other one changes the thresholds of the same simulated UPS.
        uint16_t reserve;
        uint16_t exhaust;
    } cases[] = {{"family", nullptr, "33.0", "30.0", 330, 300},
                 {"outside-ranges", "<|302|230|210|0|1|0|0|1|>", "23.0", "21.0", 230, 210}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.setFirst != nullptr) {
            ASSERT_TRUE(client->Send(k.setFirst));
            // Takes the reply off the connection so that it is not pumped into the dialog later.
            ASSERT_TRUE(client->Receive());
        }
        TVoSetupDialog dialog(*host, English(), 15000);
        dialog.show();
        ASSERT_TRUE(host->Pump(dialog, [&] { return AllRead(dialog); }));
        const auto& c = dialog.Ctl();
        dialog.Pages()->setCurrentIndex(SlotBattery);
        ASSERT_TRUE(c.optFixed->isChecked());
        EXPECT_EQ(c.edtReserve->text().toStdString(), k.reserveShown);
        EXPECT_EQ(c.edtExhaust->text().toStdString(), k.exhaustShown);
        // The state expected after the click, the opposite of the present one, so the page has a
        // change to save in either case.
        const bool autorestart = !c.chkAutorestart->isChecked();
        // Marks where the save's traffic begins, so that commands sent earlier are not searched.
        const size_t before = sim->ReceivedBytes().size();
        c.chkAutorestart->click();
        dialog.Save();
        ASSERT_TRUE(dialog.Model().WritePending(SlotBattery))
            << "refused: " << (host->Boxes.empty() ? "" : host->Boxes.back());
        ASSERT_TRUE(host->Pump(dialog, [&] { return !dialog.Model().WritePending(SlotBattery); }));
        EXPECT_EQ(dialog.Model().BatteryData.ReserveThreshold, std::to_string(k.reserve));
        EXPECT_EQ(dialog.Model().BatteryData.ExhaustThreshold, std::to_string(k.exhaust));
        EXPECT_EQ(dialog.Model().BatteryData.Autorestart, autorestart ? "1" : "0");
        Grab(&dialog, std::string("e2e-setup-battery-") + k.name);

        // What the UPS received: the thresholds (command 32) as read, and
        // the changed autorestart flag (command 12).
        std::string pending = sim->ReceivedBytes().substr(before);
        // A command sent more than once keeps only its last parameters.
        std::map<int, std::vector<uint8_t>> commands;
        sim::SimCommand cmd;
        while (sim::TakeSimCommand(pending, cmd)) commands[cmd.command] = cmd.params;
        // Must come before the lookups below, as operator[] would add an empty entry for a missing
        // command.
        ASSERT_TRUE(commands.count(32) && commands.count(12));
        std::printf("%s: command 32: %s; command 12: %s\n", k.name, Hex(commands[32]).c_str(),
                    Hex(commands[12]).c_str());
        // Each threshold travels low byte first: 330 is 0x014A and goes out as 4A 01, 300 is
        // 0x012C and goes out as 2C 01.
        EXPECT_EQ(commands[32], (std::vector<uint8_t>{
                                    static_cast<uint8_t>(k.reserve & 0xFF), static_cast<uint8_t>(k.reserve >> 8),
                                    static_cast<uint8_t>(k.exhaust & 0xFF), static_cast<uint8_t>(k.exhaust >> 8), 1}));
        ASSERT_EQ(commands[12].size(), 5u);
        EXPECT_EQ(commands[12][4], autorestart ? 1 : 0);
        EXPECT_TRUE(host->Boxes.empty()) << host->Boxes.front();
    }
}

TEST_F(SetupDialogsE2ETest, ProgrammingSaveReachesTheUpsCalendar) {
    // The simulated UPS keeps as many steps as it was given: two empty ones
    // make a calendar of two steps.
    ASSERT_TRUE(client->Send("<|308|1|0,*,*,*,00,00,0|1,*,*,*,00,00,0|>"));
    ASSERT_TRUE(client->Receive());
    TVoSetupDialog dialog(*host, English(), 15000);
    ASSERT_TRUE(host->Pump(dialog, [&] { return AllRead(dialog); }));
    const auto& c = dialog.Ctl();
    dialog.Pages()->setCurrentIndex(SlotProgramming);
    // Fatal on a mismatch, because the steps below edit row 0.
    ASSERT_EQ(c.XGrdProgr->Steps().RowCount(), 2) << dialog.Model().ProgrData.Count;
    ASSERT_TRUE(c.chkProgr->isChecked());
    c.XGrdProgr->ChooseAction(0, 2);
    c.XGrdProgr->ChooseType(0, 3);
    TProgrCellEditor* editor = c.XGrdProgr->CellEditor();
    // Drives the cell editor by hand with the type chosen above: prepare, set the controls, take
    // their values, then store them in the grid's row.
    editor->Prepare(3, {});
    editor->ComboBox()->setCurrentIndex(1);
    editor->TimePicker()->setTime(QTime(7, 5));
    editor->TakeValues();
    c.XGrdProgr->StoreEditedStep(0, editor->StepValues());
    dialog.Save();
    ASSERT_TRUE(dialog.Model().WritePending(SlotProgramming));
    // Waits for the read that follows the write as well, so that the steps checked below are the
    // ones reported back.
    ASSERT_TRUE(host->Pump(dialog, [&] {
        return !dialog.Model().WritePending(SlotProgramming) && !dialog.Model().ReadOutstanding(SlotProgramming);
    }));
    ASSERT_FALSE(dialog.Model().ProgrData.Steps.empty());
    EXPECT_EQ(dialog.Model().ProgrData.Enabled, "1");
    // Combo index 1 comes back as day 1, shown as Monday; 7:05 is padded to 07 and 05, and the
    // action 2 chosen above is the last field.
    EXPECT_EQ(dialog.Model().ProgrData.Steps[0], "0,*,*,1,07,05,2");
    EXPECT_EQ(c.XGrdProgr->item(0, TProgrGrid::ColValue)->text(), "Monday - 7:05");
    Grab(&dialog, "e2e-setup-programming");
}

TEST_F(SetupDialogsE2ETest, BatteryTestEndsWithAResultBox) {
    TUpsBattTestDialog dialog(*host, English());
    Grab(&dialog, "e2e-batttest");
    dialog.StartTest();
    // The end of the test is seen by the dialog leaving the screen, for which 60 s are allowed
    // instead of the default 20.
    ASSERT_TRUE(host->Pump(
        dialog, [&] { return !dialog.isVisible(); }, 60000));
    ASSERT_EQ(host->Boxes.size(), 1u);
    // The simulated battery is good: 100 percent.
    EXPECT_EQ(host->Boxes[0], "Battery test result: 100 %");
}

TEST_F(SetupDialogsE2ETest, BatteryTestStartedAgainAfterALostLinkEndsWithAResultBox) {
    TUpsBattTestDialog dialog(*host, English());
    dialog.show();
    dialog.StartTest();
    // The first test's answer never reaches the dialog: the link was lost
    // while it ran, and the dialog asks again.
    std::optional<std::string> first;
    // Reads the connection directly, past the dialog, and drops every line up to the 400 answer.
    // Taking that answer here also keeps it from passing for the second test's result.
    ASSERT_TRUE(ondalink::test::WaitUntil(
        [&] {
            first = client->Receive(500);
            return first && first->rfind("<|400|", 0) == 0;
        },
        60000));
    // Handed straight to the dialog to play the lost link; afterwards the Yes button must be
    // usable again.
    dialog.LineReceived("<|500|>");
    ASSERT_TRUE(dialog.YesButton()->isEnabled());
    // Drops boxes from the interrupted test, so that the count below covers the second one only.
    host->Boxes.clear();

    dialog.YesButton()->click();
    ASSERT_TRUE(host->Pump(
        dialog, [&] { return !dialog.isVisible(); }, 60000))
        << "the second test got no result";
    ASSERT_EQ(host->Boxes.size(), 1u);
    EXPECT_EQ(host->Boxes[0], "Battery test result: 100 %");
}

TEST_F(SetupDialogsE2ETest, SchedulingSaveIsStoredAndReadBack) {
    TUpsSchedDialog dialog(*host, English());
    dialog.show();
    ASSERT_TRUE(host->Pump(dialog, [&] { return !dialog.Model().Waiting(); }));
    const auto& c = dialog.Ctl();
    c.PageControl->setCurrentIndex(0);
    c.PageScheduler->setCurrentIndex(1);
    c.dtpDailyTime->setTime(QTime(22, 0, 0));
    c.chkDailyRestore->setChecked(true);
    c.dtpDailyRestTime->setTime(QTime(6, 0, 0));
    // Add puts the entry in the dialog's list; Save is what sends the list to the server.
    dialog.Add();
    dialog.Save();
    ASSERT_TRUE(host->Pump(dialog, [&] { return !dialog.Model().Waiting(); }));
    EXPECT_FALSE(dialog.Model().Modified());
    // Times are stored as seconds since midnight: 22:00 is 22 * 3600 = 79200 and 6:00 is 21600.
    // The bars come from the host's conversion of the commas.
    EXPECT_EQ(ondalink::test::ReadFile(tree.Path("data/sch_data.dat")), "SR|D|0|79200|0|21600\r\n");
    ASSERT_EQ(c.TreeView->topLevelItem(0)->childCount(), 1);
    // The model's entry holds the same fields with commas, behind a leading 202,1.
    EXPECT_EQ(dialog.Model().Entries().at(0), "202,1,SR,D,0,79200,0,21600");
    Grab(&dialog, "e2e-scheduling");
}

}  // namespace
}  // namespace ondalink::plugin

// The window and dialogs of the configuration program, offscreen. Each page
// and dialog is also drawn into a PNG in the build folder.
#include "config/FrmQuenda.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "common/DeCrypt.h"
#include "config/QuendaDialogs.h"
#include "tests/config/QuendaTestSupport.h"
#include "tests/support/QtTestApp.h"

namespace ondalink::config {
namespace {

using test::ConfigureTree;

// Draws the widget as it is at the moment of the call, so a test has to bring up the page or tab
// it wants first. The result of save() is not looked at: a picture that cannot be written fails no
// test.
void Shot(QWidget& widget, const std::string& name) {
    widget.grab().save(QString::fromStdString(std::string(ONDALINK_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// Searches all descendants by object name and type. findChild also matches derived classes, so
// asking for a QWidget finds any panel. The function returns a value, which rules out ASSERT: a
// wrong name or type is reported by EXPECT and the null is still returned.
template <typename T>
T* Find(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Each Open replaces core_, so expectations on core_ speak of the window opened last. The tests
// leave an earlier window alone once they have called Open again, and so should new ones.
class FrmQuendaTest : public testing::Test {
protected:
    // Widgets need a QApplication before the first of them is built, and the suite hooks run
    // outside the life of every fixture object. QuendaDialogsTest inherits both hooks, so they run
    // once more for that suite.
    static void SetUpTestSuite() { ondalink::test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { ondalink::test::QtTestApp::DestroyForSuite(); }

    // The order matters: the tree gets its model and device first, FormCreate loads them into the
    // core, and only a core that is Ready gets a window. Settings a test wants to see in the
    // window must therefore be written before Open.
    std::unique_ptr<TFrmQuenda> Open(const std::string& model, const std::string& device) {
        ConfigureTree(tree_, model, device);
        core_ = std::make_unique<QuendaCore>(QuendaCore::Environment{tree_.Registry(), server_, tree_.Path("sys")});
        EXPECT_EQ(core_->FormCreate(), QuendaCore::StartResult::Ready);
        auto window = std::make_unique<TFrmQuenda>(*core_, tree_.Path("bin/Quenda"));
        // isVisible() of a child is true only while its window is shown too, so the visibility
        // checks in the tests depend on this call.
        window->show();
        return window;
    }
    // Reads the registry and not the core, so it tells what was really saved. A value that is
    // missing and one stored empty both come back as "".
    std::string Stored(std::string_view name) {
        return ReadRegString(kUpsServerKey, name, "", false, tree_.Registry());
    }

    // Members are destroyed in reverse order. The core was handed the registry of tree_ and
    // server_, so it has to stay below them and go first.
    ondalink::test::StagedTree tree_;
    test::RecordingServer server_;
    test::ScopedUi ui_;
    std::unique_ptr<QuendaCore> core_;
};

TEST_F(FrmQuendaTest, EveryPageShowsTheStoredSettings) {
    WriteRegInteger(kUpsServerKey, "SrvListenPort", 6100, tree_.Registry());
    WriteRegString(kUpsServerKey, "SrvMainPassword", "", tree_.Registry());
    // A password is stored here so that the empty field checked below means it is hidden, not that
    // there is none.
    WriteRegString(kUpsServerKey, "SrvMonitorPassword", ScrambleText("Monitor"), tree_.Registry());
    WriteRegString(kUpsServerKey, "SrvLocation", "Rack 2", tree_.Registry());
    auto w = Open("Brisa 2000 XR", "DIGI");
    EXPECT_EQ(Find<QLabel>(*w, "lblModello")->text(), "Brisa 2000 XR");
    EXPECT_EQ(Find<QComboBox>(*w, "cmbDevice")->currentText(), "DIGI");
    EXPECT_TRUE(Find<QWidget>(*w, "pnlNetCard")->isVisible());
    EXPECT_EQ(Find<QLineEdit>(*w, "edtLocation")->text(), "Rack 2");
    EXPECT_EQ(Find<QLineEdit>(*w, "edtLocation")->maxLength(), 20);
    EXPECT_EQ(Find<QLineEdit>(*w, "edtMonitorPassword")->text(), "") << "passwords are never shown";
    EXPECT_EQ(Find<QSpinBox>(*w, "spnLogSize")->value(), 2147483);
    EXPECT_EQ(Find<QSpinBox>(*w, "spnListenPort")->value(), 6100);
    EXPECT_EQ(Find<QSpinBox>(*w, "spnListenPort")->maximum(), 65535);
    EXPECT_EQ(Find<QSpinBox>(*w, "spnRecharge")->value(), 1) << "never set shows 1";
    Shot(*w, "quenda-page-system");
    struct Page {
        const char* button;
        const char* shot;
    } pages[] = {{"spdShutdown", "quenda-page-shutdown"},
                 {"spdLogData", "quenda-page-logdata"},
                 {"spdEmail", "quenda-page-mail"},
                 {"spdEvents", "quenda-page-events"},
                 {"spdInfo", "quenda-page-info"}};
    // The pages are visited in this order, and the Info page must stay last because the checks
    // after the loop are about it.
    for (const Page& p : pages) {
        QTest::mouseClick(Find<QPushButton>(*w, p.button), Qt::LeftButton);
        Shot(*w, p.shot);
    }
    EXPECT_EQ(w->CurrentPage(), QuendaPage::Info);
    // The information page has no help topic: HelpContext gives 0 for it.
    EXPECT_FALSE(Find<QPushButton>(*w, "cmdHelp")->isEnabled());
    EXPECT_GE(Find<QTableWidget>(*w, "grdModuli")->rowCount(), 2);
    EXPECT_FALSE(Find<QLabel>(*w, "lblOsInfo")->text().isEmpty());

    // Typing ABOUT on the information page shows the credits.
    const size_t boxes = ui_->boxes.size();
    // The keys go to the window itself and not to an edit field, so it is the window that has to
    // collect the letters.
    QTest::keyClicks(w.get(), "ABOUT");
    // An ASSERT, because the next line reads the last box of the list.
    ASSERT_EQ(ui_->boxes.size(), boxes + 1);
    // The mask leaves only the icon bits, so the buttons of the box do not matter here.
    EXPECT_EQ(ui_->boxes.back().flags & kMbIconMask, kMbIconInformation);
    // The counter-check: the same letters on another page must leave the number of boxes as it
    // was.
    QTest::mouseClick(Find<QPushButton>(*w, "spdSystem"), Qt::LeftButton);
    QTest::keyClicks(w.get(), "ABOUT");
    EXPECT_EQ(ui_->boxes.size(), boxes + 1) << "only on the information page";
}

TEST_F(FrmQuendaTest, TheAdvancedPageAsksFirstAndShowsCalibrationOnlyWhenOffered) {
    auto w = Open("Brisa 2000 XR", "DIGI");  // calibration offered
    // The question is asked inside the click, so its answer has to be set before.
    ui_->answers = {kIdNo};
    QTest::mouseClick(Find<QPushButton>(*w, "spdAdvanced"), Qt::LeftButton);
    EXPECT_EQ(w->CurrentPage(), QuendaPage::System);
    // The click went to the advanced button, so after a No the mark must be on the button of the
    // page still shown.
    EXPECT_TRUE(Find<QPushButton>(*w, "spdSystem")->isChecked());
    ui_->answers = {kIdYes};
    QTest::mouseClick(Find<QPushButton>(*w, "spdAdvanced"), Qt::LeftButton);
    EXPECT_EQ(w->CurrentPage(), QuendaPage::Advanced);
    auto* tabs = Find<QTabWidget>(*w, "tabAdvanced");
    // Tab 3 is the calibration tab, the one whose presence depends on the model.
    EXPECT_TRUE(tabs->isTabVisible(3));
    const char* shots[] = {"quenda-page-advanced-system", "quenda-page-advanced-shutdown",
                           "quenda-page-advanced-rssystem", "quenda-page-advanced-calibration"};
    for (int tab = 0; tab < 4; ++tab) {
        tabs->setCurrentIndex(tab);
        Shot(*w, shots[tab]);
        // Help is asked for once on each tab. The contexts are 6 plus the tab index, so tabs 0 to
        // 3 leave 6, 7, 8, 9 in the list checked after the loop.
        w->cmdHelpClick();
    }
    EXPECT_EQ(ui_->helpContexts, (std::vector<int>{6, 7, 8, 9}));
    // Counted after the Yes, so a second question for the page already open would show as one box
    // more.
    const size_t asked = ui_->boxes.size();
    QTest::mouseClick(Find<QPushButton>(*w, "spdAdvanced"), Qt::LeftButton);
    EXPECT_EQ(ui_->boxes.size(), asked) << "no question while the page is shown";

    auto v = Open("Vela 650", "USB");  // no calibration
    ui_->answers = {kIdYes};
    QTest::mouseClick(Find<QPushButton>(*v, "spdAdvanced"), Qt::LeftButton);
    EXPECT_FALSE(Find<QTabWidget>(*v, "tabAdvanced")->isTabVisible(3));
}

// The window's questions are language texts with "^" for their line breaks:
// each is asked with the breaks, never with the sign.
TEST_F(FrmQuendaTest, QuestionsShowTheLineBreaksOfTheirTexts) {
    // Each case pairs the key of a language text with the action that asks it. The lambdas capture
    // nothing, which lets them be plain function pointers; they act only on the window passed in.
    struct Case {
        const char* key;
        void (*ask)(TFrmQuenda&);
    } cases[] = {
        {"AdvancedPageMessage", [](TFrmQuenda& w) { w.spdAdvancedClick(); }},
        {"InfoRestart", [](TFrmQuenda& w) { w.cmdOkClick(); }},
        {"InfoGlobalReset",
         [](TFrmQuenda& w) {
             // The hook answers at once in place of the model list, so the one box counted below
             // is the question about the reset.
             w.chooseModel = [] { return std::optional<std::string>("Vela 650"); };
             w.cmdModelloClick();
         }},
        {"InfoEventsReset", [](TFrmQuenda& w) { w.cmdEvResetClick(); }},
        {"ConfirmMessage", [](TFrmQuenda& w) { w.cmdResetAutonomyTestClick(); }},
    };
    // Without an address OK would stop at its own check under DIGI, and the box would hold an
    // error text instead of the restart question.
    WriteRegString(kUpsServerKey, "UpsNetCardAddress", "10.0.0.9", tree_.Registry());
    for (const Case& c : cases) {
        // Every case gets a new window, so edits made by one action cannot change what the next
        // one asks.
        auto w = Open("Brisa 1000", "DIGI");
        // Drops the boxes of the earlier cases, so that exactly one box means exactly this
        // question.
        ui_->boxes.clear();
        ui_->answers = {kIdNo};
        c.ask(*w);
        ASSERT_EQ(ui_->boxes.size(), 1u) << c.key;
        const std::string raw = core_->Text(c.key);
        ASSERT_FALSE(raw.empty()) << c.key;
        EXPECT_EQ(ui_->boxes[0].text, ExpandLineBreaks(raw)) << c.key;
        // Not covered by the comparison above: if ExpandLineBreaks itself left a sign in, both
        // sides would agree and only this line would fail.
        EXPECT_EQ(ui_->boxes[0].text.find('^'), std::string::npos) << c.key;
    }
    // Guards the loop against proving nothing: if the texts held no "^", its checks would pass
    // without any expansion.
    EXPECT_NE(core_->Text("InfoRestart").find('^'), std::string::npos) << "the texts hold breaks to show";
}

TEST_F(FrmQuendaTest, ShutdownPageFollowsTheModelAndItsRules) {
    WriteRegInteger(kUpsServerKey, "UpsOffEnabled", 1, tree_.Registry());
    WriteRegInteger(kUpsServerKey, "UpsOnEnabled", 1, tree_.Registry());
    // Smart autonomy off means the fixed time, which is entry 1 of the combo box, and the label
    // has to change with it.
    WriteRegInteger(kUpsServerKey, "UpsSmartAutonomy", 0, tree_.Registry());
    auto w = Open("Brisa 1000", "DIGI");  // on mode 3
    auto* off = Find<QSpinBox>(*w, "spnUpsOffDelay");
    auto* on = Find<QSpinBox>(*w, "spnUpsOnDelay");
    auto* autType = Find<QComboBox>(*w, "cmbAutType");
    EXPECT_EQ(autType->currentIndex(), 1);
    EXPECT_EQ(Find<QLabel>(*w, "lblDownTime")->text(), QString::fromStdString(core_->Text("FixedTime")));
    // Setting the off delay pushes the on delay up: 2 minutes give 2 x 60 + 5 = 125 seconds as the
    // least value.
    off->setValue(2);
    EXPECT_GE(on->value(), 125);
    // The UPS can only be switched on again if it was switched off, so clearing this box greys the
    // off delay and the whole UPS on choice.
    Find<QCheckBox>(*w, "chkUpsOff")->setChecked(false);
    EXPECT_FALSE(off->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(*w, "chkUpsOn")->isEnabled());
    Find<QCheckBox>(*w, "chkSysDown")->setChecked(false);
    EXPECT_FALSE(autType->isEnabled());
    EXPECT_FALSE(Find<QSpinBox>(*w, "spnDownTime")->isEnabled());

    // When the model always switches off, the box shows that as ticked and cannot be changed.
    auto r = Open("Brisa 3000 RT", "DIGI");  // UPS off always
    EXPECT_FALSE(Find<QCheckBox>(*r, "chkUpsOff")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>(*r, "chkUpsOff")->isChecked());
    auto m = Open("Vela 650", "USB");  // no smart autonomy
    EXPECT_FALSE(Find<QComboBox>(*m, "cmbAutType")->isEnabled());
}

TEST_F(FrmQuendaTest, WithoutAModelOnlyTheModelGroupWorks) {
    // A model name that the database does not know counts as no model at all.
    auto w = Open("Unknown UPS", "");
    EXPECT_EQ(Find<QLabel>(*w, "lblModello")->text(), QString::fromStdString(core_->Text("NoUpsSelected")));
    EXPECT_FALSE(Find<QPushButton>(*w, "cmdOk")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(*w, "spdShutdown")->isEnabled());
    EXPECT_FALSE(Find<QComboBox>(*w, "cmbDevice")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(*w, "cmdModello")->isEnabled());
    Shot(*w, "quenda-no-model");

    // The chosen name comes from the hook. The click then has to unlock the rest of the window
    // without a restart.
    w->chooseModel = [] { return std::optional<std::string>("Brisa 1000"); };
    w->cmdModelloClick();
    EXPECT_EQ(Find<QLabel>(*w, "lblModello")->text(), "Brisa 1000");
    EXPECT_TRUE(Find<QPushButton>(*w, "cmdOk")->isEnabled());
    EXPECT_EQ(Find<QComboBox>(*w, "cmbDevice")->currentIndex(), -1) << "a new model selects no device";
    // The events come with the model: choosing one fills the list from its defaults.
    EXPECT_GT(Find<QComboBox>(*w, "cmbEventi")->count(), 0);
    // No device is selected yet, so OK must stop at that field: it shows the error, stays on the
    // page that holds the device list and asks nothing of the server.
    w->cmdOkClick();
    ASSERT_FALSE(ui_->boxes.empty());
    EXPECT_EQ(ui_->boxes.back().text, core_->Text("100008", "ERRORS"));
    EXPECT_EQ(w->CurrentPage(), QuendaPage::System);
    EXPECT_TRUE(server_.calls.empty());
}

TEST_F(FrmQuendaTest, EventActionsAreEditedWithTheShutdownKeptLast) {
    WriteRegInteger(kUpsServerKey, "EventCounter", 2, tree_.Registry());
    // The first field is the event number and the rest are its actions. The core keeps the same
    // layout, so row n of the action list is element n + 1 of the event.
    WriteRegString(kUpsServerKey, "Event0", "10|$LOG|$SHUTDOWN", tree_.Registry());
    WriteRegString(kUpsServerKey, "Event1", "6|$BEEP,1|$LOG", tree_.Registry());
    auto w = Open("Brisa 1000", "DIGI");
    QTest::mouseClick(Find<QPushButton>(*w, "spdEvents"), Qt::LeftButton);
    auto* events = Find<QComboBox>(*w, "cmbEventi");
    auto* actions = Find<QListWidget>(*w, "lstAzioni");
    ASSERT_EQ(events->count(), 2);
    EXPECT_EQ(events->itemText(0), QString::fromStdString(core_->Text("10", "EVENTS")));
    // Inserting passes an empty text to the editor, while editing passes the action's own text.
    // The hook returns the finished action, or nothing when the user cancels.
    w->editAction = [](const std::string& text, int) {
        EXPECT_EQ(text, "");
        return std::optional<std::string>("$R_SHUT,10.0.0.7,6005");
    };
    w->cmdEvInsertClick();
    // The list was $LOG, $SHUTDOWN. The new action lands in row 1, between them, because the
    // shutdown has to stay the last action.
    ASSERT_EQ(actions->count(), 3);
    EXPECT_EQ(actions->item(1)->text(), "- Remote shutdown (10.0.0.7 : 6005)");
    EXPECT_EQ(actions->currentRow(), 1);
    EXPECT_EQ(core_->Events()[0].back(), "$SHUTDOWN");
    // Up swaps the new action with $LOG, giving $R_SHUT, $LOG, $SHUTDOWN. The selection moves with
    // it, so a second Up would act on the same action.
    w->cmdEvUpClick();
    EXPECT_EQ(actions->currentRow(), 0);
    EXPECT_EQ(core_->Events()[0][1], "$R_SHUT,10.0.0.7,6005");
    Shot(*w, "quenda-page-events-edited");

    actions->setCurrentRow(2);  // $SHUTDOWN has no parameters
    w->cmdEvEditClick();
    EXPECT_EQ(ui_->boxes.back().text, core_->Text("NoEditParams"));

    events->setCurrentIndex(1);
    ASSERT_EQ(actions->count(), 2);
    // An action of an unknown kind is shown with a "?" and its raw text, so the user can still see
    // it and remove it.
    EXPECT_EQ(actions->item(0)->text(), "- ? $BEEP,1");
    actions->setCurrentRow(0);
    bool opened = false;
    // The flag tells a refused edit from a cancelled one: both leave the action as it was, but
    // only a cancelled one has called the editor.
    w->editAction = [&](const std::string&, int) {
        opened = true;
        return std::optional<std::string>();
    };
    w->cmdEvEditClick();
    EXPECT_FALSE(opened) << "an unknown action is not edited as another kind";
    w->cmdEvDeleteClick();
    EXPECT_EQ(core_->Events()[1], (StringList{"6", "$LOG"}));
}

TEST_F(FrmQuendaTest, TheEventsPageOpensOnTheFirstEvent) {
    WriteRegInteger(kUpsServerKey, "EventCounter", 2, tree_.Registry());
    // The two events have a different number of actions, 2 and 1, so the row count alone tells
    // whose actions are on show.
    WriteRegString(kUpsServerKey, "Event0", "10|$LOG|$SHUTDOWN", tree_.Registry());
    WriteRegString(kUpsServerKey, "Event1", "6|$LOG", tree_.Registry());
    auto w = Open("Brisa 1000", "DIGI");
    QTest::mouseClick(Find<QPushButton>(*w, "spdEvents"), Qt::LeftButton);
    auto* events = Find<QComboBox>(*w, "cmbEventi");
    auto* actions = Find<QListWidget>(*w, "lstAzioni");
    events->setCurrentIndex(1);
    ASSERT_EQ(actions->count(), 1);
    QTest::mouseClick(Find<QPushButton>(*w, "spdSystem"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(*w, "spdEvents"), Qt::LeftButton);
    // Both are checked because the combo box could go back to the first event while the list kept
    // the actions of the second.
    EXPECT_EQ(events->currentIndex(), 0);
    EXPECT_EQ(actions->count(), 2) << "the actions of the first event";
}

TEST_F(FrmQuendaTest, OkAsksAndSavesOnlyWithYesOrNo) {
    WriteRegString(kUpsServerKey, "UpsNetCardAddress", "10.0.0.9", tree_.Registry());
    auto w = Open("Brisa 1000", "DIGI");
    Find<QLineEdit>(*w, "edtLocation")->setText("Rack 9");
    // Three answers, three outcomes: Cancel saves nothing and keeps the window, No saves without
    // touching the server, Yes saves and restarts it.
    ui_->answers = {kIdCancel};
    w->cmdOkClick();
    EXPECT_EQ(Stored("SrvLocation"), "");
    EXPECT_TRUE(w->isVisible()) << "Cancel keeps the window with its edits";
    EXPECT_EQ(Find<QLineEdit>(*w, "edtLocation")->text(), "Rack 9");

    ui_->answers = {kIdNo};
    w->cmdOkClick();
    EXPECT_EQ(Stored("SrvLocation"), "Rack 9");
    EXPECT_TRUE(server_.calls.empty());
    EXPECT_EQ(w->result(), QDialog::Accepted);

    // A new window is needed because the first was accepted by its OK.
    auto y = Open("Brisa 1000", "DIGI");
    Find<QCheckBox>(*y, "chkService")->setChecked(true);
    ui_->answers = {kIdYes};
    y->cmdOkClick();
    // No service was installed at the start, so the running server is closed as a program. The
    // service must then be installed before it can be started.
    EXPECT_EQ(server_.calls, (std::vector<std::string>{"CloseWindow", "InstallService", "StartService"}));
}

TEST_F(FrmQuendaTest, StoredValuesOutsideTheSpinsAreSavedAsTheSpinsShowThem) {
    WriteRegString(kUpsServerKey, "UpsNetCardAddress", "10.0.0.9", tree_.Registry());
    // Each stored number lies below the range of its spin box. A QSpinBox pulls such a value to
    // its nearest limit, so 0 shows as 1 and -20 as 0.
    struct Value {
        const char* name;
        int32_t stored;
        const char* spin;
        int32_t shown;  // and saved
    } values[] = {
        {"SrvListenPort", 0, "spnListenPort", 1},
        {"SrvBroadcast", 0, "spnBroadcast", 1},
        {"SrvPollingUps", 0, "spnPolling", 1},
        {"UpsAutonomyTime", -20, "spnTotalTime", 0},
    };
    for (const Value& v : values) WriteRegInteger(kUpsServerKey, v.name, v.stored, tree_.Registry());
    auto w = Open("Brisa 1000", "DIGI");
    // Checked before OK, so that a wrong value here points at loading and one further down at
    // saving.
    for (const Value& v : values) EXPECT_EQ(Find<QSpinBox>(*w, v.spin)->value(), v.shown) << v.spin;
    ui_->answers = {kIdNo};
    w->cmdOkClick();
    EXPECT_EQ(w->result(), QDialog::Accepted) << "OK refused a value the window shows as valid";
    for (const Value& v : values) {
        // The default -99 is none of the expected values, so a value that was never written cannot
        // pass for a saved one.
        EXPECT_EQ(ReadRegInteger(kUpsServerKey, v.name, -99, false, tree_.Registry()), v.shown) << v.name;
    }
}

TEST_F(FrmQuendaTest, SmtpLoginIsNeededWithAuthentication) {
    WriteRegString(kUpsServerKey, "UpsNetCardAddress", "10.0.0.9", tree_.Registry());
    auto w = Open("Brisa 1000", "DIGI");
    // Ticking the box enables the login field but leaves it empty, which is what OK has to refuse.
    Find<QCheckBox>(*w, "chkSmtp")->setChecked(true);
    EXPECT_TRUE(Find<QLineEdit>(*w, "edtSmtpLogin")->isEnabled());
    w->cmdOkClick();
    // The window opened on another page, so OK itself must have switched to the one with the
    // missing field.
    EXPECT_EQ(w->CurrentPage(), QuendaPage::Mail);
    EXPECT_EQ(ui_->boxes.back().text, core_->Text("100008", "ERRORS"));
}

TEST_F(FrmQuendaTest, ALocationThatWouldSplitTheServersReplyIsRefused) {
    WriteRegString(kUpsServerKey, "UpsNetCardAddress", "10.0.0.9", tree_.Registry());
    auto w = Open("Brisa 1000", "DIGI");
    // Moves away from the System page first. Otherwise the page check below would hold even if OK
    // did not go to the faulty field.
    QTest::mouseClick(Find<QPushButton>(*w, "spdEmail"), Qt::LeftButton);
    Find<QLineEdit>(*w, "edtLocation")->setText("Lab|7 #x");
    // If the location were let through, this answer would save it and close the window, and the
    // last two checks would fail.
    ui_->answers = {kIdNo};
    w->cmdOkClick();
    EXPECT_EQ(w->CurrentPage(), QuendaPage::System);
    EXPECT_EQ(ui_->boxes.back().text, core_->Text("100008", "ERRORS"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(Stored("SrvLocation"), "") << "nothing saved";
}

// ---- Dialogs --------------------------------------------------------------------

class QuendaDialogsTest : public FrmQuendaTest {
protected:
    // The base class is built first, so the tree with the language file is there when this reads
    // it. The dialogs take the texts alone, so they can be tested without a core.
    std::unique_ptr<QuendaTexts> texts_ = std::make_unique<QuendaTexts>(tree_.Path("languages/English.lng"));
};

TEST_F(QuendaDialogsTest, AnEditedRemoteMessageKeepsItsKindAndNeedsItsPort) {
    TFrmActions dialog(*texts_, "$R_MSG,10.0.0.7,6005", 0);
    dialog.show();
    auto* kinds = Find<QComboBox>(dialog, "cmbAzioni");
    auto* grid = Find<QTableWidget>(dialog, "grdParametri");
    // Editing keeps the kind of the action: the list is locked on entry 4, the remote message, and
    // only the parameters can change.
    EXPECT_FALSE(kinds->isEnabled());
    EXPECT_EQ(kinds->currentIndex(), 4);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 1)->text(), "10.0.0.7");
    EXPECT_EQ(grid->item(1, 1)->text(), "6005");
    Shot(dialog, "quenda-dialog-action-edit");
    grid->item(1, 1)->setText("");
    dialog.cmdOkClick();
    EXPECT_EQ(ui_->boxes.back().text, texts_->Text("100008", "ERRORS").toStdString());
    // Rejected is also what a QDialog reports before it has been closed, so here it only means
    // that OK did not accept.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    grid->item(1, 1)->setText("6010");
    dialog.cmdOkClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ActionText(), "$R_MSG,10.0.0.7,6010");
}

TEST_F(QuendaDialogsTest, NewActionsStartWithTheirDefaults) {
    TFrmActions dialog(*texts_, "", 2);
    dialog.show();
    auto* kinds = Find<QComboBox>(dialog, "cmbAzioni");
    EXPECT_TRUE(kinds->isEnabled());
    EXPECT_EQ(kinds->count(), 11);
    Shot(dialog, "quenda-dialog-action-new");
    // Entry 3 is the remote shutdown. Its address row starts empty and its port row with 6005, so
    // filling in the address is enough for OK.
    kinds->setCurrentIndex(3);
    auto* grid = Find<QTableWidget>(dialog, "grdParametri");
    EXPECT_EQ(grid->item(1, 1)->text(), "6005");
    grid->item(0, 1)->setText("10.0.0.8");
    dialog.cmdOkClick();
    EXPECT_EQ(dialog.ActionText(), "$R_SHUT,10.0.0.8,6005");

    TFrmActions mslog(*texts_, "", 2);
    mslog.show();
    // Entry 10 has no parameter rows. It needs an entry type instead, and none is chosen at first,
    // so OK must refuse until one is.
    Find<QComboBox>(mslog, "cmbAzioni")->setCurrentIndex(10);
    EXPECT_EQ(Find<QLabel>(mslog, "lblMsLogId")->text(), "102");
    Shot(mslog, "quenda-dialog-action-mslog");
    mslog.cmdOkClick();
    EXPECT_EQ(mslog.result(), QDialog::Rejected) << "an entry type must be chosen";
    Find<QComboBox>(mslog, "cmbMsLogType")->setCurrentIndex(1);
    mslog.cmdOkClick();
    EXPECT_EQ(mslog.ActionText(), "$MSLOG,1");

    TFrmActions shell(*texts_, "", 0);
    shell.show();
    Find<QComboBox>(shell, "cmbAzioni")->setCurrentIndex(8);
    EXPECT_TRUE(Find<QPushButton>(shell, "cmdBrowse")->isVisible());
    // Back from the script to the popup: the browse button has to go again, since it makes sense
    // only for a file name.
    Find<QComboBox>(shell, "cmbAzioni")->setCurrentIndex(0);
    EXPECT_FALSE(Find<QPushButton>(shell, "cmdBrowse")->isVisible());
    EXPECT_NE(Find<QLabel>(shell, "lblNote")->text().indexOf('*'), -1);
    // A comma separates the parameters in the stored text, so this name would be read back as two.
    Find<QTableWidget>(shell, "grdParametri")->item(0, 1)->setText("PC1,PC2");
    shell.cmdOkClick();
    EXPECT_EQ(shell.result(), QDialog::Rejected) << "a separator inside a parameter is refused";
}

TEST_F(QuendaDialogsTest, ThePasswordIsComparedTrimmedAndWithCase) {
    TfrmPassword dialog(*texts_, "Secret");
    dialog.show();
    auto* edit = Find<QLineEdit>(dialog, "edtPassword");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    Shot(dialog, "quenda-dialog-password");
    // The wrong case comes first, because an accepted dialog would leave nothing to tell apart.
    edit->setText("secret");
    dialog.cmdOkClick();
    EXPECT_EQ(ui_->boxes.back().text, texts_->Text("WrongPasswordMessage").toStdString());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    edit->setText("  Secret ");
    dialog.cmdOkClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(QuendaDialogsTest, APasswordSavedWithBlanksAroundItStillOpensTheProgram) {
    WriteRegString(kUpsServerKey, "UpsNetCardAddress", "10.0.0.9", tree_.Registry());
    auto w = Open("Brisa 1000", "DIGI");
    Find<QLineEdit>(*w, "edtMainPassword")->setText("Secret ");
    ui_->answers = {kIdNo};
    w->cmdOkClick();
    ASSERT_EQ(w->result(), QDialog::Accepted);

    // The next start asks for the password just saved.
    auto next = Open("Brisa 1000", "DIGI");
    // Taken from the core that the second Open started, so the password has made the whole way
    // through the registry.
    TfrmPassword dialog(*texts_, core_->Loaded().ServerSetup.SrvMainPassword);
    dialog.show();
    Find<QLineEdit>(dialog, "edtPassword")->setText("Secret ");
    dialog.cmdOkClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "the program could never be opened again";
}

TEST_F(QuendaDialogsTest, DataItemsTheModelCannotLogStayOffAndGrey) {
    std::array<bool, kLoggableItemCount> items{};
    items.fill(true);
    std::array<bool, kLoggableItemCount> loggable{};
    loggable.fill(true);
    // These two items are asked for above but cannot be logged. The dialog has to drop the ticks
    // and not just grey them.
    loggable[1] = loggable[2] = false;
    TfrmDataSelect dialog(*texts_, items, loggable, ";");
    dialog.show();
    auto* list = Find<QListWidget>(dialog, "lstDataItem");
    EXPECT_EQ(list->count(), 12);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(list->item(1)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(Find<QLineEdit>(dialog, "edtSeparatorChar")->maxLength(), 1);
    Shot(dialog, "quenda-dialog-data");
    // With every tick gone OK must refuse, as a data file needs at least one item.
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
    dialog.cmdOkClick();
    EXPECT_EQ(ui_->boxes.back().text, texts_->Text("DataErrorMessage").toStdString());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    list->item(11)->setCheckState(Qt::Checked);
    // An empty separator is allowed, unlike an empty choice of items.
    Find<QLineEdit>(dialog, "edtSeparatorChar")->clear();
    dialog.cmdOkClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Separator(), "");
    EXPECT_TRUE(dialog.Items()[11]);
}

TEST_F(QuendaDialogsTest, TheSeparatorIsOneWholeByteForTheDataFile) {
    std::array<bool, kLoggableItemCount> items{};
    items.fill(true);
    TfrmDataSelect dialog(*texts_, items, items, ";");
    dialog.show();
    auto* edit = Find<QLineEdit>(dialog, "edtSeparatorChar");
    // Characters typed as the keyboard sends them, one key at a time.
    for (const char* typed : {"\xE2\x82\xAC", "\xC3\xA9", "|"}) {
        edit->clear();
        // One key event carries the whole character, as a keyboard layout sends it. sendEvent
        // returns after the field has handled it, so the separator can be read right away.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(typed));
        QApplication::sendEvent(edit, &press);
        const std::string separator = dialog.Separator();
        EXPECT_LE(separator.size(), 1u) << typed << ": the data file's separator is one byte";
        // In UTF-8 every byte of a character outside ASCII is 0x80 or above, so a character cut
        // down to one byte would be caught here.
        EXPECT_TRUE(separator.empty() || static_cast<unsigned char>(separator[0]) < 0x80)
            << typed << ": part of a character would be stored";
    }
    // The last key was "|", so the field does take a character of one byte and does not simply
    // refuse everything.
    EXPECT_EQ(dialog.Separator(), "|");
}

TEST_F(QuendaDialogsTest, TheModelListNeedsASelection) {
    TFrmUpsList empty(*texts_, {});
    EXPECT_FALSE(Find<QPushButton>(empty, "cmdOk")->isEnabled());
    TFrmUpsList dialog(*texts_, {"Brisa 1000", "Vela 650"});
    dialog.show();
    Shot(dialog, "quenda-dialog-models");
    // No row is selected when the list opens, so OK has nothing to return and must not close the
    // dialog.
    dialog.cmdOkClick();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    auto* list = Find<QListWidget>(dialog, "lstModelli");
    list->setCurrentRow(1);
    dialog.cmdOkClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Selected(), "Vela 650");
}

}  // namespace
}  // namespace ondalink::config

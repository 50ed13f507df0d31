/*
 * Shows a UPS's settings on five tabbed pages and writes one page back at a time. Reply lines pass
 * through LineReceived to the model, and ShowSlot and ClearSlot then fill or blank the controls of
 * one slot from the model's records. Saving runs the other way: the controls become a record of
 * field texts, which is checked against the values last read, compared for changes, confirmed by
 * the user and written by the model. The tab index doubles as the slot number throughout, and a
 * slot's cleared_ flag keeps Save away from a page that holds no values.
 */
#include "diag/plugin/setup/FrmSetupDialog.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "common/protocol/DiagReplyFields.h"
#include "diag/plugin/setup/FamilySetup.h"
#include "diag/plugin/setup/ProgrGrid.h"
#include "gui/Widgets.h"

namespace ondalink::plugin {

namespace {

using gui::Q;

// ---- One field into one control and back ----------------------------------

bool SetCheckFromField(QCheckBox* box, std::string_view text) {
    // The field's text decides both the tick and whether the box can be used, so a value that
    // cannot be shown ends in a disabled box.
    const CheckView v = CheckFromField(text);
    box->setChecked(v.Checked);
    box->setEnabled(v.Enabled);
    return v.Ok;
}

// The enabled state goes along with the tick, so that a box that is off can be told from one that
// has no value. A null box counts as unknown.
std::string CheckBoxToField(const QCheckBox* box) {
    return box == nullptr ? std::string(kUnknownField) : CheckToField(box->isEnabled(), box->isChecked());
}

// The texts are taken in item order, so a position found in this list is also the combo's index.
StringList ItemTexts(const QComboBox* combo) {
    StringList items;
    for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
    return items;
}

// A text outside the list gives a negative index, which leaves the combo empty and disabled.
// ComboToField then gives kUnknownField for it, so no item is made up for a value that was not
// recognised.
bool SetComboFromField(QComboBox* combo, std::string_view text) {
    const int index = ComboIndexFromField(ItemTexts(combo), text);
    combo->setCurrentIndex(index);
    combo->setEnabled(index >= 0);
    return true;
}

std::string ComboToField(const QComboBox* combo) {
    return combo == nullptr || combo->currentIndex() < 0 ? std::string(kUnknownField)
                                                         : combo->currentText().toStdString();
}

// Without a usable text the edit keeps what it held, and only its enabled state changes.
bool SetEditFromField(QLineEdit* edit, std::string_view text) {
    const EditView v = EditFromField(text);
    if (v.HasText) edit->setText(Q(v.Text));
    edit->setEnabled(v.Enabled);
    return v.Ok;
}

// An empty edit gives an empty text here, not kUnknownField; SaveOutput relies on this when it
// leaves an empty threshold out of the range test.
std::string SpinToField(const QLineEdit* edit) {
    return edit == nullptr ? std::string(kUnknownField) : Trim(edit->text().toStdString());
}

// When the view reports no change, the buttons and the picker stay as they are and only the Ok
// result goes back, which the battery page uses to enable the row's label.
bool SetDurationFromField(QRadioButton* unlimited, QRadioButton* limited, std::string_view text, QTimeEdit* picker) {
    const DurationView v = DurationFromField(text);
    if (!v.Changes) return v.Ok;
    (v.Unlimited ? unlimited : limited)->setChecked(true);
    // The length is kept as a time of day counted from midnight: 90 seconds become 00:01:30. QTime
    // wraps after 24 hours, so this holds for lengths below one day.
    picker->setTime(QTime(0, 0).addSecs(v.Seconds));
    unlimited->setEnabled(true);
    limited->setEnabled(true);
    picker->setEnabled(true);
    return true;
}

std::string DurationControlsToField(const QRadioButton* unlimited, const QRadioButton* limited,
                                    const QTimeEdit* picker) {
    // The inverse of the picker's filling: 00:01:30 is 90000 ms, which gives 90 seconds. With
    // neither button checked, as after UncheckGroup, both flags are false.
    return DurationToField(unlimited->isChecked(), limited->isChecked(), picker->time().msecsSinceStartOfDay() / 1000);
}

// Shows that no choice is known. The save methods see it as neither button checked; SaveOutput,
// for one, then writes the frequency as kUnknownField.
void UncheckGroup(QButtonGroup* group) {
    // An exclusive group keeps one button checked; it lets go only while
    // it is not exclusive.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons()) button->setChecked(false);
    group->setExclusive(true);
}

// The caller must add the returned row to a layout of a page, which then owns it. The stretch at
// the end keeps the widgets together on the left.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    for (QWidget* w : widgets) row->addWidget(w);
    row->addStretch();
    return row;
}

}  // namespace

// Builds every control before it asks for data, because a reply is written straight into the
// controls through c_. The pages come first, then the buttons, and the requests go out at the very
// end.
TVoSetupDialog::TVoSetupDialog(ToolHost& host, LangTexts texts, int tcpTimeoutMs, QWidget* parent)
    : QDialog(parent), host_(host), texts_(std::move(texts)) {
    host_.SetBusyCursor(true);
    SetupPages& pages = *this;
    // The model is given the dialog as its SetupPages while no control exists yet, so no read may
    // be started before the builders have run.
    model_ = std::make_unique<SetupModel>(
        host_, pages,
        SetupTexts{Custom("SetupChangedMsg"), Custom("SetupSaveImpossibleMsg") + "\r" + Teskal("TcpTimeoutMsg")},
        tcpTimeoutMs);
    const QString separator = QLocale().decimalPoint();
    // Must be set before the pages are built, since BuildBatteryPage puts it into the range
    // captions. The same character later formats the thresholds and is used to read them back, so
    // both directions agree.
    decimalSeparator_ = separator.isEmpty() ? '.' : separator.at(0).toLatin1();

    setWindowTitle(Q(Custom("Setup")));
    pageControl_ = new QTabWidget(this);
    pageControl_->setObjectName("PageControl");
    using Builder = void (TVoSetupDialog::*)(QWidget*);
    // The order must be that of the slot numbers: RefreshPage, Save and the help lookup all use
    // the current tab index as a slot. SlotFrequencyAutoselect has no builder, because its box
    // sits on the output page.
    const Builder builders[] = {&TVoSetupDialog::BuildInputPage, &TVoSetupDialog::BuildOutputPage,
                                &TVoSetupDialog::BuildBatteryPage, &TVoSetupDialog::BuildClockPage,
                                &TVoSetupDialog::BuildProgrammingPage};
    for (int tag = 0; tag < 5; ++tag) {
        auto* page = new QWidget;
        page->setProperty("Tag", tag);
        (this->*builders[tag])(page);
        // The captions come from the keys SetupTab0 to SetupTab4, so they follow the same order.
        pageControl_->addTab(page, Q(Custom("SetupTab" + std::to_string(tag))));
    }
    c_.cmdOk = new QPushButton(Q(Teskal("Save")), this);
    c_.cmdCancel = new QPushButton(Q(Teskal("Close")), this);
    c_.cmdHelp = new QPushButton(Q(Teskal("Guide")), this);
    c_.cmdOk->setDefault(true);
    // Named so that tests driving the host's window find them.
    c_.cmdOk->setObjectName("cmdOk");
    c_.cmdCancel->setObjectName("cmdCancel");
    // This combo and the box below are made by BuildOutputPage, so they can be named only after
    // the builder loop.
    c_.cboDip->setObjectName("cboDip");
    c_.chkFreqAutoselelct->setObjectName("chkFreqAutoselelct");
    connect(c_.cmdOk, &QPushButton::clicked, this, &TVoSetupDialog::Save);
    connect(c_.cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(c_.cmdHelp, &QPushButton::clicked, this,
            [this] { host_.ShowHelp(kSlotInfo[pageControl_->currentIndex()].HelpContext); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(c_.cmdOk);
    buttons->addWidget(c_.cmdCancel);
    buttons->addWidget(c_.cmdHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pageControl_);
    layout->addLayout(buttons);
    resize(560, 460);

    // Connected only after the tabs are in, because adding the first tab already changes the
    // current index. The first page is then handled by the direct call below.
    connect(pageControl_, &QTabWidget::currentChanged, this, [this] { SyncPageItems(); });
    SyncPageItems();
    // Comes last, when every control that a reply may fill exists.
    RequestData();
}

TVoSetupDialog::~TVoSetupDialog() = default;

// ---- Pages -------------------------------------------------------------------

void TVoSetupDialog::BuildInputPage(QWidget* page) {
    c_.chkNeutral = new QCheckBox(Q(Custom("SetupINeutral")), page);
    c_.chkInhibit = new QCheckBox(Q(Custom("SetupIIgnoreNeutral")), page);
    c_.chkPll = new QCheckBox(Q(Custom("SetupIPll")), page);
    c_.chkPllLockRange = new QCheckBox(Q(Custom("SetupIPllLockRange")), page);
    auto* layout = new QVBoxLayout(page);
    for (QWidget* w : {c_.chkNeutral, c_.chkInhibit, c_.chkPll, c_.chkPllLockRange}) layout->addWidget(w);
    layout->addStretch();
    // The clicked signal comes from the user's action and not from setChecked, so filling a page
    // does not run the rules. That is why the Show methods call them themselves.
    connect(c_.chkNeutral, &QCheckBox::clicked, this, [this] { NeutralRule(); });
    connect(c_.chkPll, &QCheckBox::clicked, this, [this] { PllRule(); });
}

void TVoSetupDialog::BuildOutputPage(QWidget* page) {
    c_.lblOutputV = new QLabel(Q(Custom("SetupOVoltage")), page);
    c_.cboOutputV = new QComboBox(page);
    for (const std::string& item : OutputVoltageItems()) c_.cboOutputV->addItem(Q(item));
    c_.lblRangeV = new QLabel("V", page);
    c_.lblOutputFreq = new QLabel(Q(Custom("SetupOFrequency")), page);
    c_.opt50 = new QRadioButton("50 Hz", page);
    c_.opt60 = new QRadioButton("60 Hz", page);
    // The group makes the two frequencies exclude each other and lets ShowOutputPage uncheck both
    // through UncheckGroup.
    grpFreq_ = new QButtonGroup(this);
    grpFreq_->addButton(c_.opt50);
    grpFreq_->addButton(c_.opt60);
    c_.chkFreqAutoselelct = new QCheckBox(Q(Custom("SetupOAutoselect")), page);
    c_.chkBypass = new QCheckBox(Q(Custom("SetupOBypass")), page);
    c_.chkForced = new QCheckBox(Q(Custom("SetupOForcedBypass")), page);
    c_.lblDip = new QLabel(Q(Custom("SetupODip")), page);
    c_.cboDip = new QComboBox(page);
    // The items stand for the field values 1 to 3 in order, so the index is one less than the
    // value. ShowOutputPage and SaveOutput convert by that offset.
    for (int i = 1; i <= 3; ++i) c_.cboDip->addItem(Q(Custom("IODip" + std::to_string(i))));
    c_.chkOffline = new QCheckBox(Q(Custom("SetupOOffLine")), page);
    c_.chkWaitingMode = new QCheckBox(Q(Custom("SetupOLoadWaitingMode")), page);
    c_.lblNoLoad = new QLabel(Q(Custom("SetupONoLoadThresold")), page);
    c_.edtNoLoad = new QLineEdit(page);
    c_.edtNoLoad->setAlignment(Qt::AlignRight);
    // A provisional upper limit: IdentificationReceived replaces it with the UPS's nominal power
    // once that is known.
    c_.edtNoLoad->setValidator(new QIntValidator(0, 999999, c_.edtNoLoad));
    c_.edtNoLoad->setMaximumWidth(80);
    c_.lblRangeW = new QLabel("W", page);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(Row({c_.lblOutputV, c_.cboOutputV, c_.lblRangeV}));
    layout->addLayout(Row({c_.lblOutputFreq, c_.opt50, c_.opt60}));
    layout->addWidget(c_.chkFreqAutoselelct);
    layout->addWidget(c_.chkBypass);
    auto* bypassGroup = new QVBoxLayout;
    // The indent marks the controls that depend on the bypass box; BypassRule and WaitingModeRule
    // enable and disable them.
    bypassGroup->setContentsMargins(20, 0, 0, 0);
    bypassGroup->addWidget(c_.chkForced);
    bypassGroup->addLayout(Row({c_.lblDip, c_.cboDip}));
    bypassGroup->addWidget(c_.chkOffline);
    bypassGroup->addWidget(c_.chkWaitingMode);
    bypassGroup->addLayout(Row({c_.lblNoLoad, c_.edtNoLoad, c_.lblRangeW}));
    layout->addLayout(bypassGroup);
    layout->addStretch();
    connect(c_.chkBypass, &QCheckBox::clicked, this, [this] { BypassRule(); });
    connect(c_.chkWaitingMode, &QCheckBox::clicked, this, [this] { WaitingModeRule(); });
}

void TVoSetupDialog::BuildBatteryPage(QWidget* page) {
    // The parameters are references to the pointers in c_ and to the group members, so each call
    // fills the dialog's own members. The connected lambda captures only this, because it outlives
    // the helper.
    auto durationRow = [&](QLabel*& label, const char* key, QRadioButton*& unlimited, QRadioButton*& limited,
                           QTimeEdit*& picker, QButtonGroup*& group) {
        label = new QLabel(Q(Custom(key)), page);
        unlimited = new QRadioButton(Q(Teskal("Unlimited")), page);
        limited = new QRadioButton(page);
        picker = new QTimeEdit(page);
        picker->setDisplayFormat("m 'm'  ss 's'");
        // Radio buttons with the same parent exclude each other by default. A group for each pair
        // keeps the battery time, the reserve time and the threshold mode independent of one
        // another on this one page.
        group = new QButtonGroup(this);
        group->addButton(unlimited);
        group->addButton(limited);
        connect(group, &QButtonGroup::buttonClicked, this, [this] { DurationRules(); });
    };
    durationRow(c_.lblTimeOnB, "BattMaxBatteryTime", c_.optBattery0, c_.optBatteryM, c_.TimeBattery, grpBattery_);
    durationRow(c_.lblTimeAfterR, "BattMaxReserveTime", c_.optReserve0, c_.optReserveM, c_.TimeReserve, grpReserve_);
    c_.chkAutorestart = new QCheckBox(Q(Custom("SetupBAutorestart")), page);
    c_.lblThresholds = new QLabel(Q(Custom("SetupBThresholds")), page);
    c_.optAutomatic = new QRadioButton(Q(Custom("SetupBAutomatic")), page);
    c_.optFixed = new QRadioButton(Q(Custom("SetupBFixed")), page);
    grpThresholds_ = new QButtonGroup(this);
    grpThresholds_->addButton(c_.optAutomatic);
    grpThresholds_->addButton(c_.optFixed);
    connect(grpThresholds_, &QButtonGroup::buttonClicked, this, [this] { ThresholdsRule(); });
    auto thresholdRow = [&](QLabel*& label, const char* key, QLineEdit*& edit, QLabel*& range, ThresholdLimits limits) {
        label = new QLabel(Q(Custom(key)), page);
        edit = new QLineEdit(page);
        // This also cuts texts set by the program: "100.5" would be kept as "100.".
        // ShowBatteryPage therefore reads the edits back when it remembers what they show.
        edit->setMaxLength(4);
        edit->setMaximumWidth(60);
        // The limits are whole tenths, so a limit of 105 lets the user type up to 10.5, with one
        // decimal.
        auto* validator = new QDoubleValidator(limits.Min / 10.0, limits.Max / 10.0, 1, edit);
        // The validator's default notation would also accept exponent forms such as 1e1.
        validator->setNotation(QDoubleValidator::StandardNotation);
        edit->setValidator(validator);
        range = new QLabel(Q(ThresholdRangeCaption(limits, decimalSeparator_)), page);
    };
    thresholdRow(c_.lblReserve, "SetupBReserve", c_.edtReserve, c_.lblReserveV, kReserveLimits);
    thresholdRow(c_.lblExhaust, "SetupBExhaust", c_.edtExhaust, c_.lblExhaustV, kExhaustLimits);
    c_.chkAutoTest = new QCheckBox(Q(Custom("SetupBAutoTest")), page);

    auto* grid = new QGridLayout(page);
    grid->addWidget(c_.lblTimeOnB, 0, 0, 1, 3);
    grid->addWidget(c_.optBattery0, 1, 0);
    grid->addLayout(Row({c_.optBatteryM, c_.TimeBattery}), 1, 1, 1, 2);
    grid->addWidget(c_.lblTimeAfterR, 2, 0, 1, 3);
    grid->addWidget(c_.optReserve0, 3, 0);
    grid->addLayout(Row({c_.optReserveM, c_.TimeReserve}), 3, 1, 1, 2);
    grid->addWidget(c_.chkAutorestart, 4, 0, 1, 3);
    grid->addWidget(c_.lblThresholds, 5, 0);
    grid->addWidget(c_.optAutomatic, 5, 1);
    grid->addWidget(c_.optFixed, 5, 2);
    grid->addWidget(c_.lblReserve, 6, 0);
    grid->addLayout(Row({c_.edtReserve, c_.lblReserveV}), 6, 1, 1, 2);
    grid->addWidget(c_.lblExhaust, 7, 0);
    grid->addLayout(Row({c_.edtExhaust, c_.lblExhaustV}), 7, 1, 1, 2);
    grid->addWidget(c_.chkAutoTest, 8, 0, 1, 3);
    // The empty row below the last control takes the spare height, so the rows above stay together
    // at the top.
    grid->setRowStretch(9, 1);
}

void TVoSetupDialog::BuildClockPage(QWidget* page) {
    c_.JvlblClockDate = new QLabel(Q(Custom("SetupCDate")), page);
    c_.ClockCalendar = new QCalendarWidget(page);
    // Today's date stands in until the clock is read; ShowClockPage and ClearClockPage fall back
    // to it too.
    c_.ClockCalendar->setSelectedDate(QDate::currentDate());
    c_.lblClockTime = new QLabel(Q(Custom("SetupCTime")), page);
    c_.TimeClock = new QTimeEdit(page);
    c_.TimeClock->setDisplayFormat("H 'h'  mm 'm'  ss 's'");
    auto* grid = new QGridLayout(page);
    grid->addWidget(c_.JvlblClockDate, 0, 0, Qt::AlignTop);
    grid->addWidget(c_.ClockCalendar, 0, 1);
    grid->addWidget(c_.lblClockTime, 1, 0);
    grid->addWidget(c_.TimeClock, 1, 1, Qt::AlignLeft);
    grid->setRowStretch(2, 1);
}

void TVoSetupDialog::BuildProgrammingPage(QWidget* page) {
    c_.chkProgr = new QCheckBox(Q(Custom("SetupPProgrEnabled")), page);
    c_.lblProgrTotal = new QLabel(page);
    c_.lblLoading = new QLabel(Q(Custom("SetupPLoading")), page);
    c_.XGrdProgr = new TProgrGrid(texts_, page);
    // The timer is only prepared here. ClearProgrammingPage starts it and ShowProgrammingPage
    // stops it, so it runs while the steps are awaited.
    loadingTimer_ = new QTimer(this);
    loadingTimer_->setInterval(30);
    // The loading text scrolls from right to left, one character a step.
    connect(loadingTimer_, &QTimer::timeout, this, [this] {
        // The first character moves to the end, so "abc" becomes "bca" and then "cab". A text of
        // one character or none has nothing to turn and is left alone.
        QString text = c_.lblLoading->text();
        if (text.size() > 1) c_.lblLoading->setText(text.mid(1) + text.at(0));
    });
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(Row({c_.chkProgr, c_.lblProgrTotal}));
    layout->addWidget(c_.lblLoading);
    layout->addWidget(c_.XGrdProgr, 1);
    // Takes the page's height while the grid is hidden (programming off), so
    // the box stays at the top where the other pages' boxes are.
    layout->addStretch();
    connect(c_.chkProgr, &QCheckBox::clicked, this, [this] { ProgrammingRule(); });
    // Keeps the programmed count in step with the user's edits in the grid.
    connect(c_.XGrdProgr, &TProgrGrid::StepsChanged, this, [this] { UpdateProgrammedCount(); });
    // Escape belongs to the step editor while it is open.
    connect(c_.XGrdProgr, &TProgrGrid::ValueEditorOpen, this, [this](bool open) { c_.cmdCancel->setEnabled(!open); });
}

// ---- Enabling rules ------------------------------------------------------------

void TVoSetupDialog::NeutralRule() {
    // The tick alone is not enough: a box can be ticked and yet disabled when its field had no
    // usable value, and then the dependent box must stay off as well.
    c_.chkInhibit->setEnabled(c_.chkNeutral->isChecked() && c_.chkNeutral->isEnabled());
}

void TVoSetupDialog::PllRule() {
    // The same rule as in NeutralRule: the lock range can be used only while the PLL box is both
    // ticked and enabled.
    c_.chkPllLockRange->setEnabled(c_.chkPll->isChecked() && c_.chkPll->isEnabled());
}

void TVoSetupDialog::BypassRule() {
    const bool on = c_.chkBypass->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{c_.chkForced, c_.chkOffline, c_.chkWaitingMode})
        w->setEnabled(on);
    // A dip speed the UPS gave outside the list stays empty and disabled.
    const bool dipKnown = c_.cboDip->currentIndex() >= 0;
    c_.lblDip->setEnabled(on && dipKnown);
    c_.cboDip->setEnabled(on && dipKnown);
    // The threshold controls depend on the bypass box as well, so a click on it must bring them up
    // to date too.
    WaitingModeRule();
}

void TVoSetupDialog::WaitingModeRule() {
    // Disabling the waiting mode box does not remove its tick. Without the test of the bypass box,
    // the threshold would stay editable after bypass is switched off.
    const bool on = c_.chkWaitingMode->isChecked() && c_.chkBypass->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{c_.lblNoLoad, c_.edtNoLoad, c_.lblRangeW}) w->setEnabled(on);
}

void TVoSetupDialog::DurationRules() {
    // A picker is usable only with the limited choice. With neither button of a pair checked, as
    // on a cleared page, its picker is disabled too.
    c_.TimeBattery->setEnabled(c_.optBatteryM->isChecked());
    c_.TimeReserve->setEnabled(c_.optReserveM->isChecked());
}

void TVoSetupDialog::ThresholdsRule() {
    // The fixed thresholds are hidden, not just disabled, whenever the fixed choice is not
    // checked, which includes the state with neither button checked. The edits keep their texts
    // while hidden.
    const bool fixed = c_.optFixed->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{c_.lblReserve, c_.lblExhaust, c_.edtReserve, c_.edtExhaust,
                                                      c_.lblReserveV, c_.lblExhaustV})
        w->setVisible(fixed);
}

void TVoSetupDialog::ProgrammingRule() {
    const bool on = c_.chkProgr->isChecked();
    c_.lblProgrTotal->setVisible(on);
    c_.XGrdProgr->setVisible(on);
}

void TVoSetupDialog::UpdateProgrammedCount() {
    // The text reads like "3 / 12": the programmed steps of the grid as it stands now, then the
    // number of steps in the record last read.
    const ProgrammingGrid& steps = c_.XGrdProgr->Steps();
    c_.lblProgrTotal->setText(Q(ExpandTextArgs(
        Custom("SetupPTotal"),
        {std::to_string(steps.ProgrammedCount()) + " / " + std::to_string(model_->ProgrData.Steps.size())})));
}

// ---- Show and clear ----------------------------------------------------------------

void TVoSetupDialog::ShowSlot(int slot) {
    // From here on Save may use the slot again. The range test keeps an unexpected slot number
    // from reaching outside the array.
    if (slot >= 0 && slot < kSetupSlotCount) cleared_[slot] = false;
    switch (slot) {
        case SlotInput:
            return ShowInputPage();
        case SlotOutput:
            return ShowOutputPage();
        case SlotBattery:
            return ShowBatteryPage();
        case SlotClock:
            return ShowClockPage();
        case SlotProgramming:
            return ShowProgrammingPage();
        case SlotFrequencyAutoselect:
            return ShowFrequencyAutoselect();
        default:
            return;  // this family has no hardware page
    }
}

void TVoSetupDialog::ClearSlot(int slot) {
    // Marks the slot as holding no values, which Save checks before it builds a record from the
    // controls.
    if (slot >= 0 && slot < kSetupSlotCount) cleared_[slot] = true;
    switch (slot) {
        case SlotInput:
            return ClearInputPage();
        case SlotOutput:
            return ClearOutputPage();
        case SlotBattery:
            return ClearBatteryPage();
        case SlotClock:
            return ClearClockPage();
        case SlotProgramming:
            return ClearProgrammingPage();
        case SlotFrequencyAutoselect:
            return ClearFrequencyAutoselect();
        default:
            return;
    }
}

void TVoSetupDialog::ShowInputPage() {
    const TInputData& d = model_->InputData;
    SetCheckFromField(c_.chkNeutral, d.NeutralSense);
    SetCheckFromField(c_.chkInhibit, d.NeutralSenseRunning);
    SetCheckFromField(c_.chkPll, d.Pll);
    SetCheckFromField(c_.chkPllLockRange, d.PllExtendedLockRange);
    // The rules must follow the fills, because SetCheckFromField enables each box by its own field
    // alone and knows nothing of the box it depends on.
    NeutralRule();
    PllRule();
}

void TVoSetupDialog::ShowOutputPage() {
    const TOutputData& d = model_->OutputData;
    c_.lblOutputV->setEnabled(SetComboFromField(c_.cboOutputV, d.NominalVoltage));
    c_.lblRangeV->setEnabled(c_.lblOutputV->isEnabled());
    bool frequency = false;
    // An unknown frequency leaves neither button checked and both disabled, so a save gives the
    // field back as unknown.
    if (d.Frequency == kUnknownField) {
        UncheckGroup(grpFreq_);
        c_.opt50->setEnabled(false);
        c_.opt60->setEnabled(false);
    } else {
        const std::string f = Trim(d.Frequency);
        // The field holds "0" for 50 Hz and "1" for 60 Hz; SaveOutput uses the same codes.
        if (f == "0") c_.opt50->setChecked(true);
        if (f == "1") c_.opt60->setChecked(true);
        c_.opt50->setEnabled(true);
        c_.opt60->setEnabled(true);
        frequency = true;
    }
    c_.lblOutputFreq->setEnabled(frequency);
    SetCheckFromField(c_.chkBypass, d.Bypass);
    SetCheckFromField(c_.chkForced, d.ForcedBypass);
    // A dip speed of "2" selects index 1. A text that is no number, or a value such as 0 or 4,
    // gives index -1, which leaves the combo empty and disabled.
    std::optional<int64_t> dip = TryParseInt64(d.DipSpeed);
    const bool dipOk = dip && *dip >= 1 && *dip <= 3;
    c_.cboDip->setCurrentIndex(dipOk ? static_cast<int>(*dip) - 1 : -1);
    c_.cboDip->setEnabled(dipOk);
    c_.lblDip->setEnabled(dipOk);
    SetCheckFromField(c_.chkOffline, d.OffLine);
    SetCheckFromField(c_.chkWaitingMode, d.LoadWaiting);
    c_.lblNoLoad->setEnabled(SetEditFromField(c_.edtNoLoad, d.LoadWaitingThreshold));
    c_.lblRangeW->setEnabled(c_.lblNoLoad->isEnabled());
    // Runs after the fills, which enable controls by their own fields only. It also reads the dip
    // index set above, so the combo has to be filled first.
    BypassRule();
    WaitingModeRule();
}

void TVoSetupDialog::ShowFrequencyAutoselect() {
    // This flag has a slot and a record of its own, so it can be shown or cleared without touching
    // the rest of the output page.
    SetCheckFromField(c_.chkFreqAutoselelct, model_->FrequencyAutoselect);
}

void TVoSetupDialog::ShowBatteryPage() {
    const TBatteryData& d = model_->BatteryData;
    c_.lblTimeOnB->setEnabled(SetDurationFromField(c_.optBattery0, c_.optBatteryM, d.MaxTimeOnBattery, c_.TimeBattery));
    c_.lblTimeAfterR->setEnabled(
        SetDurationFromField(c_.optReserve0, c_.optReserveM, d.MaxTimeAfterReserve, c_.TimeReserve));
    SetCheckFromField(c_.chkAutorestart, d.Autorestart);
    const ThresholdsView t = ThresholdsFromFields(d.ThresholdsMode, d.ReserveThreshold, d.ExhaustThreshold);
    // If the fields give nothing to show, the mode, the edits and the remembered texts all stay as
    // they were.
    if (t.Changes) {
        (t.Automatic ? c_.optAutomatic : c_.optFixed)->setChecked(true);
        for (QWidget* w : std::initializer_list<QWidget*>{c_.optAutomatic, c_.optFixed, c_.edtReserve, c_.edtExhaust})
            w->setEnabled(true);
        // Adding 0.5 before the cast rounds to the nearest tenth: 10.46 becomes 105.1 and is cut
        // to 105 tenths. A plain cast would give 104.
        c_.edtReserve->setText(Q(FormatTenths(static_cast<int>(t.Reserve * 10 + 0.5), decimalSeparator_)));
        c_.edtExhaust->setText(Q(FormatTenths(static_cast<int>(t.Exhaust * 10 + 0.5), decimalSeparator_)));
        // What the edits show of fixed thresholds (cut to their length), so
        // that Save knows a threshold the user left alone.
        shownReserve_.reset();
        shownExhaust_.reset();
        // In automatic mode nothing is remembered, so ThresholdField gets no shown text if the
        // user then switches to fixed.
        if (!t.Automatic) {
            shownReserve_ = c_.edtReserve->text().toStdString();
            shownExhaust_ = c_.edtExhaust->text().toStdString();
        }
    }
    if (t.Ok) {
        for (QWidget* w : std::initializer_list<QWidget*>{c_.lblThresholds, c_.lblReserve, c_.lblReserveV,
                                                          c_.lblExhaust, c_.lblExhaustV})
            w->setEnabled(true);
    }
    SetCheckFromField(c_.chkAutoTest, d.AutoBatteryTest);
    // SetDurationFromField enables the picker for an unlimited time as well; this call turns it
    // off again. It has to come after both durations are filled.
    DurationRules();
    ThresholdsRule();
}

void TVoSetupDialog::ShowClockPage() {
    const TClockData& d = model_->ClockData;
    // The date and the time are judged separately, so one can be shown and edited while the other
    // is unusable. SaveClock keeps the same split.
    const DateView date = DateFromFields(d.Year, d.Month, d.Day);
    c_.ClockCalendar->setSelectedDate(date.Valid ? QDate(date.Year, date.Month, date.Day) : QDate::currentDate());
    c_.ClockCalendar->setEnabled(date.Enabled);
    c_.JvlblClockDate->setEnabled(date.Ok);
    const TimeView time = TimeFromFields(d.Hour, d.Minute, d.Second);
    // With an invalid time the picker keeps the time it had, unlike the calendar, which falls back
    // to today.
    if (time.Valid) c_.TimeClock->setTime(QTime(time.Hour, time.Minute, time.Second));
    c_.TimeClock->setEnabled(time.Enabled);
    c_.lblClockTime->setEnabled(time.Ok);
}

void TVoSetupDialog::ShowProgrammingPage() {
    const TProgrData& d = model_->ProgrData;
    SetCheckFromField(c_.chkProgr, d.Enabled);
    const std::optional<int> count = ProgrammingCount(d.Count);
    // Reads the enabled state that SetCheckFromField has just set, before it is overwritten
    // further down. The page is usable only if both the flag and the step count are known.
    const bool known = c_.chkProgr->isEnabled() && count.has_value();
    // A copy, so that the count can be marked unknown for the grid while the model's record keeps
    // what was read.
    TProgrData shown = d;
    if (!known) shown.Count = std::string(kUnknownField);
    c_.XGrdProgr->Load(shown);
    if (known) {
        UpdateProgrammedCount();
        c_.lblProgrTotal->setText(Q(ExpandTextArgs(
            Custom("SetupPTotal"),
            {std::to_string(c_.XGrdProgr->Steps().ProgrammedCount()) + " / " + std::to_string(*count)})));
    } else {
        c_.lblProgrTotal->setText(Q(ExpandTextArgs(Custom("SetupPTotal"), {"???"})));
    }
    c_.lblProgrTotal->setEnabled(known);
    c_.chkProgr->setEnabled(known);
    c_.XGrdProgr->setEnabled(known);
    c_.lblLoading->hide();
    loadingTimer_->stop();
    // The scrolling has rotated the text, so it is put back to its start for the next time it is
    // shown.
    c_.lblLoading->setText(Q(Custom("SetupPLoading")));
    // Shows or hides the grid and the count by the tick, after ClearProgrammingPage had hidden
    // both.
    ProgrammingRule();
}

void TVoSetupDialog::ClearInputPage() {
    // Only the enabled state goes; the ticks stay visible. They cannot be saved meanwhile, because
    // ClearSlot has set the slot's cleared_ flag.
    for (QWidget* w : std::initializer_list<QWidget*>{c_.chkNeutral, c_.chkInhibit, c_.chkPll, c_.chkPllLockRange})
        w->setEnabled(false);
}

void TVoSetupDialog::ClearOutputPage() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{c_.lblOutputV, c_.cboOutputV, c_.lblRangeV, c_.lblOutputFreq, c_.opt50,
                                         c_.opt60, c_.chkBypass, c_.chkForced, c_.lblDip, c_.cboDip, c_.chkOffline,
                                         c_.chkWaitingMode, c_.lblNoLoad, c_.edtNoLoad, c_.lblRangeW})
        w->setEnabled(false);
    // The lists and the edit are emptied as well, so that no old value is seen on the disabled
    // page.
    c_.cboOutputV->setCurrentIndex(-1);
    c_.cboDip->setCurrentIndex(-1);
    c_.edtNoLoad->clear();
}

void TVoSetupDialog::ClearFrequencyAutoselect() {
    c_.chkFreqAutoselelct->setEnabled(false);
}

void TVoSetupDialog::ClearBatteryPage() {
    for (QWidget* w : std::initializer_list<QWidget*>{c_.lblTimeOnB, c_.optBattery0, c_.optBatteryM, c_.TimeBattery,
                                                      c_.lblTimeAfterR, c_.optReserve0, c_.optReserveM, c_.TimeReserve,
                                                      c_.chkAutorestart, c_.lblThresholds, c_.optAutomatic, c_.optFixed,
                                                      c_.lblReserve, c_.edtReserve, c_.lblReserveV, c_.lblExhaust,
                                                      c_.edtExhaust, c_.lblExhaustV, c_.chkAutoTest})
        w->setEnabled(false);
    UncheckGroup(grpBattery_);
    UncheckGroup(grpReserve_);
    UncheckGroup(grpThresholds_);
    c_.edtReserve->clear();
    c_.edtExhaust->clear();
    // The edits are now empty, so there is no shown text left with which a later one could be
    // compared.
    shownReserve_.reset();
    shownExhaust_.reset();
    // No threshold button is checked any more, so this hides the edits and their labels.
    ThresholdsRule();
}

void TVoSetupDialog::ClearClockPage() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{c_.JvlblClockDate, c_.ClockCalendar, c_.lblClockTime, c_.TimeClock})
        w->setEnabled(false);
    c_.ClockCalendar->setSelectedDate(QDate::currentDate());
}

void TVoSetupDialog::ClearProgrammingPage() {
    c_.chkProgr->setEnabled(false);
    c_.lblProgrTotal->setText(Q(ExpandTextArgs(Custom("SetupPTotal"), {"???"})));
    c_.lblProgrTotal->setEnabled(false);
    c_.lblProgrTotal->hide();
    c_.XGrdProgr->setEnabled(false);
    c_.XGrdProgr->hide();
    // The rows are dropped and the scrolling text takes their place until ShowProgrammingPage
    // loads the grid again.
    c_.XGrdProgr->ClearRows();
    c_.lblLoading->show();
    loadingTimer_->start();
}

// ---- Requests and replies ----------------------------------------------------------

void TVoSetupDialog::RequestData() {
    // Asks for the identification, from which LineReceived takes the nominal power; the five pages
    // are then read in tab order.
    host_.PostRequest(FrameNumber(100));
    for (int slot : {SlotInput, SlotOutput, SlotBattery, SlotClock, SlotProgramming}) model_->ReadPage(slot);
}

void TVoSetupDialog::RefreshPage() {
    // Only the page in front is read again; the tab index is its slot.
    model_->ReadPage(pageControl_->currentIndex());
}

void TVoSetupDialog::LineReceived(std::string_view line) {
    StringList items;
    // The identification reply is handled here and never reaches the model, even when it is too
    // short to hold the power. Every other line, including one that cannot be split, is passed on.
    if (SplitMessage(line, items) && !items.empty() && items[0] == "100") {
        constexpr size_t kActivePower = protocol::ReplyItemIndex(protocol::MsgIdentification, "NominalPowerW");
        // The size test comes first, since a shorter reply has no such item.
        if (items.size() > kActivePower) IdentificationReceived(items[kActivePower]);
        return;
    }
    model_->LineReceived(line);
}

void TVoSetupDialog::IdentificationReceived(const std::string& activePower) {
    // The first usable power is kept and later identification replies are ignored.
    if (!waitingForNominalPower_) return;
    const std::optional<int32_t> watts = NominalActivePowerOf(activePower);
    // An unusable value leaves the flag set, so a later reply can still supply the power.
    if (!watts) return;
    nominalActivePower_ = *watts;
    c_.lblRangeW->setText(Q(NoLoadRangeCaption(*watts)));
    // The edit does not delete its former validator, which stays its child until the edit goes. As
    // the flag is cleared below, this replacement is made once.
    c_.edtNoLoad->setValidator(new QIntValidator(0, *watts, c_.edtNoLoad));
    // Allows as many digits as the power itself has: 2400 W gives four characters.
    c_.edtNoLoad->setMaxLength(static_cast<int>(std::to_string(*watts).size()));
    waitingForNominalPower_ = false;
}

void TVoSetupDialog::Tick() {
    model_->Tick();
}

void TVoSetupDialog::CloseOnDisconnect() {
    // Clearing all six slots sets their cleared_ flags, so Save does nothing from here on, even if
    // it is called by some way other than the button.
    for (int slot : {SlotInput, SlotOutput, SlotBattery, SlotClock, SlotProgramming, SlotFrequencyAutoselect})
        ClearSlot(slot);
    c_.cmdOk->setEnabled(false);
    // An open step editor may have disabled this button, and after a lost link the user still
    // needs a way out.
    c_.cmdCancel->setEnabled(true);
    reject();
    host_.SetBusyCursor(false);
}

void TVoSetupDialog::SyncPageItems() {
    if (pageControl_->currentIndex() == SlotProgramming) {
        // The busy cursor is taken off first, so that it does not stay over the message that
        // follows.
        host_.SetBusyCursor(false);
        host_.ShowInfo(ExpandLineBreaks(Custom("SetupPProgrInfoMsg")), true);
    }
}

void TVoSetupDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        host_.SetBusyCursor(true);
        host_.ShowHelp(kSlotInfo[pageControl_->currentIndex()].HelpContext);
        host_.SetBusyCursor(false);
        return;
    }
    if (event->key() == Qt::Key_F5) {
        RefreshPage();
        return;
    }
    // Other keys must go on to QDialog, which closes on Escape and presses the default button on
    // Enter.
    QDialog::keyPressEvent(event);
}

void TVoSetupDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    for (int tag = 0; tag < pageControl_->count(); ++tag) {
        // The tab number is captured by value, so each menu item keeps its own and not the loop's
        // last one.
        QAction* item = menu.addAction(pageControl_->tabText(tag), [this, tag] { pageControl_->setCurrentIndex(tag); });
        item->setCheckable(true);
        item->setChecked(tag == pageControl_->currentIndex());
    }
    menu.addSeparator();
    const std::string close = Teskal("WindowClose");
    // Only the part before the first comma is the caption. Without a comma, find gives npos and
    // substr returns the whole text.
    menu.addAction(Q(close.substr(0, close.find(','))), this, &QDialog::reject);
    // The call returns only when the menu has closed, which is why the menu can live on the stack.
    menu.exec(event->globalPos());
}

// ---- Save ------------------------------------------------------------------------------

void TVoSetupDialog::WarnField(std::string_view nameKey, std::string_view messageKey) {
    // The field is named by its own label text, without the ampersands that mark shortcut keys
    // there.
    host_.ShowWarning(ExpandText(Custom(messageKey), StripAmpersands(Custom(nameKey))), true);
}

std::optional<WriteCheck> TVoSetupDialog::CheckFields(int slot, const StringList& built, const StringList& lastRead) {
    // The fields that come back can differ from those built, so callers go on with check->Fields.
    // An empty result means that the field was refused and the user has already been told which
    // one.
    WriteCheck check = CheckWriteFields(kSlotInfo[slot].WriteCode, built, lastRead);
    if (!check.Ok) {
        WarnField(FieldNameKey(slot, static_cast<size_t>(check.BadField)), RefusedFieldMessageKey(check));
        return std::nullopt;
    }
    return check;
}

bool TVoSetupDialog::Confirm() {
    return host_.AskYesNo(Custom("SetupSaveMsg"));
}

void TVoSetupDialog::Save() {
    // While a page is being read or written, or after the link was lost,
    // its controls are cleared: a Save then would write what the empty
    // controls give (every box "0"), not the UPS's values.
    const int page = pageControl_->currentIndex();
    // The index is -1 when there is no current tab, so the range test must come before the array
    // is read.
    if (page < 0 || page >= kSetupSlotCount || cleared_[page] || model_->ReadOutstanding(page) ||
        model_->WritePending(page))
        return;
    // Saving the output page writes the frequency flag too, so that slot must be just as ready as
    // the page itself.
    if (page == SlotOutput && (cleared_[SlotFrequencyAutoselect] || model_->ReadOutstanding(SlotFrequencyAutoselect) ||
                               model_->WritePending(SlotFrequencyAutoselect)))
        return;
    switch (page) {
        case SlotInput:
            SaveInput();
            break;
        case SlotOutput:
            SaveOutput();
            break;
        case SlotBattery:
            SaveBattery();
            break;
        case SlotClock:
            SaveClock();
            break;
        case SlotProgramming:
            SaveProgramming();
            break;
    }
}

bool TVoSetupDialog::SaveInput() {
    TInputData built;
    built.NeutralSense = CheckBoxToField(c_.chkNeutral);
    built.NeutralSenseRunning = CheckBoxToField(c_.chkInhibit);
    built.Pll = CheckBoxToField(c_.chkPll);
    built.PllExtendedLockRange = CheckBoxToField(c_.chkPllLockRange);
    const std::optional<WriteCheck> check = CheckFields(SlotInput, RecordTexts(built), RecordTexts(model_->InputData));
    if (!check) return false;
    // The checked fields go back into the record before the comparison, so that the change test
    // looks at what would really be sent.
    SetRecordTexts(built, check->Fields);
    // The question is asked only if something changed. An unchanged page and a refusal by the user
    // both count as done and return true; false means that a field was refused or the write
    // failed. The other save methods follow the same order.
    if (!InputChanged(built, model_->InputData) || !Confirm()) return true;
    return model_->Write(*check->Line);
}

bool TVoSetupDialog::SaveOutput() {
    TOutputData built;
    built.NominalVoltage = ComboToField(c_.cboOutputV);
    // With neither button checked the frequency is unknown; otherwise the codes are those
    // ShowOutputPage reads.
    built.Frequency = c_.opt50->isChecked() ? "0" : c_.opt60->isChecked() ? "1" : std::string(kUnknownField);
    built.Bypass = CheckBoxToField(c_.chkBypass);
    built.ForcedBypass = CheckBoxToField(c_.chkForced);
    const int dip = c_.cboDip->currentIndex();
    // The reverse of the shift in ShowOutputPage: index 0 gives "1" and index 2 gives "3". An
    // empty combo gives the unknown text.
    built.DipSpeed = dip >= 0 && dip <= 2 ? std::to_string(dip + 1) : std::string(kUnknownField);
    built.OffLine = CheckBoxToField(c_.chkOffline);
    built.LoadWaiting = CheckBoxToField(c_.chkWaitingMode);
    built.LoadWaitingThreshold = SpinToField(c_.edtNoLoad);
    // A disabled or empty threshold is left to the field check below. Until the nominal power has
    // arrived, no limit is passed, instead of a number that means nothing yet.
    if (c_.edtNoLoad->isEnabled() && !built.LoadWaitingThreshold.empty() &&
        !NoLoadThresholdAllowed(built.LoadWaitingThreshold,
                                waitingForNominalPower_ ? std::nullopt : std::optional<int32_t>(nominalActivePower_))) {
        WarnField("SetupONoLoadThresold");
        return false;
    }
    std::string autoselect = CheckBoxToField(c_.chkFreqAutoselelct);
    const std::optional<WriteCheck> check =
        CheckFields(SlotOutput, RecordTexts(built), RecordTexts(model_->OutputData));
    if (!check) return false;
    // Both records are checked before either is written, so a refused flag also stops the page and
    // no half of the change goes out.
    const std::optional<WriteCheck> checkFlag =
        CheckFields(SlotFrequencyAutoselect, {autoselect}, {model_->FrequencyAutoselect});
    if (!checkFlag) return false;
    SetRecordTexts(built, check->Fields);
    autoselect = checkFlag->Fields.at(0);
    if (!OutputChanged(built, model_->OutputData, autoselect, model_->FrequencyAutoselect) || !Confirm()) return true;
    // The flag is written only if the write of the page returned true.
    return model_->Write(*check->Line) && model_->Write(*checkFlag->Line);
}

bool TVoSetupDialog::SaveBattery() {
    TBatteryData built;
    built.MaxTimeOnBattery = DurationControlsToField(c_.optBattery0, c_.optBatteryM, c_.TimeBattery);
    built.MaxTimeAfterReserve = DurationControlsToField(c_.optReserve0, c_.optReserveM, c_.TimeReserve);
    built.Autorestart = CheckBoxToField(c_.chkAutorestart);
    if (c_.optAutomatic->isChecked()) {
        // The thresholds the UPS picks itself are written back as read.
        built.ThresholdsMode = "1";
        // Taken from the record and not from the edits, which show these values rounded to tenths
        // and cut to length.
        built.ReserveThreshold = model_->BatteryData.ReserveThreshold;
        built.ExhaustThreshold = model_->BatteryData.ExhaustThreshold;
    } else if (c_.optFixed->isChecked()) {
        built.ThresholdsMode = "0";
        const TBatteryData& read = model_->BatteryData;
        // Puts what differs between the two thresholds into one table, so that both go through the
        // same steps. The members refer to the dialog's and the model's values, and field points
        // to where the result goes in built.
        struct Edit {
            QLineEdit* edit;
            ThresholdLimits limits;
            const char* nameKey;
            const std::optional<std::string>& shown;
            const std::string& read;
            std::string* field;
        } edits[] = {{c_.edtReserve, kReserveLimits, "SetupBReserve", shownReserve_, read.ReserveThreshold,
                      &built.ReserveThreshold},
                     {c_.edtExhaust, kExhaustLimits, "SetupBExhaust", shownExhaust_, read.ExhaustThreshold,
                      &built.ExhaustThreshold}};
        for (const Edit& e : edits) {
            // Only what the user typed is held to the family's limits; a
            // threshold left as the UPS gave it goes back unchanged.
            std::optional<std::string> field =
                ThresholdField(e.edit->text().toStdString(), e.shown, e.read, decimalSeparator_, e.limits);
            // The first refused threshold ends the save before anything is written, and its own
            // name goes into the warning.
            if (!field) {
                WarnField(e.nameKey);
                return false;
            }
            *e.field = *field;
        }
    }
    built.AutoBatteryTest = CheckBoxToField(c_.chkAutoTest);
    const std::optional<WriteCheck> check =
        CheckFields(SlotBattery, RecordTexts(built), RecordTexts(model_->BatteryData));
    if (!check) return false;
    SetRecordTexts(built, check->Fields);
    if (!BatteryChanged(built, model_->BatteryData) || !Confirm()) return true;
    return model_->Write(*check->Line);
}

bool TVoSetupDialog::SaveClock() {
    TClockData built;
    const QDate date = c_.ClockCalendar->selectedDate();
    // A disabled calendar or time picker holds no value from the UPS, so its fields keep the
    // record's initial texts. CheckFields then gets them next to the values last read.
    if (c_.ClockCalendar->isEnabled()) {
        // The record holds the year without its century: 2031 gives "31".
        built.Year = std::to_string(date.year() % 2000);
        built.Month = std::to_string(date.month());
        built.Day = std::to_string(date.day());
    }
    if (c_.TimeClock->isEnabled()) {
        const QTime time = c_.TimeClock->time();
        built.Hour = std::to_string(time.hour());
        built.Minute = std::to_string(time.minute());
        built.Second = std::to_string(time.second());
    }
    // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0 and leaves Monday to
    // Saturday at 1 to 6.
    built.Weekday = std::to_string(date.dayOfWeek() % 7);
    const std::optional<WriteCheck> check = CheckFields(SlotClock, RecordTexts(built), RecordTexts(model_->ClockData));
    if (!check) return false;
    SetRecordTexts(built, check->Fields);
    if (!ClockChanged(built, model_->ClockData) || !Confirm()) return true;
    return model_->Write(*check->Line);
}

bool TVoSetupDialog::SaveProgramming() {
    TProgrData built;
    built.Enabled = CheckBoxToField(c_.chkProgr);
    // The user cannot change the number of steps here, so the count goes back as it was read.
    built.Count = model_->ProgrData.Count;
    built.Steps = c_.XGrdProgr->Steps().BuildSteps();
    // Both calendars are flattened by the same function, so the check can match them field by
    // field. The list is kept because the checked fields are held against it before the write.
    const StringList fields = SetupModel::CalendarFields(built);
    const std::optional<WriteCheck> check =
        CheckFields(SlotProgramming, fields, SetupModel::CalendarFields(model_->ProgrData));
    if (!check) return false;
    if (!ProgrammingChanged(built, model_->ProgrData) || !Confirm()) return true;
    // The calendar goes out as the grid built it: a step the server would
    // refuse is not replaced by the one read, so such a write is not made.
    if (check->Fields != fields) return false;
    return model_->Write(*check->Line);
}

}  // namespace ondalink::plugin

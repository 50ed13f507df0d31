/*
 * Lets the user view and edit the schedule as a tree with one root per kind of entry. Refresh
 * locks the controls and requests the schedule (202); LineReceived feeds the reply lines to the
 * model until it reports the transfer complete, then rebuilds the tree and unlocks. Add and Delete
 * change only the model and redraw. Save posts the model's entries and requests the schedule
 * again, so the tree then shows what the server answers. The model's waiting flag tells a
 * requested transfer from an unrequested one, and the disabled tree marks that editing is locked.
 */
#include "diag/plugin/setup/FrmSchedDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/protocol/DiagReplyFields.h"
#include "diag/plugin/setup/ProtocolChecks.h"
#include "gui/Widgets.h"

namespace ondalink::plugin {

namespace {

// Counted from the request, or from the first line of a transfer that nobody asked for.
constexpr uint32_t kScheduleTimeoutMs = 20000;
// Roots carry their kind, 0 to 2, and entries their index plus 100: entry 3 is tagged 103, and
// Delete subtracts the base again.
constexpr int kEntryTagBase = 100;  // keeps entry nodes apart from the roots
constexpr int kHelpContext = 2010;

using gui::Q;

// Seconds since midnight: 13:05:30 gives 46800 + 300 + 30 = 47130. The milliseconds a picker took
// from the current time are dropped.
int SecondsOf(const QTimeEdit* picker) {
    const QTime t = picker->time();
    return t.hour() * 3600 + t.minute() * 60 + t.second();
}

int64_t DayNumberOf(const QDate& date) {
    return DayNumber(date.year(), date.month(), date.day());
}

QDateEdit* DatePicker(const QDateTime& now, QWidget* parent) {
    auto* picker = new QDateEdit(now.date(), parent);
    picker->setCalendarPopup(true);
    // The tree counts days from 30 December 1899, so this earliest date is day 2 there.
    picker->setMinimumDate(QDate(1900, 1, 1));
    return picker;
}

QTimeEdit* TimePicker(const QDateTime& now, QWidget* parent) {
    auto* picker = new QTimeEdit(now.time(), parent);
    // A fixed 24-hour format with seconds, so the seconds can be edited whatever the locale's own
    // time format is.
    picker->setDisplayFormat("HH:mm:ss");
    return picker;
}

// days from Sunday on.
QComboBox* WeekdayCombo(const QStringList& days, const QDateTime& now, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->addItems(days);
    // Qt numbers Monday 1 to Sunday 7, the list starts with Sunday at 0. The remainder turns 7
    // into 0 and leaves Wednesday at 3.
    combo->setCurrentIndex(now.date().dayOfWeek() % 7);
    return combo;
}

}  // namespace

TUpsSchedDialog::TUpsSchedDialog(ToolHost& host, LangTexts texts, QWidget* parent)
    : QDialog(parent), host_(host), texts_(std::move(texts)) {
    // Released when the schedule has arrived, when the wait fails or times out, or on disconnect.
    host_.SetBusyCursor(true);
    setWindowTitle(Q(Custom("Scheduling")));

    c_.TreeView = new QTreeWidget(this);
    c_.TreeView->setHeaderHidden(true);
    // The filter gives the tree its Insert and Delete keys.
    c_.TreeView->installEventFilter(this);

    // A bare tab bar without pages: it only selects the kind, and the three frequency pages below
    // serve all kinds.
    c_.PageControl = new QTabBar(this);
    for (int kind = 0; kind < 3; ++kind) c_.PageControl->addTab(Q(Custom("SchedulingTab" + std::to_string(kind))));

    c_.PageScheduler = new QTabWidget(this);
    c_.PageScheduler->setTabPosition(QTabWidget::West);
    // Every picker starts at the moment the dialog opens.
    const QDateTime now = QDateTime::currentDateTime();
    // The order of the pages matters: Add takes the page index as the repetition, 0 once, 1 daily,
    // 2 weekly.
    c_.PageScheduler->addTab(BuildOncePage(now), Q(Custom("SchedulingFreqO")));
    c_.PageScheduler->addTab(BuildDailyPage(now), Q(Custom("SchedulingFreqD")));
    c_.PageScheduler->addTab(BuildWeeklyPage(now), Q(Custom("SchedulingFreqW")));

    QHBoxLayout* buttons = BuildButtonBar();
    // Needs the tree, the pages and the buttons to exist, so it runs after they are built.
    NameAndConnectControls();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(c_.TreeView, 1);
    layout->addWidget(c_.PageControl);
    layout->addWidget(c_.PageScheduler);
    layout->addLayout(buttons);
    resize(520, 560);

    // The signals fire only on a change, so the starting state has to be applied by hand.
    RestoreRules();
    SyncPageItems();
    // Comes last because it locks controls all over the dialog and posts the first request.
    Refresh();
}

// One test at a date and time, with an optional restore at another.
QWidget* TUpsSchedDialog::BuildOncePage(const QDateTime& now) {
    const QString restoreText = Q(Custom("SchedulingRest"));
    auto* once = new QWidget;
    c_.lblOnceTest = new QLabel(once);
    auto* lblOnceDate = new QLabel(Q(Custom("SchedulingDate")), once);
    c_.dtpOnceDate = DatePicker(now, once);
    auto* lblOnceTime = new QLabel(Q(Custom("SchedulingTime")), once);
    c_.dtpOnceTime = TimePicker(now, once);
    // The panel holds everything about the restore, so SyncPageItems can hide it with one call.
    c_.pnlOnceRest = new QWidget(once);
    c_.chkOnceRestore = new QCheckBox(restoreText, c_.pnlOnceRest);
    c_.lblOnceRestDate = new QLabel(lblOnceDate->text(), c_.pnlOnceRest);
    c_.dtpOnceRestDate = DatePicker(now, c_.pnlOnceRest);
    c_.lblOnceRestTime = new QLabel(lblOnceTime->text(), c_.pnlOnceRest);
    c_.dtpOnceRestTime = TimePicker(now, c_.pnlOnceRest);
    auto* rest = new QGridLayout(c_.pnlOnceRest);
    rest->setContentsMargins(0, 0, 0, 0);
    rest->addWidget(c_.chkOnceRestore, 0, 0, 1, 2);
    rest->addWidget(c_.lblOnceRestDate, 1, 0);
    rest->addWidget(c_.dtpOnceRestDate, 1, 1);
    rest->addWidget(c_.lblOnceRestTime, 2, 0);
    rest->addWidget(c_.dtpOnceRestTime, 2, 1);
    auto* grid = new QGridLayout(once);
    grid->addWidget(c_.lblOnceTest, 0, 0, 1, 2);
    grid->addWidget(lblOnceDate, 1, 0);
    grid->addWidget(c_.dtpOnceDate, 1, 1);
    grid->addWidget(lblOnceTime, 2, 0);
    grid->addWidget(c_.dtpOnceTime, 2, 1);
    grid->addWidget(c_.pnlOnceRest, 3, 0, 1, 2);
    // The empty row takes the spare height and keeps the controls at the top.
    grid->setRowStretch(4, 1);
    return once;
}

// One test a day at a time, with an optional restore time.
QWidget* TUpsSchedDialog::BuildDailyPage(const QDateTime& now) {
    auto* daily = new QWidget;
    c_.lblDailyTest = new QLabel(daily);
    auto* lblDailyTime = new QLabel(Q(Custom("SchedulingTime")), daily);
    c_.dtpDailyTime = TimePicker(now, daily);
    // There is no panel on this page: the restore box, label and picker sit in the grid, and
    // SyncPageItems hides each of them.
    c_.chkDailyRestore = new QCheckBox(Q(Custom("SchedulingRest")), daily);
    c_.lblDailyRestTime = new QLabel(lblDailyTime->text(), daily);
    c_.dtpDailyRestTime = TimePicker(now, daily);
    auto* grid = new QGridLayout(daily);
    grid->addWidget(c_.lblDailyTest, 0, 0, 1, 2);
    grid->addWidget(lblDailyTime, 1, 0);
    grid->addWidget(c_.dtpDailyTime, 1, 1);
    grid->addWidget(c_.chkDailyRestore, 2, 0, 1, 2);
    grid->addWidget(c_.lblDailyRestTime, 3, 0);
    grid->addWidget(c_.dtpDailyRestTime, 3, 1);
    grid->setRowStretch(4, 1);
    return daily;
}

// One test a week on a day at a time, with an optional restore day and time.
QWidget* TUpsSchedDialog::BuildWeeklyPage(const QDateTime& now) {
    QStringList days;
    // The order is fixed, because Add stores the combo index as the day: 0 is Sunday, 6 is
    // Saturday.
    for (int d = 0; d < 7; ++d) days << Q(Custom("SchedulingDay" + std::to_string(d)));
    const QString restoreText = Q(Custom("SchedulingRest"));
    auto* weekly = new QWidget;
    c_.lblWeeklyTest = new QLabel(weekly);
    auto* lblWeeklyDay = new QLabel(Q(Custom("SchedulingDay")), weekly);
    c_.cboWeeklyDay = WeekdayCombo(days, now, weekly);
    auto* lblWeeklyTime = new QLabel(Q(Custom("SchedulingTime")), weekly);
    c_.dtpWeeklyTime = TimePicker(now, weekly);
    // Groups the restore day and time for hiding, as on the page for a single date.
    c_.pnlWeekly = new QWidget(weekly);
    c_.chkWeeklyRestore = new QCheckBox(restoreText, c_.pnlWeekly);
    c_.lblWeeklyRestDay = new QLabel(lblWeeklyDay->text(), c_.pnlWeekly);
    c_.cboWeeklyRestDay = WeekdayCombo(days, now, c_.pnlWeekly);
    c_.lblWeeklyRestTime = new QLabel(lblWeeklyTime->text(), c_.pnlWeekly);
    c_.dtpWeeklyRestTime = TimePicker(now, c_.pnlWeekly);
    auto* rest = new QGridLayout(c_.pnlWeekly);
    rest->setContentsMargins(0, 0, 0, 0);
    rest->addWidget(c_.chkWeeklyRestore, 0, 0, 1, 2);
    rest->addWidget(c_.lblWeeklyRestDay, 1, 0);
    rest->addWidget(c_.cboWeeklyRestDay, 1, 1);
    rest->addWidget(c_.lblWeeklyRestTime, 2, 0);
    rest->addWidget(c_.dtpWeeklyRestTime, 2, 1);
    auto* grid = new QGridLayout(weekly);
    grid->addWidget(c_.lblWeeklyTest, 0, 0, 1, 2);
    grid->addWidget(lblWeeklyDay, 1, 0);
    grid->addWidget(c_.cboWeeklyDay, 1, 1);
    grid->addWidget(lblWeeklyTime, 2, 0);
    grid->addWidget(c_.dtpWeeklyTime, 2, 1);
    grid->addWidget(c_.pnlWeekly, 3, 0, 1, 2);
    grid->setRowStretch(4, 1);
    return weekly;
}

// Add, Save, Close and Help under the pages.
QHBoxLayout* TUpsSchedDialog::BuildButtonBar() {
    c_.cmdAdd = new QPushButton(Q(Teskal("Add")), this);
    c_.cmdSave = new QPushButton(Q(Teskal("Save")), this);
    c_.cmdCancel = new QPushButton(Q(Teskal("Close")), this);
    c_.cmdHelp = new QPushButton(Q(Teskal("Guide")), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {c_.cmdAdd, c_.cmdSave, c_.cmdCancel, c_.cmdHelp}) buttons->addWidget(b);
    return buttons;
}

void TUpsSchedDialog::NameAndConnectControls() {
    // Object names as the controls' own: automation and tests reach the
    // dialog by them from outside the library.
    c_.TreeView->setObjectName("TreeView");
    c_.PageControl->setObjectName("PageControl");
    c_.PageScheduler->setObjectName("PageScheduler");
    c_.dtpDailyTime->setObjectName("dtpDailyTime");
    c_.chkDailyRestore->setObjectName("chkDailyRestore");
    c_.dtpDailyRestTime->setObjectName("dtpDailyRestTime");
    c_.cmdAdd->setObjectName("cmdAdd");
    c_.cmdSave->setObjectName("cmdSave");
    c_.cmdCancel->setObjectName("cmdCancel");
    connect(c_.cmdAdd, &QPushButton::clicked, this, &TUpsSchedDialog::Add);
    connect(c_.cmdSave, &QPushButton::clicked, this, &TUpsSchedDialog::Save);
    // Close goes through reject, which asks about unsaved changes first.
    connect(c_.cmdCancel, &QPushButton::clicked, this, &TUpsSchedDialog::reject);
    connect(c_.cmdHelp, &QPushButton::clicked, this, [this] {
        host_.SetBusyCursor(true);
        host_.ShowHelp(kHelpContext);
        host_.SetBusyCursor(false);
    });
    // Any of the three boxes runs the rules for all pages; repeating them for the others changes
    // nothing.
    for (QCheckBox* box : {c_.chkOnceRestore, c_.chkDailyRestore, c_.chkWeeklyRestore})
        connect(box, &QCheckBox::toggled, this, [this] { RestoreRules(); });
    connect(c_.PageControl, &QTabBar::currentChanged, this, [this] { SyncPageItems(); });
    connect(c_.PageScheduler, &QTabWidget::currentChanged, this, [this] { SyncPageItems(); });
}

// Restore pickers can be used only while their box is checked. A disabled picker keeps its value,
// and Add still reads it, with Restore false beside it.
void TUpsSchedDialog::RestoreRules() {
    const bool once = c_.chkOnceRestore->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{c_.lblOnceRestDate, c_.dtpOnceRestDate, c_.lblOnceRestTime,
                                                      c_.dtpOnceRestTime})
        w->setEnabled(once);
    const bool daily = c_.chkDailyRestore->isChecked();
    c_.lblDailyRestTime->setEnabled(daily);
    c_.dtpDailyRestTime->setEnabled(daily);
    const bool weekly = c_.chkWeeklyRestore->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{c_.lblWeeklyRestDay, c_.cboWeeklyRestDay, c_.lblWeeklyRestTime,
                                                      c_.dtpWeeklyRestTime})
        w->setEnabled(weekly);
}

void TUpsSchedDialog::SyncPageItems() {
    static constexpr const char* kTestKeys[] = {"SchedulingShut", "SchedulingBattTest", "SchedulingCalTest"};
    // currentIndex is -1 when no tab is current; the lower bound keeps it from being used as an
    // array index.
    const int kind = std::max(0, c_.PageControl->currentIndex());
    const QString text = Q(Custom(kTestKeys[kind]));
    for (QLabel* label : {c_.lblOnceTest, c_.lblDailyTest, c_.lblWeeklyTest}) label->setText(text);
    // Only kind 0, the shutdown, shows restore controls; for both tests they are hidden.
    const bool shutdown = kind == 0;
    for (QWidget* w : std::initializer_list<QWidget*>{c_.pnlOnceRest, c_.chkDailyRestore, c_.lblDailyRestTime,
                                                      c_.dtpDailyRestTime, c_.pnlWeekly})
        w->setVisible(shutdown);
}

// Besides disabling the controls it empties the tree and puts back the three bare roots, which
// RebuildTree needs as parents. Close is left alone, so the dialog can be left during a transfer.
void TUpsSchedDialog::LockEditing() {
    c_.TreeView->clear();
    for (int kind = 0; kind < 3; ++kind) {
        auto* root = new QTreeWidgetItem(c_.TreeView, {Q(Custom("SchedulingTab" + std::to_string(kind)))});
        root->setData(0, Qt::UserRole, kind);
    }
    // Add, Delete and the key filter read this state to see whether editing is allowed.
    c_.TreeView->setEnabled(false);
    for (int page = 0; page < c_.PageScheduler->count(); ++page) c_.PageScheduler->widget(page)->setEnabled(false);
    c_.cmdAdd->setEnabled(false);
    c_.cmdSave->setEnabled(false);
}

// Does not fill the tree: the callers run RebuildTree between LockEditing and this.
void TUpsSchedDialog::UnlockEditing() {
    c_.TreeView->setEnabled(true);
    for (int page = 0; page < c_.PageScheduler->count(); ++page) c_.PageScheduler->widget(page)->setEnabled(true);
    c_.cmdAdd->setEnabled(true);
    c_.cmdSave->setEnabled(true);
    c_.cmdCancel->setEnabled(true);
}

ScheduleTexts TUpsSchedDialog::TreeTexts() const {
    ScheduleTexts t;
    t.Frequency = {Custom("SchedulingFreqO"), Custom("SchedulingFreqD"), Custom("SchedulingFreqW")};
    t.AtDate = Custom("SchedulingAtDate");
    t.AtTime = Custom("SchedulingAtTime");
    t.Every = Custom("SchedulingEvery");
    t.Restore = Custom("SchedulingRestore");
    for (int d = 0; d < 7; ++d) t.Days[d] = Custom("SchedulingDay" + std::to_string(d));
    t.Date = [](int64_t day) {
        const QDate date = QDate(1899, 12, 30).addDays(day);
        return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat).toStdString() : std::string("???");
    };
    // The locale's long time without its time zone: schedule times are the
    // server's local times of day.
    QString timeFormat = QLocale().timeFormat(QLocale::LongFormat);
    timeFormat.remove('t');
    timeFormat = timeFormat.trimmed();
    // The format is captured by value because the function object is used after this method has
    // returned. 47130 seconds become 13:05:30.
    t.Time = [timeFormat](int seconds) { return QTime(0, 0).addSecs(seconds).toString(timeFormat).toStdString(); };
    return t;
}

// Only adds nodes, so LockEditing must have cleared the tree before; otherwise the entries would
// appear twice.
void TUpsSchedDialog::RebuildTree() {
    const ScheduleTexts texts = TreeTexts();
    const StringList& entries = model_.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        std::optional<ScheduleEntryView> view = ViewEntry(entries[i]);
        // An entry that cannot be viewed gets no node but stays in the model.
        if (!view) continue;
        auto* node = new QTreeWidgetItem(c_.TreeView->topLevelItem(view->Kind), {Q(EntryText(*view, texts))});
        // The tag comes from the position in the model and not in the tree, so it stays right when
        // entries are spread over the roots or left out.
        node->setData(0, Qt::UserRole, static_cast<int>(i) + kEntryTagBase);
    }
    c_.TreeView->expandAll();
    c_.TreeView->scrollToTop();
}

// ---- Transfer ------------------------------------------------------------------

void TUpsSchedDialog::RequestData() {
    // The model is prepared before the request goes out. The callers must have set the waiting
    // flag; without it the answer would be taken for a change made elsewhere and bring up a
    // warning.
    model_.StartTransfer();
    host_.PostRequest(FrameNumber(202));
    scheduleRequestedAt_ = host_.NowMs();
}

void TUpsSchedDialog::Refresh() {
    // Editing stays locked until the whole schedule has arrived, so no change can be made to a
    // partly received one.
    LockEditing();
    model_.SetWaiting(true);
    RequestData();
}

void TUpsSchedDialog::LineReceived(std::string_view line) {
    StringList items;
    if (!SplitMessage(line, items) || items.empty()) return;
    std::optional<int32_t> code = TryParseInt32(items[0]);
    if (!code) return;
    // Either code ends the wait and leaves the tree empty and locked; F5 requests the schedule
    // again.
    if (*code == 500 || *code == 1) {
        LockEditing();
        model_.SetWaiting(false);
        host_.SetBusyCursor(false);
        return;
    }
    if (*code != 202) return;
    if (!model_.Waiting()) {
        // Only a transfer's first line (its count) starts one: the rest of
        // a transfer cut by a lost link or a time-out would otherwise be
        // read as a whole, shorter schedule, and a Save would upload it.
        constexpr size_t kValue = protocol::ReplyItemIndex(protocol::MsgScheduleFile, "Value");
        // The line must end with the Value item, and that item must not be "@". Other lines are
        // dropped silently.
        if (items.size() != kValue + 1 || items[kValue] == "@") return;
        host_.ShowWarning(ExpandLineBreaks(Custom("SchedulingChangedMsg")), false);
        model_.StartTransfer();
        // The rest of that transfer follows: its lines are taken, not
        // warned about one by one, and its time-out runs from now (an
        // answer that came after the time-out must not time out at once).
        model_.SetWaiting(true);
        scheduleRequestedAt_ = host_.NowMs();
        LockEditing();
    }
    // The line that started an unrequested transfer is passed on here too. Until the model reports
    // the last line, nothing is shown.
    if (!model_.TakeLine(items)) return;
    // Called for its empty roots, which RebuildTree then fills.
    LockEditing();
    RebuildTree();
    UnlockEditing();
    model_.TransferComplete();
    host_.SetBusyCursor(false);
}

void TUpsSchedDialog::Tick() {
    // The wait ends only after more than the limit: at 20000 ms it goes on, at 20001 ms it is
    // over.
    if (!model_.Waiting() || host_.NowMs() - scheduleRequestedAt_ <= kScheduleTimeoutMs) return;
    // Cleared before the box opens, so a further tick does not time out again and a late answer is
    // treated as an unrequested transfer.
    model_.SetWaiting(false);
    // Takes back a request the host may still hold, so that it is not sent after the user was told
    // of the time-out.
    host_.WithdrawRequest(FrameNumber(202));
    LockEditing();
    host_.SetBusyCursor(false);
    host_.ShowWarning(Teskal("TcpTimeoutMsg"), true);
}

// ---- Editing -------------------------------------------------------------------

void TUpsSchedDialog::Add() {
    // The Insert key and the button both lead here, and a disabled tree means the entries are not
    // complete.
    if (!c_.TreeView->isEnabled()) return;
    NewEntry e;
    e.Kind = std::max(0, c_.PageControl->currentIndex());
    e.Repetition = std::max(0, c_.PageScheduler->currentIndex());
    // Day depends on the repetition: a calendar day number for once, 0 for daily and the weekday
    // from Sunday for weekly, so Wednesday is 3. RestoreDay follows the same scheme.
    switch (e.Repetition) {
        case 0:
            e.Day = DayNumberOf(c_.dtpOnceDate->date());
            e.Time = SecondsOf(c_.dtpOnceTime);
            e.Restore = c_.chkOnceRestore->isChecked();
            e.RestoreDay = DayNumberOf(c_.dtpOnceRestDate->date());
            e.RestoreTime = SecondsOf(c_.dtpOnceRestTime);
            break;
        case 1:
            e.Day = 0;
            e.Time = SecondsOf(c_.dtpDailyTime);
            e.Restore = c_.chkDailyRestore->isChecked();
            e.RestoreDay = 0;
            e.RestoreTime = SecondsOf(c_.dtpDailyRestTime);
            break;
        default:
            e.Day = c_.cboWeeklyDay->currentIndex();
            e.Time = SecondsOf(c_.dtpWeeklyTime);
            e.Restore = c_.chkWeeklyRestore->isChecked();
            e.RestoreDay = c_.cboWeeklyRestDay->currentIndex();
            e.RestoreTime = SecondsOf(c_.dtpWeeklyRestTime);
            break;
    }
    // Checked before the question, so the user is not asked to confirm an entry that would then be
    // refused for its restore time.
    if (!RestoreIsAfterStart(e)) {
        host_.ShowWarning(ExpandLineBreaks(Custom("SchedulingWrongRestoreMsg")), true);
        return;
    }
    if (!host_.AskYesNo(Custom("SchedulingAddMsg"))) return;
    // A full or invalid result returns before the redraw, so the tree stays as it was. The box for
    // a full schedule names the limit.
    const AddResult result = model_.Add(e);
    if (result == AddResult::Full) {
        host_.ShowWarning(ExpandText(Custom("SchedulingFullMsg"), std::to_string(kMaxScheduleEntries)), true);
        return;
    }
    if (result == AddResult::Invalid) {
        host_.ShowWarning(ExpandLineBreaks(Custom("SchedulingInvalidMsg")), true);
        return;
    }
    // The tree is redrawn from the model as a whole, which gives the nodes tags that match the
    // current indexes.
    LockEditing();
    RebuildTree();
    UnlockEditing();
}

void TUpsSchedDialog::Delete() {
    if (!c_.TreeView->isEnabled()) return;
    const QList<QTreeWidgetItem*> selected = c_.TreeView->selectedItems();
    // Without a selection the current item is used, the one that has the keyboard focus in the
    // tree.
    QTreeWidgetItem* node = selected.isEmpty() ? c_.TreeView->currentItem() : selected.first();
    if (node == nullptr) return;
    std::vector<int> marked;
    // A node with a parent is one entry. A root stands for all entries under it and is itself
    // never deleted; an empty root does nothing.
    if (QTreeWidgetItem* root = node->parent()) {
        const std::string question =
            ExpandTextArgs(Custom("SchedulingDelMsg"), {root->text(0).toStdString(), node->text(0).toStdString()});
        if (host_.AskYesNo(question)) marked.push_back(node->data(0, Qt::UserRole).toInt() - kEntryTagBase);
    } else if (node->childCount() > 0) {
        if (host_.AskYesNo(ExpandText(Custom("SchedulingDelAllMsg"), node->text(0).toStdString())))
            for (int i = 0; i < node->childCount(); ++i)
                marked.push_back(node->child(i)->data(0, Qt::UserRole).toInt() - kEntryTagBase);
    }
    // Also the way out when the user answered No.
    if (marked.empty()) return;
    // All indexes go in one call because they refer to the list as it is now: once entry 1 were
    // removed, the old entry 2 would be entry 1. The tags are stale afterwards, hence the redraw.
    model_.Delete(marked);
    LockEditing();
    RebuildTree();
    UnlockEditing();
}

void TUpsSchedDialog::Save() {
    if (!model_.Modified() || !host_.AskYesNo(Custom("SchedulingSaveMsg"))) return;
    host_.SetBusyCursor(true);
    LockEditing();
    // Set before the requests go out, so the schedule sent back after the save is not reported as
    // a change from elsewhere.
    model_.SetWaiting(true);
    // SaveLine is taken before RequestData, which starts a new transfer in the model. The upload
    // is also posted first, so the schedule is requested after it.
    host_.PostRequest(model_.SaveLine());
    RequestData();
}

// ---- Keys, menu and closing ----------------------------------------------------

bool TUpsSchedDialog::eventFilter(QObject* watched, QEvent* event) {
    // While the tree is locked the keys pass on to normal handling. Returning true keeps the tree
    // from acting on a key that was used here.
    if (watched == c_.TreeView && event->type() == QEvent::KeyPress && c_.TreeView->isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Insert) {
            Add();
            return true;
        }
        if (key == Qt::Key_Delete) {
            Delete();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TUpsSchedDialog::keyPressEvent(QKeyEvent* event) {
    // Works while editing is locked too, which allows another try after a time-out.
    if (event->key() == Qt::Key_F5) {
        Refresh();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TUpsSchedDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The kind is captured by value, since the action runs after its pass of the loop is over. The
    // check mark shows the current tab.
    for (int kind = 0; kind < c_.PageControl->count(); ++kind) {
        QAction* item =
            menu.addAction(c_.PageControl->tabText(kind), [this, kind] { c_.PageControl->setCurrentIndex(kind); });
        item->setCheckable(true);
        item->setChecked(kind == c_.PageControl->currentIndex());
    }
    menu.addSeparator();
    for (int page = 0; page < c_.PageScheduler->count(); ++page) {
        const std::string caption = c_.PageScheduler->tabText(page).toStdString();
        // An empty caption is passed through as it is, so CapitalizeFirst gets at least one
        // character.
        QAction* item = menu.addAction(Q(caption.empty() ? caption : CapitalizeFirst(caption)),
                                       [this, page] { c_.PageScheduler->setCurrentIndex(page); });
        item->setCheckable(true);
        item->setChecked(page == c_.PageScheduler->currentIndex());
    }
    menu.addSeparator();
    // Follows the button's state, so the menu offers no Save while editing is locked.
    menu.addAction(c_.cmdSave->text(), this, &TUpsSchedDialog::Save)->setEnabled(c_.cmdSave->isEnabled());
    menu.addSeparator();
    menu.addAction(c_.cmdCancel->text(), this, &TUpsSchedDialog::reject);
    menu.exec(event->globalPos());
}

bool TUpsSchedDialog::MayClose() {
    // The order decides whether a question appears: after a disconnect, or with nothing modified,
    // the box is not shown.
    return disconnected_ || !model_.Modified() || host_.AskYesNo(ExpandLineBreaks(Custom("SchedulingNotSavedMsg")));
}

void TUpsSchedDialog::closeEvent(QCloseEvent* event) {
    if (!MayClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TUpsSchedDialog::reject() {
    if (!MayClose()) return;
    QDialog::reject();
}

void TUpsSchedDialog::CloseOnDisconnect() {
    LockEditing();
    // Changes not yet saved are given up, because there is no link left to upload them.
    model_.SetModified(false);
    c_.cmdSave->setEnabled(false);
    c_.cmdCancel->setEnabled(true);
    disconnected_ = true;
    // Calls the base class directly, so the closing cannot be stopped by the question about
    // unsaved changes.
    QDialog::reject();
    host_.SetBusyCursor(false);
}

}  // namespace ondalink::plugin

/*
 * Shows a list of programmed steps as a table of number, action, type and value, and lets the user
 * edit it. The steps live in grid_; the table cells are only a rendering of it, refreshed row by
 * row through ShowRow. Combo delegates hand a chosen action or type to the grid, while the value
 * column opens a popup editor that works on a copy of the step and returns it on acceptance. Each
 * of these edits passes a row check, changes grid_, redraws the row and then emits StepsChanged.
 */
#include "diag/plugin/setup/ProgrGrid.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "common/GlobalUtils.h"
#include "gui/Widgets.h"

namespace ondalink::plugin {

namespace {

using gui::Q;

// Takes the first character of the locale's short time format that is neither a letter nor a
// space: "HH:mm" gives ":", "h.mm AP" gives ".". A format without such a character falls back to
// ":".
QString TimeSeparator() {
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    for (QChar c : format)
        if (!c.isLetter() && c != ' ') return QString(c);
    return ":";
}

// The drop-down editor of the Action and Type columns; a Type cell opens only
// when its row has an action.
class ComboDelegate : public QStyledItemDelegate {
public:
    // The grid is also the Qt parent, so it deletes the delegate and grid_ stays valid for the
    // delegate's lifetime.
    ComboDelegate(TProgrGrid* grid, bool typeColumn) : QStyledItemDelegate(grid), grid_(grid), type_(typeColumn) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        if (type_ && !grid_->Steps().CanEditType(index.row())) return nullptr;
        auto* combo = new QComboBox(parent);
        combo->addItems(type_ ? grid_->TypeItems() : grid_->ActionItems());
        return combo;
    }
    // The current choice comes from the stored step, not from the cell text; the combo index is
    // the action or type number itself, so the item order must not change.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const ProgrRow& row = grid_->Steps().Row(index.row());
        static_cast<QComboBox*>(editor)->setCurrentIndex(type_ ? row.Type : row.Action);
    }
    // Bypasses the model on purpose: the grid's Choose methods update the steps and redraw the
    // row, whereas writing only the cell text would leave the steps as they were.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        const int chosen = static_cast<QComboBox*>(editor)->currentIndex();
        if (type_) {
            grid_->ChooseType(index.row(), chosen);
        } else {
            grid_->ChooseAction(index.row(), chosen);
        }
    }

private:
    TProgrGrid* grid_;
    bool type_;
};

}  // namespace

// ---- TProgrCellEditor ---------------------------------------------------

TProgrCellEditor::TProgrCellEditor(const LangTexts& texts, QWidget* parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint), texts_(texts) {
    setObjectName("TProgrCellEditor");
    pnlEditor_ = new QFrame(this);
    pnlEditor_->setFrameShape(QFrame::StyledPanel);
    comboBox_ = new QComboBox(pnlEditor_);
    datePicker_ = new QDateEdit(pnlEditor_);
    timePicker_ = new QTimeEdit(pnlEditor_);
    datePicker_->setDisplayFormat("dd  MMM");
    // The single quotes make the translated words literal, so their letters are not read as time
    // format codes.
    timePicker_->setDisplayFormat("'" + Q(texts_.Custom("SchedulingAtTime")) + "' H" + TimeSeparator() + "mm");
    cmdOk_ = new QPushButton(Q(StripAmpersands(texts_.Teskal("Ok"))), pnlEditor_);
    cmdCancel_ = new QPushButton(Q(StripAmpersands(texts_.Teskal("Cancel"))), pnlEditor_);
    cmdOk_->setDefault(true);
    auto* inputs = new QVBoxLayout(pnlEditor_);
    inputs->addWidget(comboBox_);
    inputs->addWidget(datePicker_);
    inputs->addWidget(timePicker_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk_);
    buttons->addWidget(cmdCancel_);
    inputs->addLayout(buttons);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pnlEditor_);
    // OK goes through TakeValues rather than straight to accept, so step_ holds the entered values
    // before exec() returns.
    connect(cmdOk_, &QPushButton::clicked, this, [this] { TakeValues(); });
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Must run before each exec(), because one editor instance serves all rows and still holds the
// previous step. It starts from today and the current time, then overrides these with whatever the
// step has set.
void TProgrCellEditor::Prepare(int stepType, const ProgrStep& step) {
    stepType_ = stepType;
    step_ = step;
    const QDate today = QDate::currentDate();
    datePicker_->setDate(today);
    timePicker_->setTime(QTime::currentTime());
    comboBox_->clear();
    // Zero is a valid hour and minute, so midnight passes here, while the month and day below must
    // be above zero.
    if (step.Hour >= 0 && step.Minute >= 0) timePicker_->setTime(QTime(step.Hour, step.Minute));
    switch (stepType) {
        case 1: {
            // The step has no year, so the current one is used. A step for 29 February is invalid
            // in a common year, and the picker then stays on today.
            QDate date(today.year(), step.Month, step.Day);
            if (step.Month > 0 && step.Day > 0 && date.isValid()) datePicker_->setDate(date);
            datePicker_->setDisplayFormat("'" + Q(texts_.Custom("SchedulingAtDate")) + "'  dd MMM");
            break;
        }
        case 3:
            for (int d = 0; d < 7; ++d) comboBox_->addItem(Q(texts_.Custom("SchedulingDay" + std::to_string(d))));
            // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0 and leaves
            // the others, matching the step's 0 to 6.
            comboBox_->setCurrentIndex(step.Weekday >= 0 && step.Weekday <= 6 ? step.Weekday : today.dayOfWeek() % 7);
            break;
        case 4:
            for (int n = 1; n <= 31; ++n)
                comboBox_->addItem(Q(texts_.Custom("SchedulingEvery")) + " " + QString::number(n));
            if (step.Day >= 1 && step.Day <= 31) comboBox_->setCurrentIndex(step.Day - 1);
            break;
        default:
            break;
    }
    comboBox_->setVisible(stepType == 3 || stepType == 4);
    datePicker_->setVisible(stepType == 1);
    timePicker_->setVisible(stepType >= 1 && stepType <= 4);
    pnlEditor_->setVisible(stepType >= 1 && stepType <= 4);
    adjustSize();
}

// Fields the type does not use are set to -1, so nothing lingers from an earlier type. For type 4
// with list index 9 and 07:30, the step becomes Month -1, Day 10, Weekday -1, Hour 7, Minute 30.
// Outside types 1 to 4 the step is accepted unchanged.
void TProgrCellEditor::TakeValues() {
    if (stepType_ >= 1 && stepType_ <= 4) {
        const QDate date = datePicker_->date();
        const QTime time = timePicker_->time();
        step_.Month = stepType_ == 1 ? date.month() : -1;
        step_.Day = stepType_ == 1 ? date.day() : stepType_ == 4 ? comboBox_->currentIndex() + 1 : -1;
        step_.Weekday = stepType_ == 3 ? comboBox_->currentIndex() : -1;
        step_.Hour = time.hour();
        step_.Minute = time.minute();
    }
    accept();
}

// ---- TProgrGrid ------------------------------------------------------------

TProgrGrid::TProgrGrid(const LangTexts& texts, QWidget* parent) : QTableWidget(parent), texts_(texts) {
    setObjectName("XGrdProgr");
    setColumnCount(4);
    setHorizontalHeaderLabels(
        {"#", Q(texts_.Custom("SetupPAction")), Q(texts_.Custom("SetupPType")), Q(texts_.Custom("SetupPValue"))});
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(18);
    horizontalHeader()->setSectionResizeMode(ColValue, QHeaderView::Stretch);
    setColumnWidth(ColNumber, 32);
    setColumnWidth(ColAction, 150);
    setColumnWidth(ColType, 110);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    // List positions equal the action and type numbers, which both ShowRow and the combo delegates
    // rely on.
    for (int i = 0; i < kStepActionCount; ++i) actionItems_ << Q(texts_.Custom("SetupPAction" + std::to_string(i)));
    for (int i = 0; i < kStepTypeCount; ++i) typeItems_ << Q(texts_.Custom("SetupPType" + std::to_string(i)));
    valueTexts_.AtTime = texts_.Custom("SchedulingAtTime");
    valueTexts_.Every = texts_.Custom("SchedulingEvery");
    for (int d = 0; d < 7; ++d) valueTexts_.Days[d] = texts_.Custom("SchedulingDay" + std::to_string(d));
    // QLocale numbers months from 1, the array from 0.
    for (int m = 0; m < 12; ++m) valueTexts_.Months[m] = QLocale().monthName(m + 1, QLocale::ShortFormat).toStdString();
    const QString separator = TimeSeparator();
    valueTexts_.TimeSeparator = separator.isEmpty() ? ':' : separator.at(0).toLatin1();
    valueTexts_.Year = QDate::currentDate().year();
    // The view does not take ownership of a delegate; the grid passed as parent does.
    setItemDelegateForColumn(ColAction, new ComboDelegate(this, false));
    setItemDelegateForColumn(ColType, new ComboDelegate(this, true));
    // Activation is a double click or Enter, whichever the style uses.
    connect(this, &QTableWidget::cellActivated, this, [this](int row, int column) {
        if (column == ColValue) EditValue(row);
    });
    // Comes last because filling the rows needs the columns and the item texts set above.
    ClearRows();
}

// Creates only the missing items, so it can be called again with another row count; ShowRow
// depends on it, as it uses the items without a null check.
void TProgrGrid::SetRows(int rows) {
    setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            if (item(r, c) == nullptr) setItem(r, c, new QTableWidgetItem);
        }
        // Rows beyond the 64 of the unknown calendar carry no number.
        item(r, ColNumber)->setText(r < kUnknownRows ? QString::number(r + 1) : QString());
        // Neither column is editable in place: the number is fixed, and the value opens its own
        // popup through cellActivated.
        item(r, ColNumber)->setFlags(Qt::ItemIsEnabled);
        item(r, ColValue)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
}

// An action or type number outside the text list shows as an empty cell, and the value stays empty
// until both are non-zero.
void TProgrGrid::ShowRow(int r) {
    const ProgrRow& row = grid_.Row(r);
    item(r, ColAction)->setText(actionItems_.value(row.Action));
    item(r, ColType)->setText(typeItems_.value(row.Type));
    item(r, ColValue)
        ->setText(row.Action != 0 && row.Type != 0 ? Q(StepValueText(row.Step, row.Type, valueTexts_)) : QString());
}

// When grid_ rejects the data, the table falls back to blank rows and StepsChanged is not emitted,
// so the caller has to act on the false result.
bool TProgrGrid::Load(const TProgrData& data) {
    const bool known = grid_.Load(data);
    if (!known) {
        ClearRows();
        return false;
    }
    SetRows(grid_.RowCount());
    for (int r = 0; r < grid_.RowCount(); ++r) ShowRow(r);
    emit StepsChanged();
    return true;
}

// ShowRow reads from grid_, so a blank calendar is loaded first to give it rows to draw; grid_ is
// cleared only after the last row is shown.
void TProgrGrid::ClearRows() {
    TProgrData blank;
    blank.Count = std::to_string(kUnknownRows);
    grid_.Load(blank);
    SetRows(kUnknownRows);
    for (int r = 0; r < kUnknownRows; ++r) ShowRow(r);
    grid_.Clear();
}

void TProgrGrid::ChooseAction(int row, int action) {
    if (row < 0 || row >= grid_.RowCount()) return;
    grid_.SetAction(row, action);
    ShowRow(row);
    emit StepsChanged();
}

// Repeats the delegate's CanEditType test, so a direct call cannot set a type on a row that does
// not allow one.
void TProgrGrid::ChooseType(int row, int type) {
    if (row < 0 || row >= grid_.RowCount() || !grid_.CanEditType(row)) return;
    grid_.SetType(row, type);
    ShowRow(row);
    emit StepsChanged();
}

void TProgrGrid::StoreEditedStep(int row, const ProgrStep& step) {
    if (row < 0 || row >= grid_.RowCount()) return;
    grid_.SetStep(row, step);
    ShowRow(row);
    emit StepsChanged();
}

// Built on first use and then reused; the grid owns it as parent.
TProgrCellEditor* TProgrGrid::CellEditor() {
    if (editor_ == nullptr) editor_ = new TProgrCellEditor(texts_, this);
    return editor_;
}

// The two ValueEditorOpen signals bracket the modal popup, and the closing one is sent after OK
// and Cancel alike. Cancel leaves the stored step untouched.
void TProgrGrid::EditValue(int row) {
    if (row < 0 || row >= grid_.RowCount() || !grid_.CanEditValue(row)) return;
    TProgrCellEditor* editor = CellEditor();
    editor->Prepare(grid_.Row(row).Type, grid_.Row(row).Step);
    const QRect cell = visualItemRect(item(row, ColValue));
    editor->move(viewport()->mapToGlobal(cell.bottomLeft()));
    emit ValueEditorOpen(true);
    // exec() runs its own event loop, so the rows may be reloaded meanwhile; StoreEditedStep
    // therefore checks the row again.
    if (editor->exec() == QDialog::Accepted) StoreEditedStep(row, editor->StepValues());
    emit ValueEditorOpen(false);
}

}  // namespace ondalink::plugin

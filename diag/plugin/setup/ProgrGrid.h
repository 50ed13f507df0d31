#pragma once

// The programming page's grid: one row per calendar step with its number,
// its action and repetition (drop-down lists) and its value, which the
// small step editor form edits. The rows' data and the editing rules live in
// ProgrammingGrid; the widget only shows them.

#include <QDialog>
#include <QTableWidget>

#include "diag/plugin/setup/LangTexts.h"
#include "diag/plugin/setup/StepCodec.h"

class QComboBox;
class QDateEdit;
class QFrame;
class QPushButton;
class QTimeEdit;

namespace ondalink::plugin {

// The in-place form that edits a step's date, weekday, day and time.
class TProgrCellEditor : public QDialog {
    Q_OBJECT
public:
    TProgrCellEditor(const LangTexts& texts, QWidget* parent = nullptr);

    // Shows the inputs of type with the values of step (today and now where
    // a value is not set).
    void Prepare(int stepType, const ProgrStep& step);
    int StepType() const { return stepType_; }
    const ProgrStep& StepValues() const { return step_; }

    QDateEdit* DatePicker() const { return datePicker_; }
    QTimeEdit* TimePicker() const { return timePicker_; }
    QComboBox* ComboBox() const { return comboBox_; }
    // Takes the inputs into the step and closes (Ok).
    void TakeValues();

private:
    LangTexts texts_;
    int stepType_ = 0;
    ProgrStep step_;
    QFrame* pnlEditor_;
    QDateEdit* datePicker_;
    QTimeEdit* timePicker_;
    QComboBox* comboBox_;
    QPushButton* cmdOk_;
    QPushButton* cmdCancel_;
};

class TProgrGrid : public QTableWidget {
    Q_OBJECT
public:
    enum Column { ColNumber = 0, ColAction = 1, ColType = 2, ColValue = 3 };
    // The row count shown while the calendar is unknown.
    static constexpr int kUnknownRows = 64;

    TProgrGrid(const LangTexts& texts, QWidget* parent = nullptr);

    // Fills the rows from a calendar; false (64 empty rows) when its count
    // is unreadable.
    bool Load(const TProgrData& data);
    // Every row back to no action, no type, no value.
    void ClearRows();
    const ProgrammingGrid& Steps() const { return grid_; }

    // Changing a cell as the user does through its editor.
    void ChooseAction(int row, int action);
    void ChooseType(int row, int type);
    // Opens the step editor on a row's value (when its rules allow); the
    // editor runs modally and its Ok stores the step.
    void EditValue(int row);
    // What the step editor's Ok gives a row.
    void StoreEditedStep(int row, const ProgrStep& step);
    // The step editor, for tests (created on first use).
    TProgrCellEditor* CellEditor();

    QStringList ActionItems() const { return actionItems_; }
    QStringList TypeItems() const { return typeItems_; }
    StepTexts ValueTexts() const { return valueTexts_; }

signals:
    // A row changed: the count label follows.
    void StepsChanged();
    // The value editor opens (true) or closes (false).
    void ValueEditorOpen(bool open);

private:
    void ShowRow(int row);
    void SetRows(int rows);

    LangTexts texts_;
    ProgrammingGrid grid_;
    QStringList actionItems_;
    QStringList typeItems_;
    StepTexts valueTexts_;
    TProgrCellEditor* editor_ = nullptr;
};

}  // namespace ondalink::plugin

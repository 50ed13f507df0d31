/*
 * Declares one table-driven window class and thin subclasses that differ in the row table their
 * constructors pass on. TRowsForm does all the work through its reference to that table and two
 * label lists with the same indexes. A window is constructed first and then needs Init, because
 * the constructor neither places the labels nor requests data.
 */
#pragma once

// The data windows made of rows (a caption and a value box each): input
// (103), output (102), battery (106), hardware (108) and history (107).

#include <vector>

#include "diag/plugin/RowTables.h"
#include "diag/plugin/UpsForms.h"

class QFrame;
class QLabel;

namespace ondalink::plugin {

class TRowsForm : public TUpsChildForm {
    Q_OBJECT

public:
    // The spec is kept by reference, not copied, so it must outlive the window.
    TRowsForm(PluginContext& context, const RowWindowSpec& spec, QWidget* parent = nullptr);
    void Init() override;
    void RequestData() override;

    // The value box of row i of the table (hidden rows included).
    QLabel* ValueBox(size_t i) const { return values_[i]; }
    // As with ValueBox, i must be below Spec().rows.size(); neither accessor checks it.
    QLabel* CaptionLabel(size_t i) const { return captions_[i]; }
    const RowWindowSpec& Spec() const { return spec_; }

protected:
    // Handles replies with the table's code and leaves other codes to the base class.
    void DataReceived() override;
    // Fills every row from the reply.
    virtual void ShowData();
    void resizeEvent(QResizeEvent* event) override;

private:
    const RowWindowSpec& spec_;
    QFrame* panel_ = nullptr;
    // Parallel to spec_.rows, hidden rows included. The labels are children of panel_, so Qt
    // deletes them with it.
    std::vector<QLabel*> captions_;
    std::vector<QLabel*> values_;
};

// Inherits the constructor unchanged, so the derived class still chooses the table.
class TUpsIOForm : public TRowsForm {
    Q_OBJECT
    using TRowsForm::TRowsForm;
};
class TVoInDataChild : public TUpsIOForm {
    Q_OBJECT

public:
    explicit TVoInDataChild(PluginContext& context, QWidget* parent = nullptr)
        : TUpsIOForm(context, InputWindowSpec(), parent) {}
};
class TVoOutDataChild : public TUpsIOForm {
    Q_OBJECT

public:
    explicit TVoOutDataChild(PluginContext& context, QWidget* parent = nullptr)
        : TUpsIOForm(context, OutputWindowSpec(), parent) {}
};
class TUpsBattForm : public TRowsForm {
    Q_OBJECT
    using TRowsForm::TRowsForm;
};
class TVoBatteryChild : public TUpsBattForm {
    Q_OBJECT

public:
    explicit TVoBatteryChild(PluginContext& context, QWidget* parent = nullptr)
        : TUpsBattForm(context, BatteryWindowSpec(), parent) {}
};
class TVoHardwareChild : public TRowsForm {
    Q_OBJECT

public:
    explicit TVoHardwareChild(PluginContext& context, QWidget* parent = nullptr)
        : TRowsForm(context, HardwareWindowSpec(), parent) {}
};
class TUpsHistForm : public TRowsForm {
    Q_OBJECT
    using TRowsForm::TRowsForm;
};
class TVoHistoryChild : public TUpsHistForm {
    Q_OBJECT

public:
    explicit TVoHistoryChild(PluginContext& context, QWidget* parent = nullptr)
        : TUpsHistForm(context, HistoryWindowSpec(), parent) {}
};

}  // namespace ondalink::plugin

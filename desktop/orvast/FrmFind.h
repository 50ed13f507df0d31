#pragma once

// The find dialog of the log viewer: the text, "Match whole word only",
// "Match case"; it searches down only, so it offers no direction. It stays
// open beside the log; every "Find Next" hands the search to onFind.

#include <QDialog>
#include <functional>
#include <string>

#include "desktop/orvast/OrvastCore.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace ondalink::desktop {

class TFrmFind : public QDialog {
public:
    using FindHandler = std::function<void(const QString& pattern, const FindOptions& options)>;

    TFrmFind(FindHandler onFind, QWidget* parent);

    QLineEdit* EdtFind() const { return edtFind_; }
    QCheckBox* ChkWholeWord() const { return chkWholeWord_; }
    QCheckBox* ChkMatchCase() const { return chkMatchCase_; }
    QPushButton* BtnFindNext() const { return btnFindNext_; }
    // Runs the search as "Find Next" does.
    void FindNext();

private:
    FindHandler onFind_;
    QLineEdit* edtFind_ = nullptr;
    QCheckBox* chkWholeWord_ = nullptr;
    QCheckBox* chkMatchCase_ = nullptr;
    QPushButton* btnFindNext_ = nullptr;
};

}  // namespace ondalink::desktop

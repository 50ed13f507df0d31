/*
 * Collects a pattern and two options and hands them to the caller's handler on each Find Next; it
 * does no searching itself.
 */
#include "desktop/orvast/FrmFind.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ondalink::desktop {

TFrmFind::TFrmFind(FindHandler onFind, QWidget* parent) : QDialog(parent), onFind_(std::move(onFind)) {
    setWindowTitle("Find");
    auto* label = new QLabel("Fi&nd what:", this);
    edtFind_ = new QLineEdit(this);
    label->setBuddy(edtFind_);
    chkWholeWord_ = new QCheckBox("Match &whole word only", this);
    chkMatchCase_ = new QCheckBox("Match &case", this);
    btnFindNext_ = new QPushButton("&Find Next", this);
    btnFindNext_->setDefault(true);
    // The field starts empty, so the button starts disabled; the textChanged connection below then
    // keeps the two in step.
    btnFindNext_->setEnabled(false);
    auto* cancel = new QPushButton("Cancel", this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(edtFind_, 0, 1);
    layout->addWidget(btnFindNext_, 0, 2);
    layout->addWidget(chkWholeWord_, 1, 0, 1, 2);
    layout->addWidget(cancel, 1, 2);
    layout->addWidget(chkMatchCase_, 2, 0, 1, 2);

    connect(edtFind_, &QLineEdit::textChanged, this,
            [this](const QString& text) { btnFindNext_->setEnabled(!text.isEmpty()); });
    connect(btnFindNext_, &QPushButton::clicked, this, [this] { FindNext(); });
    // Cancel only hides the dialog, so its text and check marks are still there at the next show.
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
}

void TFrmFind::FindNext() {
    // The disabled button does not cover direct calls of this public method, so an empty pattern
    // is stopped here too.
    if (edtFind_->text().isEmpty()) return;
    FindOptions options;
    options.matchCase = chkMatchCase_->isChecked();
    options.wholeWord = chkWholeWord_->isChecked();
    onFind_(edtFind_->text(), options);
}

}  // namespace ondalink::desktop

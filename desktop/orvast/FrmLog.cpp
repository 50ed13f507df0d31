/*
 * Lists the log names it is given and ends as accepted only with a selected one, which the caller
 * then reads through SelectedName.
 */
#include "desktop/orvast/FrmLog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/Widgets.h"

namespace ondalink::desktop {

TFrmLog::TFrmLog(const std::vector<std::string>& names, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Open Log File");
    lstLog_ = new QListWidget(this);
    for (const std::string& name : names) lstLog_->addItem(gui::Q(name));
    // With the first row preselected, the default button can open a log at once; an empty list has
    // no row to select.
    if (lstLog_->count() > 0) lstLog_->setCurrentRow(0);
    btnOpen_ = new QPushButton("&Open", this);
    btnOpen_->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOpen_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstLog_);
    layout->addLayout(buttons);
    resize(320, 200);

    connect(btnOpen_, &QPushButton::clicked, this, [this] { AcceptWhenSelected(); });
    connect(lstLog_, &QListWidget::itemDoubleClicked, this, [this] { AcceptWhenSelected(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string TFrmLog::SelectedName() const {
    const QListWidgetItem* item = lstLog_->currentItem();
    // An item can be current without being selected, so both are checked.
    if (item == nullptr || !item->isSelected()) return {};
    return item->text().toStdString();
}

// The button and the double click both end here; without a selection the dialog just stays open.
void TFrmLog::AcceptWhenSelected() {
    if (!SelectedName().empty()) accept();
}

}  // namespace ondalink::desktop

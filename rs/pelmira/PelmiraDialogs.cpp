/*
 * Builds the three small dialogs entirely in their constructors: captions and rows come in as
 * arguments, and nothing here reads settings or runs a test. Widgets are created with the dialog
 * as parent, so Qt deletes them with it. The caller gets results back through the dialog's accept
 * or reject and the accessors of the header.
 */
#include "rs/pelmira/PelmiraDialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "gui/Widgets.h"

namespace ondalink::rs {

// OK accepts whatever was typed, even an empty text: trimming and the duplicate check belong to
// ApplyAddressEdit, which the caller applies to the text of txtAddress_.
TFrmAddress::TFrmAddress(const QString& title, const QString& action, const QString& cancel, const QString& address,
                         QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* lblAction = new QLabel(action, this);
    txtAddress_ = new QLineEdit(address, this);
    txtAddress_->setMinimumWidth(280);
    auto* ok = new QPushButton("OK", this);
    // As the default button it is also pressed by Enter in the address field.
    ok->setDefault(true);
    auto* cmdCancel = new QPushButton(cancel, this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblAction);
    layout->addWidget(txtAddress_);
    layout->addLayout(buttons);
}

// The dialog has no button, so the code that shows it must also close it.
TFrmWait::TFrmWait(const QString& message, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // Without a frame of its own the window needs a border to stand out.
    setStyleSheet("QDialog { border: 1px solid palette(dark); }");
    lblMsg_ = new QLabel(message, this);
    lblMsg_->setAlignment(Qt::AlignCenter);
    animate_ = new QProgressBar(this);
    animate_->setRange(0, 0);  // busy: the bar runs to and fro
    animate_->setTextVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->addWidget(lblMsg_);
    layout->addWidget(animate_);
    setMinimumWidth(340);
    // The final size must be set before centring, because rect() is read for it. With an owner at
    // 100,100 of 800 x 600 the centre is x = 499; a window 340 wide subtracts 169 and starts at x
    // = 330.
    adjustSize();
    if (owner != nullptr) move(owner->geometry().center() - rect().center());
}

TFrmAliveResults::TFrmAliveResults(const QString& title, const QString& hostTitle, const QString& retriesTitle,
                                   const std::vector<AliveResultRow>& rows, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    grdResults_ = new QTableWidget(static_cast<int>(rows.size()), 4, this);
    grdResults_->setHorizontalHeaderLabels({"", hostTitle, retriesTitle, ""});
    // The hidden column keeps "ok" or "KO" as text, so the outcome can be read from the table
    // without comparing colours.
    grdResults_->setColumnHidden(3, true);  // the result text
    grdResults_->verticalHeader()->hide();
    grdResults_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdResults_->setSelectionMode(QAbstractItemView::NoSelection);
    grdResults_->setColumnWidth(0, 24);
    grdResults_->setColumnWidth(1, 200);
    // The address column takes the width the other visible columns leave.
    grdResults_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    for (size_t r = 0; r < rows.size(); ++r) {
        const int row = static_cast<int>(r);
        auto* colour = new QTableWidgetItem;
        colour->setBackground(rows[r].ok ? QColor(0x00, 0xFF, 0x00) : QColor(0xFF, 0x00, 0x00));
        // setItem hands the cell to the table, which deletes it.
        grdResults_->setItem(row, 0, colour);
        grdResults_->setItem(row, 1, new QTableWidgetItem(gui::Q(rows[r].address)));
        grdResults_->setItem(row, 2, new QTableWidgetItem(gui::Q(rows[r].attempts)));
        grdResults_->setItem(row, 3, new QTableWidgetItem(rows[r].ok ? "ok" : "KO"));
    }
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdResults_);
    layout->addLayout(buttons);
    resize(380, 240);
}

}  // namespace ondalink::rs

#include "desktop/binder/FrmBinderAbout.h"
#include "gui/Widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ondalink::binder {
namespace {

using gui::PlainLabel;

}  // namespace

TFrmBinderAbout::TFrmBinderAbout(const std::string& languagePath, const std::string& productVersion,
                                 const std::vector<ModuleVersionRow>& rows, QWidget* parent)
    : QDialog(parent) {
    auto text = [&languagePath](const char* key) { return QString::fromStdString(GetBinderText(languagePath, key)); };
    setWindowTitle(text("DocInfoProduct"));
    showCredits_ = [this] {
        QApplication::beep();
        QMessageBox::information(this, QApplication::applicationName(), kBinderCreditsText);
    };

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    auto* maker = PlainLabel(kCompanyName, this);
    auto* product = PlainLabel(kProductName, this);
    QFont big = product->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    product->setFont(big);
    lblAppVersion_ =
        PlainLabel(productVersion.empty() ? QString() : QString::fromStdString("Version " + productVersion), this);
    auto* copyright = PlainLabel(kCopyright, this);
    auto* lblModuli = PlainLabel(text("InstalledModules"), this);

    grdModuli_ = new QTableWidget(this);
    grdModuli_->setColumnCount(2);
    grdModuli_->setHorizontalHeaderLabels({text("ModuleName"), text("ModuleVersion")});
    grdModuli_->verticalHeader()->hide();
    grdModuli_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdModuli_->setSelectionMode(QAbstractItemView::NoSelection);
    grdModuli_->horizontalHeader()->setStretchLastSection(true);
    // With nothing to list, the grid keeps its one empty row.
    grdModuli_->setRowCount(rows.empty() ? 1 : static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        grdModuli_->setItem(static_cast<int>(r), 0, new QTableWidgetItem(QString::fromStdString(rows[r].name)));
        grdModuli_->setItem(static_cast<int>(r), 1, new QTableWidgetItem(QString::fromStdString(rows[r].version)));
    }
    grdModuli_->setColumnWidth(0, 140);
    grdModuli_->setMinimumSize(360, 200);

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{maker, product, lblAppVersion_, copyright}) texts->addWidget(w);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblModuli);
    layout->addWidget(grdModuli_);
    layout->addLayout(buttons);
}

void TFrmBinderAbout::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    if (typed.size() == 1 && typed[0].unicode() < 128 &&
        CheckAboutSequence(aboutKeys_, static_cast<char>(typed[0].unicode()))) {
        showCredits_();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace ondalink::binder

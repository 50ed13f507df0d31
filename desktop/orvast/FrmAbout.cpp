#include "desktop/orvast/FrmAbout.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "common/GlobalUtils.h"
#include "common/WinUtils.h"
#include "desktop/orvast/OrvastCore.h"
#include "gui/Widgets.h"

namespace ondalink::desktop {
namespace {

using gui::PlainLabel;

}  // namespace

TFrmAbout::TFrmAbout(const std::string& versionLine, const std::string& creditsTitle, const std::string& creditsText,
                     QWidget* parent)
    : QDialog(parent), openLink_([](const std::string& address) { OpenDocument(address); }) {
    setWindowTitle("About Ondalink");
    showCredits_ = [this, creditsTitle, creditsText] {
        QApplication::beep();
        QMessageBox::information(this, QString::fromStdString(creditsTitle), QString::fromStdString(creditsText));
    };

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    auto* maker = PlainLabel(kMakerName, this);
    auto* product = PlainLabel(kProductName, this);
    QFont big = product->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    product->setFont(big);
    lblVersion_ = PlainLabel(QString::fromStdString(versionLine), this);
    auto* copyright = PlainLabel(kMakerCopyright, this);
    // The address is ours, not the network's: a link label is safe here.
    lblLink_ = new QLabel(this);
    lblLink_->setTextFormat(Qt::RichText);
    lblLink_->setText(QString("<a href=\"%1\">%1</a>").arg(QString(kMakerWebAddress).toHtmlEscaped()));
    lblLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    lblLink_->setOpenExternalLinks(false);
    connect(lblLink_, &QLabel::linkActivated, this, [this](const QString&) { openLink_(kMakerWebAddress); });
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{maker, product, lblVersion_, copyright, lblLink_}) {
        texts->addWidget(w);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

void TFrmAbout::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (text.size() == 1 && text[0].unicode() < 128) {
        if (CheckAboutSequence(aboutKeys_, static_cast<char>(text[0].unicode()))) {
            showCredits_();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

}  // namespace ondalink::desktop

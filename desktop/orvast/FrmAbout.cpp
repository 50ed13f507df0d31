#include "desktop/orvast/FrmAbout.h"

#include <QLabel>

#include "common/GlobalUtils.h"
#include "common/WinUtils.h"
#include "desktop/orvast/OrvastCore.h"
#include "gui/Widgets.h"

namespace ondalink::desktop {

using gui::Q;

TFrmAbout::TFrmAbout(const std::string& versionLine, const std::string& creditsTitle, const std::string& creditsText,
                     QWidget* parent)
    : gui::AboutBox({.title = "About Ondalink", .creditsTitle = Q(creditsTitle), .creditsText = Q(creditsText)},
                    parent),
      openLink_([](const std::string& address) { OpenDocument(address); }) {
    AddLine(kMakerName);
    AddLine(kProductName, 6, true);
    lblVersion_ = AddLine(Q(versionLine));
    AddLine(kMakerCopyright);
    // The address is ours, not the network's: a link label is safe here.
    lblLink_ = new QLabel(this);
    lblLink_->setTextFormat(Qt::RichText);
    lblLink_->setText(QString("<a href=\"%1\">%1</a>").arg(QString(kMakerWebAddress).toHtmlEscaped()));
    lblLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external opening off, the label emits linkActivated instead of starting a browser
    // itself, so a click reaches openLink_.
    lblLink_->setOpenExternalLinks(false);
    // openLink_ is read at the time of the click, so an opener set after construction is used; it
    // receives the constant, not the label's href.
    connect(lblLink_, &QLabel::linkActivated, this, [this](const QString&) { openLink_(kMakerWebAddress); });
    AddToTexts(lblLink_);
    AddButton();
}

}  // namespace ondalink::desktop

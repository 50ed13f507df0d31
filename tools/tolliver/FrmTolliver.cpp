/*
 * Builds a message window of fixed width whose height follows the text. The constructor does all
 * the work in a set order: it fills the label, chooses the text's left edge by whether there is an
 * icon, measures the wrapped height, and from that places the panel, the button and the window. No
 * layout is used, so a change to one measure must be carried through the sums below it.
 */
#include "tools/tolliver/FrmTolliver.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "gui/Widgets.h"

namespace ondalink::tools {
namespace {

constexpr int kFormWidth = 440;
constexpr int kMargin = 16;
constexpr int kIconSize = 34;
// 16 + 34 + 12 = 62, which leaves 12 pixels between icon and text.
constexpr int kTextLeftWithIcon = kMargin + kIconSize + 12;
constexpr int kTextLeftWithoutIcon = 20;
constexpr int kTextRight = kFormWidth - 20;
// A message longer than this is cut rather than pushing the button off screen.
constexpr int kMaxTextHeight = 560;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;

QStyle::StandardPixmap IconOfImage(int imageIndex) {
    switch (imageIndex) {
        case 1:
            return QStyle::SP_MessageBoxWarning;
        case 2:
            return QStyle::SP_MessageBoxCritical;
        default:
            return QStyle::SP_MessageBoxInformation;
    }
}

QString LabelText(const std::string& boxText) {
    QString text = gui::Q(boxText);
    // Pairs are replaced before lone CRs; the other way round, each CR LF would become two line
    // breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    return text;
}

}  // namespace

FrmTolliver::FrmTolliver(const std::string& boxText, std::optional<int> imageIndex, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("TFrmTolliver");
    setWindowTitle("Ondalink");

    auto* panel = new QWidget(this);
    panel->setObjectName("pnlMessage");
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(white);

    imgIcon_ = new QLabel(panel);
    imgIcon_->setObjectName("imgIcon");
    imgIcon_->setGeometry(kMargin, kMargin, kIconSize, kIconSize);

    lblMessage_ = new QLabel(panel);
    lblMessage_->setObjectName("lblMessage");
    lblMessage_->setTextFormat(Qt::PlainText);
    // heightForWidth below depends on word wrap being on.
    lblMessage_->setWordWrap(true);
    lblMessage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont bold = lblMessage_->font();
    bold.setBold(true);
    // The bold font must be set before the text is measured, as it takes more room than the normal
    // one.
    lblMessage_->setFont(bold);
    lblMessage_->setText(LabelText(boxText));

    int textLeft = kTextLeftWithIcon;
    if (imageIndex) {
        imgIcon_->setPixmap(style()->standardIcon(IconOfImage(*imageIndex)).pixmap(kIconSize, kIconSize));
    } else {
        imgIcon_->hide();
        textLeft = kTextLeftWithoutIcon;  // keeps the right edge: the text gets wider
    }
    // 420 - 62 = 358 with an icon, 420 - 20 = 400 without.
    const int textWidth = kTextRight - textLeft;
    // Never lower than the icon, so a one-line message still leaves room for it in the panel.
    const int textHeight = std::clamp(lblMessage_->heightForWidth(textWidth), kIconSize, kMaxTextHeight);
    lblMessage_->setGeometry(textLeft, kMargin, textWidth, textHeight);

    const int panelHeight = kMargin + textHeight + kMargin;
    panel->setGeometry(0, 0, kFormWidth, panelHeight);

    btnOk_ = new QPushButton(QStringLiteral("OK"), this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    btnOk_->setGeometry((kFormWidth - kButtonWidth) / 2, panelHeight + 10, kButtonWidth, kButtonHeight);
    QObject::connect(btnOk_, &QPushButton::clicked, this, [this] { close(); });

    // With the smallest text height of 34 the panel is 16 + 34 + 16 = 66 high, the button starts
    // at 76 and the window is 66 + 10 + 26 + 10 = 112 high.
    setFixedSize(kFormWidth, panelHeight + 10 + kButtonHeight + 10);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Comes after setFixedSize, since the centre of rect() is taken from the final size.
        move(screen->availableGeometry().center() - rect().center());
    }
}

}  // namespace ondalink::tools

/*
 * Turns message box flags into a Qt box that is opened without blocking. The flags are split by
 * two lookups, one for the icon and one for a list of button and answer pairs. That list first
 * decides which buttons are shown, then travels with the click handler, which uses it to translate
 * the pressed button back into its answer.
 */
#include "diag/host/HostBoxes.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <vector>

#include "common/GlobalUtils.h"
#include "common/WinUtils.h"
#include "gui/Widgets.h"

namespace ondalink::host {

namespace {

QMessageBox::Icon BoxIcon(unsigned flags) {
    switch (flags & kMbIconMask) {
        case kMbIconError:
            return QMessageBox::Critical;
        case kMbIconQuestion:
            return QMessageBox::Question;
        case kMbIconWarning:
            return QMessageBox::Warning;
        case kMbIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

struct BoxButton {
    QMessageBox::StandardButton button;
    int answer;
};

// A button value without a case of its own falls back to a single OK, so the list is never empty
// and the box can be answered.
std::vector<BoxButton> BoxButtons(unsigned flags) {
    switch (flags & kMbButtonMask) {
        case kMbOkCancel:
            return {{QMessageBox::Ok, kIdOk}, {QMessageBox::Cancel, kIdCancel}};
        case kMbYesNoCancel:
            return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}, {QMessageBox::Cancel, kIdCancel}};
        case kMbYesNo:
            return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}};
        case kMbRetryCancel:
            return {{QMessageBox::Retry, kIdRetry}, {QMessageBox::Cancel, kIdCancel}};
        case kMbAbortRetryIgnore:
            return {{QMessageBox::Abort, kIdAbort}, {QMessageBox::Retry, kIdRetry}, {QMessageBox::Ignore, kIdIgnore}};
        default:
            return {{QMessageBox::Ok, kIdOk}};
    }
}

}  // namespace

QMessageBox* OpenHostBox(QWidget* parent, const std::string& text, unsigned flags,
                         std::function<void(int answer)> onAnswer) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(kHostBoxName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(kProductTitle);
    // CR LF is folded before lone CRs are replaced; in the other order one CR LF would become two
    // line breaks.
    box->setText(gui::Q(ExpandLineBreaks(text)).replace("\r\n", "\n").replace('\r', '\n'));
    box->setTextFormat(Qt::PlainText);
    box->setIcon(BoxIcon(flags));
    QMessageBox::StandardButtons set;
    const std::vector<BoxButton> buttons = BoxButtons(flags);
    for (const BoxButton& b : buttons) set |= b.button;
    box->setStandardButtons(set);
    // The list and the callback are captured by value because this function has long returned when
    // a button is pressed. With the box as context object, the connection ends with the box.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [box, buttons, onAnswer = std::move(onAnswer)](QAbstractButton* clicked) {
                         const QMessageBox::StandardButton pressed = box->standardButton(clicked);
                         for (const BoxButton& b : buttons) {
                             if (b.button == pressed && onAnswer) onAnswer(b.answer);
                         }
                     });
    box->open();
    return box;
}

}  // namespace ondalink::host

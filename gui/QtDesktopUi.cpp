/*
 * Carries out the common units' message boxes, cursor changes, help calls and beeps with Qt.
 * ShowMessageBox and SetCursor compare the calling thread with the application's and either act
 * directly or post the work there: a box blocks its caller until the answer is back, a cursor
 * change does not. ShowInGuiThread turns the flags into an icon and buttons, and the pressed
 * button back into an answer code.
 */
#include "gui/QtDesktopUi.h"

#include "common/HtmlHelp.h"
#include "gui/Widgets.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace ondalink::gui {
namespace {

int ShowInGuiThread(const std::string& text, const std::string& caption, unsigned flags) {
    QMessageBox box;
    box.setWindowTitle(Q(caption));
    // The pairs go first: replacing lone CRs first would turn each CR LF into two line breaks and
    // put an empty line into the text.
    box.setText(Q(text).replace("\r\n", "\n").replace('\r', '\n'));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    switch (flags & kMbIconMask) {
        case kMbIconError:
            box.setIcon(QMessageBox::Critical);
            break;
        case kMbIconQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case kMbIconWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case kMbIconInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    // Ties a Qt button to the answer code the caller gets, so that one table both builds the box
    // and reads its result.
    struct Button {
        QMessageBox::StandardButton button;
        int answer;
    };
    std::vector<Button> buttons;
    switch (flags & kMbButtonMask) {
        case kMbOkCancel:
            buttons = {{QMessageBox::Ok, kIdOk}, {QMessageBox::Cancel, kIdCancel}};
            break;
        case kMbYesNoCancel:
            buttons = {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}, {QMessageBox::Cancel, kIdCancel}};
            break;
        case kMbYesNo:
            buttons = {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}};
            break;
        case kMbRetryCancel:
            buttons = {{QMessageBox::Retry, kIdRetry}, {QMessageBox::Cancel, kIdCancel}};
            break;
        case kMbAbortRetryIgnore:
            buttons = {
                {QMessageBox::Abort, kIdAbort}, {QMessageBox::Retry, kIdRetry}, {QMessageBox::Ignore, kIdIgnore}};
            break;
        // Any other button value gives a box with OK alone.
        default:
            buttons = {{QMessageBox::Ok, kIdOk}};
            break;
    }
    QMessageBox::StandardButtons set;
    for (const Button& b : buttons) set |= b.button;
    box.setStandardButtons(set);
    const int pressed = box.exec();
    for (const Button& b : buttons) {
        if (b.button == pressed) return b.answer;
    }
    // Reached when exec returns something that is none of the offered buttons; the answer then
    // depends on the flags alone.
    return DefaultMessageBoxAnswer(flags);
}

// Qt keeps override cursors on a stack; the programs ask for one cursor at a
// time, so at most one entry is ever kept.
void ApplyCursor(int cursor) {
    if (cursor == kCursorHourGlass) {
        if (QApplication::overrideCursor()) {
            QApplication::changeOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        return;
    }
    // Any value but the hourglass ends here, not just the default cursor. The loop empties the
    // whole stack, including entries that other code may have pushed.
    while (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
    }
}

}  // namespace

int QtDesktopUi::ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return 0;
    }
    // The application's own thread must call directly: a blocking queued call to itself would wait
    // forever.
    if (QThread::currentThread() == app->thread()) {
        return ShowInGuiThread(text, caption, flags);
    }
    int answer = 0;
    // The locals can be captured by reference because this call returns only after the box is
    // answered. A caller must not hold a lock that the application's thread may wait for, or both
    // threads stop.
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowInGuiThread(text, caption, flags); }, Qt::BlockingQueuedConnection);
    return answer;
}

void QtDesktopUi::SetCursor(int cursor) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        ApplyCursor(cursor);
    } else {
        // The cursor is captured by value, since the caller may have returned before this runs.
        QMetaObject::invokeMethod(
            app, [cursor] { ApplyCursor(cursor); }, Qt::QueuedConnection);
    }
}

void QtDesktopUi::ShowHelp(const std::string& helpFile, int context) {
    // The qualified name selects the free function; a plain ShowHelp would find this method and
    // call itself without end.
    ondalink::ShowHelp(helpFile, context);
}

void QtDesktopUi::Beep() {
    QApplication::beep();
}

}  // namespace ondalink::gui

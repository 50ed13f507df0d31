#include "gui/CloseRequests.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include "platform/Paths.h"
#include "platform/StopSignals.h"
#include "platform/WindowClass.h"

namespace ondalink::gui {

namespace {

// Ends every open modal dialog and box, the innermost first, as Cancel or
// Escape would; one that refuses (a dialog that may not close while a test
// runs) is ended all the same: the program is going away.
void EndModalWidgets() {
    for (int guard = 0; guard < 64; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
            if (QApplication::activeModalWidget() == dialog) dialog->done(QDialog::Rejected);
        } else {
            modal->close();
        }
        if (QApplication::activeModalWidget() == modal) modal->hide();
    }
}

// Ends the modal dialogs, then runs close (when there is one) in context's
// thread after the ended dialogs' loops have returned to their callers.
void RequestClose(QObject& context, const std::function<void()>& close) {
    EndModalWidgets();
    if (close) QMetaObject::invokeMethod(&context, close, Qt::QueuedConnection);
}

}  // namespace

CloseRequests::CloseRequests(QObject& context, std::function<void()> close)
    : context_(context), close_(std::move(close)) {}

CloseRequests::~CloseRequests() {
    // The window class's thread may be posting right now: it goes first.
    windowClass_.reset();
    stopNotifier_.reset();
}

void CloseRequests::WatchStopSignals(int signalFd) {
    WatchStopSignals(signalFd, close_);
}

void CloseRequests::WatchStopSignals(int signalFd, std::function<void()> stop) {
    if (signalFd < 0) return;
    stopNotifier_ = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
    QObject::connect(stopNotifier_.get(), &QSocketNotifier::activated, &context_,
                     [this, signalFd, stop = std::move(stop)] {
                         platform::TakeStopSignals(signalFd);
                         RequestClose(context_, stop);
                     });
}

bool CloseRequests::OwnWindowClass(const std::string& className, std::string* error, std::function<void()> activate) {
    auto dir = platform::PrepareObjectDir(platform::ScopeOfObject(className), error);
    if (!dir) return false;
    windowClass_ = platform::WindowClassOwner::Create(
        *dir, className,
        [context = &context_, close = close_, activate = std::move(activate)](platform::WindowCommand command) {
            if (command == platform::WindowCommand::Close && close) {
                // Dropped by Qt when the context is gone by then.
                QMetaObject::invokeMethod(
                    context, [context, close] { RequestClose(*context, close); }, Qt::QueuedConnection);
            }
            if (command == platform::WindowCommand::Activate && activate) {
                QMetaObject::invokeMethod(context, activate, Qt::QueuedConnection);
            }
        },
        error);
    return windowClass_ != nullptr;
}

}  // namespace ondalink::gui

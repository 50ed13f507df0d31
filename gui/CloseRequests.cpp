#include "gui/CloseRequests.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "platform/Paths.h"
#include "platform/WindowClass.h"

namespace ondalink::gui {

CloseRequests::CloseRequests(QObject& context, std::function<void()> close)
    : context_(context), close_(std::move(close)) {}

CloseRequests::~CloseRequests() {
    // The window class's thread may be posting right now: it goes first.
    windowClass_.reset();
    stopNotifier_.reset();
}

void CloseRequests::WatchStopSignals(int signalFd) {
    if (signalFd < 0) return;
    stopNotifier_ = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
    QObject::connect(stopNotifier_.get(), &QSocketNotifier::activated, &context_, [this, signalFd] {
        signalfd_siginfo info;
        while (::read(signalFd, &info, sizeof info) == sizeof info) {
        }
        close_();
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
                QMetaObject::invokeMethod(context, close, Qt::QueuedConnection);
            }
            if (command == platform::WindowCommand::Activate && activate) {
                QMetaObject::invokeMethod(context, activate, Qt::QueuedConnection);
            }
        },
        error);
    return windowClass_ != nullptr;
}

}  // namespace ondalink::gui

#pragma once

// The two ways another process asks a windowed program to close: the close
// command to its window class (CloseWindowByClass of the common units) and
// SIGTERM or SIGINT. Both end in a function run in the user-interface
// thread (the same one, or for the signals one of their own), after every
// modal dialog and box that is open has been ended as its Cancel would: a
// dialog's nested loop would otherwise keep the program running behind the
// closed window.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace ondalink::platform {
class WindowClassOwner;
}

namespace ondalink::gui {

class CloseRequests {
public:
    // close runs in context's thread, later (queued), never inside the call
    // that asked for it. Declare the object after what close uses: it must
    // go first.
    CloseRequests(QObject& context, std::function<void()> close);
    ~CloseRequests();
    CloseRequests(const CloseRequests&) = delete;
    CloseRequests& operator=(const CloseRequests&) = delete;

    // Watches the non-blocking descriptor of platform::BlockStopSignals:
    // each arrival is read and runs close. An invalid descriptor is ignored.
    void WatchStopSignals(int signalFd);
    // The same, with stop run instead of close: for a window whose close
    // asks the user or does more than a stop may (a stop is no user's
    // close). An empty stop does nothing after the dialogs end.
    void WatchStopSignals(int signalFd, std::function<void()> stop);
    // Registers the window class in the folder of its scope; its close
    // command runs close (none when close is empty), its activate command
    // runs activate (none when empty), both queued in context's thread.
    // False and *error when it cannot be registered.
    bool OwnWindowClass(const std::string& className, std::string* error, std::function<void()> activate = {});

private:
    QObject& context_;
    std::function<void()> close_;
    std::unique_ptr<QSocketNotifier> stopNotifier_;
    std::unique_ptr<platform::WindowClassOwner> windowClass_;
};

}  // namespace ondalink::gui

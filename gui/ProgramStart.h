#pragma once

// The start every windowed program of the suite shares: the desktop rule
// before the toolkit is loaded, the application, one instance per machine or
// session with the first one brought forward, the window class other
// programs find and close, the stop signals, and the loop. What a program
// checks in between (rights, settings) stays in its own main.

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "platform/UniqueFd.h"

class QWidget;

namespace ondalink::gui {

class CloseRequests;
class DesktopApplication;

struct ProgramOptions {
    // The application's name (QApplication::applicationName).
    QString name{};
    // Told on stderr when there is no desktop; with errorBoxWithoutDesktop
    // through the common units' error box instead (which, with no desktop,
    // also ends on stderr, under the product's caption).
    std::string noDesktopText = "This program needs a desktop session.";
    bool errorBoxWithoutDesktop = false;
    // How a second start finds the first. None: any number may run.
    // MachineMutex: the mutex instanceObject (CheckSingleInstance, no box).
    // SessionSemaphore: a one-slot semaphore instanceObject in the desktop
    // session's folder; a semaphore that cannot be opened lets this one run.
    enum class Instance { None, MachineMutex, SessionSemaphore };
    Instance instance = Instance::None;
    std::string instanceObject{};
    // The window class that a second start sends ACTIVATE to and that other
    // programs close; empty: none. A class that cannot be registered is
    // passed over: the window works without it.
    std::string windowClass{};
    // SIGTERM and SIGINT end the program in order, whatever dialog or box
    // is open (WindowCommands::stop); otherwise they keep their default
    // (they end the process at once, without its destructors).
    bool stopSignals = false;
    // The window is moved to the middle of the primary screen before it is
    // shown.
    bool centered = true;
};

// What another process may ask of the window; an empty one is ignored.
struct WindowCommands {
    std::function<void()> activate{};
    std::function<void()> close{};
    // A stop signal (with stopSignals), run after the open dialogs and boxes
    // have been ended as their Cancel: the window goes without asking the
    // user anything and without saving, and the program ends as it does
    // when the user closes it. Empty: close, or without one the window's own
    // close (for windows whose close asks nothing).
    std::function<void()> stop{};
};

// The usual answer to ACTIVATE: the window shown in its normal state, on top,
// with the focus.
void BringForward(QWidget& window);

class ProgramStart {
public:
    static constexpr int kNoDesktopExitCode = 1;

    explicit ProgramStart(ProgramOptions options);
    // The claim of the instance goes after the application.
    ~ProgramStart();
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    // The desktop rule, then (blocking the stop signals first when asked)
    // the application. False, after telling noDesktopText, when there is no
    // desktop: main then returns kNoDesktopExitCode. argc and argv must
    // outlive this object. From here on a stop signal ends any box main
    // shows before Run as its Cancel (a box with OK alone: as its OK), so
    // main goes on to its end.
    bool OpenApplication(int& argc, char** argv);
    // True when this is the only instance (always without an Instance), and
    // the claim is held for the life of this object. False when another one
    // runs: it has been sent ACTIVATE on windowClass, and main returns 0.
    // Call after OpenApplication.
    bool ClaimInstance();
    // Serves window (the window class with commands, the stop signals with
    // commands.stop), runs show and ends the serving before it returns
    // show's exit code, so no command reaches a window that is gone. The
    // default show centres (when asked) and shows window, then runs the
    // event loop. A stop signal taken before Run leaves the window unshown:
    // 0, the program's normal end.
    int Run(QWidget& window, WindowCommands commands, std::function<int()> show = {});

private:
    struct Claims;

    void Stop();

    ProgramOptions options_;
    platform::UniqueFd stopFd_;
    std::unique_ptr<Claims> claims_;
    std::unique_ptr<DesktopApplication> app_;
    // What a stop signal does while Run serves the window; set by Run.
    std::function<void()> stop_;
    bool stopped_ = false;
    // Both go before the application they post to.
    std::unique_ptr<CloseRequests> stopRequests_;
    std::unique_ptr<CloseRequests> requests_;
};

}  // namespace ondalink::gui

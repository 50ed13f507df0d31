#pragma once

// The program as a front-end sees it: the headless loop and the tray
// front-end (a separate library, loaded only with a desktop) both drive the
// server through this interface and nothing else. Qt-free.

#include <functional>
#include <memory>
#include <string>

#include "server/core/TimerControl.h"

namespace ondalink {
class DesktopUi;
}

namespace ondalink::server {

class ServerFrontEnd {
public:
    using Work = std::function<void()>;
    // Runs work in the front-end's main thread; callable from any thread.
    using Poster = std::function<void(Work)>;

    virtual ~ServerFrontEnd() = default;

    // Builds the server on the front-end's timers and starts it: true when
    // it runs (the front-end then runs its loop), false after a fatal start
    // error (already reported).
    virtual bool Start(TimerControl& timers) = 0;
    virtual void MainTick() = 0;
    virtual void CommandTick() = 0;
    // Stops the server; main thread.
    virtual void Stop() = 0;
    // From now on a request to close the window (CLOSE to the window class,
    // SIGTERM) runs close through post. A request that came earlier is
    // delivered at once.
    virtual void RouteCloseRequests(Poster post, Work close) = 0;
    // A descriptor that becomes readable when SIGTERM or SIGINT arrives
    // (-1: none); ReadCloseSignal consumes it and requests the close.
    virtual int CloseSignalFd() const = 0;
    virtual void ReadCloseSignal() = 0;
    // The Exit command's question (language file, VARROW/StopServerQuest)
    // in the program's box; true when the server should stop. Main thread.
    virtual bool ConfirmExit() = 0;
    // Puts the front-end's boxes into the program's DesktopUiHook (nullptr
    // takes them back): the hook of a loaded library is not the program's.
    virtual void InstallDesktopUi(std::shared_ptr<DesktopUi> ui) = 0;
    // "Version ..." of the program file, for the About window.
    virtual std::string VersionText() = 0;
};

// The entry point of the tray library (libVarrowTray.so): runs the tray
// front-end until the window closes. The exit code of the program; -1 when
// no desktop could be reached (nothing was started: the caller runs the
// server headless).
using VarrowTrayRunFunction = int (*)(ServerFrontEnd* program, int argc, char** argv);
inline constexpr const char* kVarrowTrayLibrary = "libVarrowTray.so";
inline constexpr const char* kVarrowTrayEntry = "VarrowTrayRun";

}  // namespace ondalink::server

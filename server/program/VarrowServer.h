#pragma once

// The start and stop of the UPS server: settings, model, link, services and
// timers in their order, each start error reported with its number and text
// (the port errors 100005, 100006 and 100010 leave the server running
// without that port), and the stop that frees everything again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/NTEventLogger.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "server/core/EventActionRunner.h"
#include "server/core/ScheduleHook.h"
#include "server/core/ServerCore.h"
#include "server/core/TimerControl.h"
#include "server/services/ListeningService.h"

namespace ondalink::server {

// Start error numbers of the server (texts: the language file's ERRORS).
inline constexpr int kErrServerCannotStart = 100001;  // appended to every fatal error
inline constexpr int kErrServerObjects = 100002;
inline constexpr int kErrSocketNotSupported = 100005;
inline constexpr int kErrListenPortInUse = 100006;
inline constexpr int kErrAlivePortInUse = 100010;

// How long the stop waits for an autonomy test's stop command to reach the
// UPS and complete.
inline constexpr int64_t kStopTestLimitMs = 10000;

// The parts the server is built from. Every empty member takes the
// production default.
struct ServerParts {
    UpsLinkFactory MakeLink;                                                               // MakeUpsLink
    ProtocolDriverFactory MakeDriver;                                                      // MakeProtocolDriver
    std::function<std::unique_ptr<EventActionRunner>(EventActionHost&)> MakeActionRunner;  // MakeEventActionRunner
    std::function<std::unique_ptr<DiagnosticService>(ServerCore&)> MakeDiagnosticService;  // DiagService
    std::function<std::unique_ptr<ListeningService>(ServerCore&)> MakeAliveService;
    std::function<std::unique_ptr<ScheduleHook>(ServerCore&)> MakeSchedule;  // CoreSchedule
    ScriptRunner RunScript;                                                  // hidden ["/bin/sh", path]
    // Shows a start error without waiting (the message box program, icon 16).
    std::function<void(const std::string& text)> ShowError;
};

class VarrowServer {
public:
    // registry and clock outlive the server; timers drive its ticks.
    VarrowServer(platform::Clock& clock, platform::Registry& registry, TimerControl& timers, ServerParts parts = {});
    ~VarrowServer();
    VarrowServer(const VarrowServer&) = delete;
    VarrowServer& operator=(const VarrowServer&) = delete;

    // StartServer: true when the server runs; false after a fatal start
    // error, which has been reported and has stopped everything.
    bool StartServer(bool debugMode, bool serviceMode);
    // Stops and frees everything; safe after a partial start and when
    // called twice. Main thread, without the server lock.
    void StopServer();
    // Shows and logs the text of a start error; true when it is fatal (the
    // server has then been stopped).
    bool ReportStartError(int number);
    // The text of a start error ("$" filled where the number has one).
    std::string StartErrorText(int number);

    ServerCore& Core() { return core_; }
    bool DebugMode() const { return debugMode_; }
    bool ServiceMode() const { return serviceMode_; }
    // The diagnostic service (nullptr before the start and after the stop).
    DiagnosticService* Diagnostic() { return diagnostic_.get(); }

private:
    int CreateServerObjects();
    int ActivateDiagnosticService();
    int ActivateAliveService();
    int StartLinkAndTimers();
    // Opens the system log's source "UPS Server" (on the NT family, always
    // on Linux); false, with the reason logged, when it cannot be opened.
    bool OpenEventLog();
    void StopAutonomyTest();
    void FreeServerObjects();
    std::string ErrorsText(int number);

    platform::Clock& clock_;
    platform::Registry& registry_;
    TimerControl& timers_;
    ServerParts parts_;
    ServerCore core_;
    bool debugMode_ = false;
    bool serviceMode_ = false;
    bool stopped_ = true;    // until StartServer runs
    bool logReady_ = false;  // the language file was found: start errors can be logged
    std::unique_ptr<DiagnosticService> diagnostic_;
    std::unique_ptr<ListeningService> alive_;
    std::unique_ptr<ScheduleHook> schedule_;
    std::unique_ptr<TNTEventLog> eventLog_;
};

}  // namespace ondalink::server

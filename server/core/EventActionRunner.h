#pragma once

// The seam between the status evaluation and the actions of an event. The
// evaluation raises numbered events (0..21); a runner carries out the
// event's action list (the "UPS Server" values Event<n>: "$POPUP", "$LOG",
// "$SHUTDOWN", "$R_SHUT", ...). The server's runner is built by
// MakeEventActionRunner (server/actions); tests pass their own.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"
#include "common/NTEventLogger.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "platform/Clock.h"
#include "server/core/ServerData.h"
#include "server/core/ServerLog.h"

namespace ondalink::server {

// What the actions may use of the server core. Every call comes from the
// thread that raised the event (the main thread, or a client's thread for
// the server-shutdown request) with the server lock held, except
// WriteLogLine and a ShutdownLocalComputer that waited for remote commands:
// those come from a remote-command worker without it. The references stay
// valid for the runner's lifetime.
class EventActionHost {
public:
    virtual ~EventActionHost() = default;

    // The settings (EventActions, Srv*, Email*, InstallPath, LanguagePath).
    virtual TSetupData& Setup() = 0;
    virtual TUpsData& Ups() = 0;
    // The run-time state: ShutdownStarted, SchedShutdownDue, SchedWarningDue,
    // ServerInfo.OwnProgramName.
    virtual TServerData& State() = 0;
    virtual platform::Clock& Clock() = 0;
    // The server log the actions write to (nothing while logging is off).
    virtual LogLineSink& Log() = 0;
    // Appends one line to the server log from a thread that does not hold
    // the server lock (the remote-shutdown worker): takes the lock itself.
    virtual void WriteLogLine(std::string_view text) = 0;
    // The scheduler prefix of log lines about scheduled jobs: the language
    // text LOGS/"SchedulerName" and one blank.
    virtual const std::string& SchedulerPrefix() const = 0;
    // Seconds left before the shutdown is due (may be negative).
    virtual int32_t TimeToShutdown() const = 0;
    // The local shutdown: the UPS-off request (when set up), then the local
    // shutdown script. scheduled: a schedule entry caused it; upsOnEnabled:
    // UpsOnEnabled as event 10 saw it (a client's shutdown holds it off for
    // its event only, and the call may come after the event). Takes the
    // server lock itself: it is also called by the remote-command worker,
    // once the remote commands sent before the "$SHUTDOWN" have ended.
    virtual void ShutdownLocalComputer(bool scheduled, bool upsOnEnabled) = 0;
    // The system event-log writer; nullptr while it is not open.
    virtual TNTEventLog* EventLog() = 0;
    // True when the server was started in service mode ("/SRV").
    virtual bool ServiceMode() const = 0;
};

class EventActionRunner {
public:
    virtual ~EventActionRunner() = default;

    // ExecuteEventActions: runs the actions of the list whose item 0 is
    // eventNumber, in order, with arguments filling the "$" marks of the
    // texts. Returns shutdownWanted, set to true by a "$SHUTDOWN" action of an
    // event other than 10 while SrvDownEnabled (event 10 then follows at the
    // end of the same evaluation). "$SHUTDOWN" always sets ShutdownStarted;
    // for event 10 with SrvDownEnabled it runs ShutdownLocalComputer
    // (scheduled := SchedShutdownDue, with UpsOnEnabled as it is now) once
    // the remote commands queued before it by the same list (or by the list
    // whose "$SHUTDOWN" asked for event 10) have been sent or have failed:
    // at once when there are none, otherwise later from the remote-command
    // worker. Nothing here waits.
    virtual bool RunEventActions(int eventNumber, const StringList& arguments, bool shutdownWanted) = 0;
    // Called once while the server stops, before its objects are freed and
    // without the server lock: sends the remote-shutdown commands still
    // queued (each bounded by its time-outs), runs a local shutdown that
    // waited for them, and ends their workers. Runs in the main thread.
    virtual void Stop() {}
};

}  // namespace ondalink::server

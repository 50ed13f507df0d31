/*
 * Brings the UPS server up from its stored settings to a running link, services and timers, and
 * takes it down again. StartServer loads the paths and the model, opens the link, has the
 * factories build the services around core_, activates the ports, connects the link and turns the
 * timers on, in that order. A step gives 0 or an error number; ReportStartError shows the number's
 * text and tells whether the start must end, in which case StopServer has already run. Setup and
 * state are read under the core's lock, while slow calls such as a service's Activate or the
 * runner's Stop are made without it.
 */
#include "server/program/VarrowServer.h"

#include <cstring>

#include <fmt/format.h>

#include "common/GlobalUtils.h"
#include "common/ServerSettings.h"
#include "common/WinUtils.h"
#include "common/protocol/DiagCodes.h"
#include "common/protocol/InternalRequests.h"
#include "server/actions/EventActions.h"
#include "server/schedule/CoreSchedule.h"
#include "server/services/AliveService.h"
#include "server/services/DiagReplies.h"
#include "server/services/DiagService.h"

namespace ondalink::server {

namespace {

// Fills only the empty factories, so a caller can replace one part and keep the other defaults.
// RunScript stays as given: when it is empty, the constructor installs no script runner.
ServerParts WithDefaults(ServerParts parts) {
    if (!parts.MakeLink) parts.MakeLink = MakeUpsLink;
    if (!parts.MakeDriver) parts.MakeDriver = MakeProtocolDriver;
    if (!parts.MakeActionRunner) parts.MakeActionRunner = MakeEventActionRunner;
    if (!parts.MakeDiagnosticService) {
        parts.MakeDiagnosticService = [](ServerCore& core) { return std::make_unique<DiagService>(core); };
    }
    // This default reads the remote-shutdown servers from Setup while it builds the service, so it
    // must not run before the settings are loaded.
    if (!parts.MakeAliveService) {
        parts.MakeAliveService = [](ServerCore& core) {
            std::lock_guard lock(core.Lock());
            return std::make_unique<AliveService>(
                kAliveReadTimeoutMs, RemoteShutdownServers(core.Setup()),
                [&core](const std::string& peer, int error) { core.NoteRefusedThread(peer, error); });
        };
    }
    if (!parts.MakeSchedule) {
        parts.MakeSchedule = [](ServerCore& core) { return std::make_unique<CoreSchedule>(core); };
    }
    if (!parts.ShowError) parts.ShowError = [](const std::string& text) { ShowErrorMessage(text, true); };
    return parts;
}

}  // namespace

// parts_ must stay declared before core_: members are built in declaration order, and core_ takes
// the link and driver factories that WithDefaults has filled in.
VarrowServer::VarrowServer(platform::Clock& clock, platform::Registry& registry, TimerControl& timers,
                           ServerParts parts)
    : clock_(clock),
      registry_(registry),
      timers_(timers),
      parts_(WithDefaults(std::move(parts))),
      core_(clock, registry, parts_.MakeLink, parts_.MakeDriver) {
    core_.SetTimerControl(&timers_);
    // Events raised before the server's objects exist (a start error's stop)
    // run the server's own actions.
    (void)core_.SetActionRunner(MakeEventActionRunner(core_));
    if (parts_.RunScript) core_.SetScriptRunner(parts_.RunScript);
}

VarrowServer::~VarrowServer() {
    StopServer();
}

// Takes the lock although StartErrorText calls it with the lock already held, so the server lock
// has to be recursive.
std::string VarrowServer::ErrorsText(int number) {
    std::lock_guard lock(core_.Lock());
    return ExpandLineBreaks(ReadLangText(core_.Setup().LanguagePath, "ERRORS", std::to_string(number)));
}

std::string VarrowServer::StartErrorText(int number) {
    // A built-in text, because after this error the language file cannot be counted on;
    // StartServer leaves logReady_ false for the same number.
    if (number == kErrInvalidSetup) return kInvalidSetupText;
    std::lock_guard lock(core_.Lock());
    const TServerSetup& server = core_.Setup().ServerSetup;
    switch (number) {
        case 100004:
            return ExpandText(ErrorsText(number), server.UpsDevice);
        case kErrListenPortInUse:
            return ExpandText(ErrorsText(number), std::to_string(server.SrvListenPort));
        case kErrAlivePortInUse:
            return ExpandText(ErrorsText(number), std::to_string(server.RsAlivePort));
        case kErrServerObjects:
        case 100003:
        case kErrSocketNotSupported:
        case 100007:
            return ErrorsText(number);
        default:
            // Numbers outside the server's own range are taken as system error numbers: 2 gives
            // strerror's text for it followed by "(error code: 2)".
            return fmt::format("{} (error code: {})", std::strerror(number), number);
    }
}

// Callers write "result != 0 && ReportStartError(result)", so a false return lets the start go on.
// With 100006 the text names the listen port, is shown and logged, and the server runs without
// that port; with 100002 the text of 100001 is added, StopServer runs and the start ends.
bool VarrowServer::ReportStartError(int number) {
    bool fatal = number != kErrSocketNotSupported && number != kErrListenPortInUse && number != kErrAlivePortInUse;
    std::string text = StartErrorText(number);
    if (fatal) {
        std::string cannotStart = ErrorsText(kErrServerCannotStart);
        parts_.ShowError(text + "\r\n" + cannotStart);
        // Without the language file there is nothing to log with; any
        // later error, an invalid link setup among them, is logged.
        if (logReady_) core_.AppendLogLine(text + " - " + cannotStart);
        StopServer();
        return true;
    }
    parts_.ShowError(text);
    // No check of logReady_ is needed in StartServer's case: the port errors come from the
    // activations, which run only after the paths were loaded.
    core_.AppendLogLine(text);
    return false;
}

// Returns 0, the link's own error number, or kErrServerObjects when a factory throws a
// std::exception or returns null. Objects made before the failure stay in their members until
// FreeServerObjects releases them.
int VarrowServer::CreateServerObjects() {
    int result = core_.OpenUpsLink(debugMode_);
    if (result != 0) return result;
    try {
        diagnostic_ = parts_.MakeDiagnosticService(core_);
        alive_ = parts_.MakeAliveService(core_);
        schedule_ = parts_.MakeSchedule(core_);
        std::unique_ptr<EventActionRunner> runner = parts_.MakeActionRunner(core_);
        if (!diagnostic_ || !alive_ || !schedule_ || !runner) return kErrServerObjects;
        {
            std::lock_guard lock(core_.Lock());
            core_.SetReplySink(diagnostic_.get());
            core_.SetSchedule(schedule_.get());
            // The swap hands back the runner the constructor installed; keeping it in the local
            // lets it be stopped after the lock is released.
            runner = core_.SetActionRunner(std::move(runner));
        }
        // The runner of the start's first moments goes without the lock.
        if (runner) runner->Stop();
    } catch (const std::exception&) {
        return kErrServerObjects;
    }
    return 0;
}

// The port is copied under the lock and Activate runs without it. The socket codes become start
// error numbers that tell the two ports apart: an address in use is 100006 here and 100010 in
// ActivateAliveService. Other codes pass through unchanged and count as fatal.
int VarrowServer::ActivateDiagnosticService() {
    uint16_t port;
    {
        std::lock_guard lock(core_.Lock());
        port = core_.Setup().ServerSetup.SrvListenPort;
    }
    int result = diagnostic_->Activate(port);
    if (result == platform::kWsaSocketNotSupported) return kErrSocketNotSupported;
    if (result == platform::kWsaAddressInUse) return kErrListenPortInUse;
    return result;
}

int VarrowServer::ActivateAliveService() {
    uint16_t port;
    {
        std::lock_guard lock(core_.Lock());
        port = core_.Setup().ServerSetup.RsAlivePort;
    }
    int result = alive_->Activate(port);
    if (result == platform::kWsaSocketNotSupported) return kErrSocketNotSupported;
    if (result == platform::kWsaAddressInUse) return kErrAlivePortInUse;
    return result;
}

// The timers start only once the link is connected, so a failed connect leaves them as they were.
int VarrowServer::StartLinkAndTimers() {
    int result = core_.ConnectUpsLink();
    if (result != 0) return result;
    timers_.SetMainTimerEnabled(true);
    timers_.SetCommandTimerEnabled(true);
    return 0;
}

bool VarrowServer::StartServer(bool debugMode, bool serviceMode) {
    debugMode_ = debugMode;
    serviceMode_ = serviceMode;
    // Cleared before a step can fail: StopServer returns at once while this is true, and a fatal
    // error would then free nothing.
    stopped_ = false;
    {
        std::lock_guard lock(core_.Lock());
        TServerInfo& info = core_.State().ServerInfo;
        info.StartPending = true;
        info.IdentifyPending = true;
        info.IsNt = IsWinNT();
        info.OwnProgramName = std::string(info.IsNt && serviceMode ? kServiceWrapperProgram : kVarrowProgram);
        core_.SetServiceMode(serviceMode);
    }

    int result;
    {
        std::lock_guard lock(core_.Lock());
        result = LoadServerPaths(core_.Setup(), registry_);
        logReady_ = result != kErrInvalidSetup;
        if (logReady_) core_.AppendLogLine(core_.LogText("NewSessionStart"));
    }
    if (result != 0 && ReportStartError(result)) return false;
    {
        std::lock_guard lock(core_.Lock());
        result = LoadUpsModel(core_.Setup(), core_.Ups(), core_.State().ReplyTimeouts, registry_);
        // A hand-edited value the replies must clean is told once, here,
        // not at every reply that carries it.
        if (result == 0) {
            for (std::string_view name : StoredReplyTextsToClean(core_.Setup(), core_.Ups())) {
                core_.AppendLogLine(ExpandText(core_.LogText("ReplyTextCleaned"), name));
            }
        }
    }
    if (result != 0 && ReportStartError(result)) return false;
    core_.SettingsLoaded();
    core_.ResetServerState();

    result = CreateServerObjects();
    if (result != 0 && ReportStartError(result)) return false;

    {
        std::lock_guard lock(core_.Lock());
        core_.SetSchedulerPrefix(core_.LogText("SchedulerName") + " ");
        // Works only after CreateServerObjects has given the core its schedule.
        core_.Schedule().ReloadSchedule();
    }

    result = ActivateDiagnosticService();
    if (result != 0 && ReportStartError(result)) return false;
    bool aliveEnabled;
    {
        std::lock_guard lock(core_.Lock());
        // The alive service is built in either case; this setting decides only whether its port is
        // opened.
        aliveEnabled = core_.Setup().ServerSetup.RsAliveEnabled != 0;
    }
    if (aliveEnabled) {
        result = ActivateAliveService();
        if (result != 0 && ReportStartError(result)) return false;
    }
    result = StartLinkAndTimers();
    if (result != 0 && ReportStartError(result)) return false;

    // A server whose "$MSLOG" actions would silently write nothing does not
    // start: the system log's source must open.
    if (!OpenEventLog() && ReportStartError(kErrServerObjects)) return false;
    {
        std::lock_guard lock(core_.Lock());
        // The evaluation can raise events, so it waits until the action runner, the schedule and
        // the event log are in place.
        core_.EvaluateUpsStatus();
        core_.RestartWithIdentify();
    }
    return true;
}

// A failure is logged here with its reason, while StartServer reports it under the general number
// 100002, which is fatal. The link and timers are already running then, and the stop takes them
// down.
bool VarrowServer::OpenEventLog() {
    std::lock_guard lock(core_.Lock());
    if (!core_.State().ServerInfo.IsNt) return true;
    auto eventLog = std::make_unique<TNTEventLog>(registry_);
    eventLog->SetAppName("UPS Server");
    try {
        eventLog->Open();
    } catch (const ENTLogError& e) {
        core_.AppendLogLine(e.what());
        return false;
    }
    // eventLog_ owns the log and the core gets a plain pointer, so FreeServerObjects clears the
    // pointer before it destroys the log.
    eventLog_ = std::move(eventLog);
    core_.SetEventLog(eventLog_.get());
    return true;
}

// Runs the command ticks itself, since StopServer occupies the main thread and the timer cannot
// fire meanwhile.
void VarrowServer::StopAutonomyTest() {
    const std::string line = FrameInternalRequest(protocol::ReqAutonomyTest, {"0"});
    core_.QueueIpCommand(kStopSource, line, true);
    // The stop must reach the UPS even when a transaction is under way: tick
    // until it has been handed over and completed, within a bounded time.
    // Waits happen without the lock so that the link can deliver the reply.
    const int64_t deadline = clock_.MonotonicMs() + kStopTestLimitMs;
    for (;;) {
        core_.CommandTick();
        {
            std::lock_guard lock(core_.Lock());
            const TTcpCmdInfo& cmd = core_.State().TcpCmdInfo;
            bool queued = core_.Queue().Holds(kStopSource, line);
            bool current = cmd.Source == kStopSource && cmd.Code == protocol::MsgAutonomyTest;
            // While the line is queued behind another command the loop goes on; once it is the
            // current command, it goes on until no request is pending. The limit of 10000 ms is
            // tested after a tick, so at least one tick is made.
            if (!queued && (!current || !core_.RequestPending())) break;
        }
        if (clock_.MonotonicMs() >= deadline) break;
        clock_.SleepMs(kCommandTickMs);
    }
}

void VarrowServer::StopServer() {
    if (stopped_) return;
    stopped_ = true;
    bool testRunning;
    {
        std::lock_guard lock(core_.Lock());
        const std::string& test = core_.Ups().Test.AutonomyTestState;
        // Without a manager no stop command is queued, and the wait of up to ten seconds is
        // skipped.
        testRunning = (test == "1" || test == "2") && core_.Manager() != nullptr;
    }
    // The test's stop completes other requests on its way, and each of their
    // evaluations would raise the stop event: the server counts as stopping
    // once the test has been stopped.
    if (testRunning) StopAutonomyTest();
    {
        std::lock_guard lock(core_.Lock());
        // Must come before the evaluation, which raises the stop event because of this flag; the
        // runner is stopped further down so that the event's commands still go out.
        core_.State().ServerInfo.Stopping = true;
        core_.Shutdown().SaveBatteryCharge();
        core_.EvaluateUpsStatus();
    }
    if (diagnostic_) diagnostic_->Deactivate();
    timers_.SetMainTimerEnabled(false);
    timers_.SetCommandTimerEnabled(false);
    // The remote-shutdown commands still queued (the stop event's among
    // them) go out, each within its time-outs; their worker logs under the
    // server lock, so it is not held here.
    if (EventActionRunner* runner = core_.ActionRunner()) runner->Stop();
    FreeServerObjects();
}

// The core's plain pointers are cleared under the lock before the objects behind them are
// destroyed. A partial start may have left some members null, hence the checks.
void VarrowServer::FreeServerObjects() {
    core_.CloseUpsLink();
    if (alive_) alive_->Deactivate();
    {
        std::lock_guard lock(core_.Lock());
        core_.SetReplySink(nullptr);
        core_.SetSchedule(nullptr);
        core_.SetEventLog(nullptr);
        core_.Setup().UpsSetup.EventActions.clear();
        TUpsData& ups = core_.Ups();
        ups.Events.List.clear();
        ups.Calendar.Steps.clear();
        ups.AlarmTextTable.Entries.clear();
        ups.ActiveAlarmList.Entries.clear();
        ups.EventTextTable.Entries.clear();
        ups.ModularEventList.List.clear();
        ups.Info.ModuleList.clear();
        ups.Info.ModuleList.shrink_to_fit();
        core_.State().TcpCmdInfo.Params.clear();
        core_.Setup().UpsSetup.UsbIds.clear();
        if (schedule_) schedule_->Clear();
    }
    diagnostic_.reset();
    alive_.reset();
    schedule_.reset();
    eventLog_.reset();
}

}  // namespace ondalink::server

#pragma once

// The UPS server's core: the records (settings, UPS data, run-time state),
// the server lock, the request queue, the transaction manager and the two
// tick handlers. It is Qt-free and knows no event loop: the headless loop or
// the tray front-end calls MainTick every second and CommandTick every
// 100 ms through TimerControl; link readers and client threads call in
// under the lock.
//
// Lock: one recursive server lock guards every member below. Lock order:
// server lock, then a TCP service's connection list or the manager's lock.
// Freeing the link (CloseUpsLink) joins its reader, which may wait for the
// server lock: it runs without it.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/GlobalUtils.h"
#include "common/NTEventLogger.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "server/core/EventActionRunner.h"
#include "server/core/ExchangeRecords.h"
#include "server/core/IpCommandQueue.h"
#include "server/core/LocalShutdown.h"
#include "server/core/RefusedThreadNotice.h"
#include "server/core/ReplySink.h"
#include "server/core/ScheduleHook.h"
#include "server/core/ServerData.h"
#include "server/core/ServerLog.h"
#include "server/core/StatusEvaluation.h"
#include "server/core/TimerControl.h"
#include "server/protocols/UpsManager.h"

namespace ondalink::server {

// Starts the local shutdown script; the default runs it hidden, in the
// server's own context (["/bin/sh", path]), not waiting.
using ScriptRunner = std::function<void(const std::string& path)>;

// Requests a command tick answers without the UPS (from the record, or
// with nothing to send) before it lets go of the server lock.
inline constexpr size_t kAnswersPerCommandTick = 64;

class ServerCore final : public EventActionHost, public StatusEvaluationHost, public LocalShutdownHost {
public:
    ServerCore(platform::Clock& clock, platform::Registry& registry, UpsLinkFactory makeLink,
               ProtocolDriverFactory makeDriver);
    ~ServerCore() override;
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    // The server lock.
    std::recursive_mutex& Lock() const { return lock_; }

    // ---- Wiring (main thread, before the timers start) --------------------
    // None of these objects is owned; each must outlive the core or be
    // replaced before it goes. Nullptr puts the inert default back.
    void SetTimerControl(TimerControl* timers) { timers_ = timers; }
    void SetReplySink(ReplySink* sink);
    void SetSchedule(ScheduleHook* schedule);
    void SetEventLog(TNTEventLog* eventLog) { eventLog_ = eventLog; }
    // The runner of the events' actions; nullptr raises events without
    // actions. Returns the runner it replaces, for the caller to free
    // without the server lock (a runner may join a worker that logs).
    [[nodiscard]] std::unique_ptr<EventActionRunner> SetActionRunner(std::unique_ptr<EventActionRunner> runner);
    void SetScriptRunner(ScriptRunner runner) { scriptRunner_ = std::move(runner); }
    void SetServiceMode(bool serviceMode) { serviceMode_ = serviceMode; }
    void SetSchedulerPrefix(std::string prefix) { schedulerPrefix_ = std::move(prefix); }
    EventActionRunner* ActionRunner() { return runner_.get(); }

    // ---- Start and stop -----------------------------------------------------
    // Loads nothing itself: the start fills Setup() and Ups(), then calls
    // SettingsLoaded so the learned values know the stored charge.
    void SettingsLoaded();
    // Builds the transaction manager and its link (OpenUpsLink). 0 or the
    // link's error number.
    int OpenUpsLink(bool debugMode);
    // ConnectUpsLink: 0 or the link's error number; 100000 without a link.
    int ConnectUpsLink();
    // Frees the link and the manager. Call it without the server lock.
    void CloseUpsLink();
    UpsManager* Manager() { return manager_.get(); }

    // ---- Request queue (any thread, under the lock) ------------------------
    // QueueIpCommand: adds the entry (see IpCommandQueue) and asks for a
    // command tick. preferred: the request comes from this computer or from
    // a connection that proved the monitor password.
    bool QueueIpCommand(std::string_view source, std::string_view line, bool urgent, bool preferred = false);
    // True when the request line of source may be answered from the record
    // now, without a transaction of its own (ExchangeRecords): its exchange
    // completed within the last poll period, and source has no request
    // waiting or under way (its replies keep their order).
    bool AnswersFromRecord(std::string_view source, std::string_view line) const;
    // QueueIpCommand ("@", FrameInternalRequest (code, params), urgent).
    void QueueInternalRequest(int32_t code, const StringList& params) override;
    const IpCommandQueue& Queue() const { return queue_; }
    // True when a client request of source may be queued now: its address
    // has fewer than its bound waiting (IpCommandQueue::Admits).
    bool AdmitsRequestOf(std::string_view source) const;
    // Waits up to ms for room in the bound of source's address, or less:
    // woken when an entry of that address leaves the queue, one waiter for
    // each request that may follow. lock holds the server lock once (not
    // recursively); it is released while waiting. The caller looks again.
    void WaitForRoom(std::unique_lock<std::recursive_mutex>& lock, std::string_view source, int64_t ms);
    // Requests of source not over yet: its queued entries, and the one under
    // way when it is source's or answered with it.
    size_t PendingRequests(std::string_view source) const;
    // Drops the queued entries of source (its connection closed); the one
    // under way runs to its end, its reply going nowhere.
    void DropRequestsOf(std::string_view source);
    // True once the UPS has answered since the link was opened or lost.
    bool ReplyOk() const;
    // A connection of peer was closed because the system refused its thread
    // (errno error). Logged at most once a minute (RefusedThreadNotice);
    // takes the server lock only for that line. Any thread, without the lock.
    void NoteRefusedThread(const std::string& peer, int error);

    // ---- Ticks and transactions (main thread) -------------------------------
    void MainTick();
    void CommandTick();
    // Takes the first queued request and hands it to the manager. True when
    // a transaction started; false when the request was answered at once (or
    // could not be run), so the next one may follow without waiting a tick.
    bool ProcessNextIpCommand();
    // Finishes the request under way: log lines, replies, evaluation.
    void CompleteIpCommand();
    // Wakes the connections whose requests were settled since the last call
    // (ReplySink::RequestSettled). The ticks and the link's deliveries call
    // it once they have let go of the server lock, so that no connection is
    // woken only to wait for it.
    void WakeSettled();
    // Resynchronises the link and asks for the identification, bypassing the queue.
    void RestartWithIdentify();
    void ResetServerState();
    // EvaluateUpsStatus.
    void EvaluateUpsStatus();
    // The monotonic time by which CommandTick has work: now when a
    // completion, a queued request or a lost link waits; the reply deadline
    // while a transaction runs; nothing when idle (queueing and replies kick
    // the tick).
    std::optional<int64_t> CommandWorkDueMs() const;
    // The request under way still has to be completed (its transaction runs,
    // or it has not been completed yet).
    bool RequestPending() const;

    // ---- Records (under the lock) ----------------------------------------------
    TSetupData& Setup() override { return setup_; }
    TUpsData& Ups() override { return ups_; }
    TServerData& State() override { return state_; }
    platform::Clock& Clock() override { return clock_; }
    ServerLog& Log() override { return log_; }
    LocalShutdown& Shutdown() { return localShutdown_; }
    ScheduleHook& Schedule() { return *schedule_; }

    // ---- EventActionHost and LocalShutdownHost ----------------------------------
    // Appends one line to the server log (nothing while logging is off).
    void AppendLogLine(std::string_view text) override;
    void WriteLogLine(std::string_view text) override { AppendLogLine(text); }
    const std::string& SchedulerPrefix() const override { return schedulerPrefix_; }
    int32_t TimeToShutdown() const override;
    void ShutdownLocalComputer(bool scheduled, bool upsOnEnabled) override;
    TNTEventLog* EventLog() override { return eventLog_; }
    bool ServiceMode() const override { return serviceMode_; }
    std::string LogText(std::string_view key) const override;
    std::optional<TScheduleRecord> ScheduleEntry(int32_t index) const override;
    void RunShutdownScript(const std::string& path) override;
    void EvaluateStatus() override { EvaluateUpsStatus(); }

    // ---- StatusEvaluationHost -----------------------------------------------------
    void DropQueuedRequests() override;
    void AnnounceLinkLost() override;
    void AnnounceLinkRestored() override;
    void WriteDataSample() override;
    void HoldRequestsMs(int64_t ms) override;

private:
    void SendReply(const std::string& source, std::string_view value, int code);
    // Notes that a request of a client source is over; its connection is
    // woken by WakeSettled.
    void Settle(const std::string& source);
    // Settles the sources answered with the request under way and forgets
    // them; with answer, each first gets the reply of its own request.
    void SettlePartners(bool answer);
    // The driver's name of the exchange the request line of source needs:
    // for a client's read or any of the server's own requests.
    std::string DriverExchangeOf(std::string_view source, std::string_view line) const;
    // The exchange the request line of source shares (SharedExchangeOf with
    // the driver's name for it).
    std::string ExchangeOf(std::string_view source, std::string_view line) const;
    // Milliseconds for which a completed exchange answers reads: the poll
    // period.
    int64_t RecordPeriodMs() const;
    // Wakes, for each address with waiters, one waiter a free place.
    void NotifyRoom();
    // The same for the address of source alone.
    void NotifyRoomOf(std::string_view source);
    void CompleteAutonomyTest(const std::string& prefix, bool& evaluate);
    // The ticks' work under the server lock; their settled connections are
    // woken after it.
    void MainTickLocked();
    void CommandTickLocked();
    void Kick();
    // Takes every queued UPS-off request out (the link was lost), logging
    // that the UPS could not be switched off.
    void DropUpsOffRequests();
    // True while HoldRequestsMs keeps the queued requests from the UPS.
    bool RequestsHeld() const;

    mutable std::recursive_mutex lock_;
    platform::Clock& clock_;
    platform::Registry& registry_;
    UpsLinkFactory makeLink_;
    ProtocolDriverFactory makeDriver_;

    TSetupData setup_;
    TUpsData ups_;
    TServerData state_;
    IpCommandQueue queue_;
    ServerLog log_;
    LearnedValues learned_;
    LocalShutdown localShutdown_;
    StatusEvaluator evaluator_;
    std::unique_ptr<UpsManager> manager_;

    std::unique_ptr<EventActionRunner> runner_;
    NoReplySink noReplies_;
    ReplySink* replies_ = &noReplies_;
    EmptySchedule emptySchedule_;
    ScheduleHook* schedule_ = &emptySchedule_;
    TimerControl* timers_ = nullptr;
    TNTEventLog* eventLog_ = nullptr;
    ScriptRunner scriptRunner_;
    bool serviceMode_ = false;
    std::string schedulerPrefix_;
    // Monotonic time before which no queued request is handed to the UPS.
    int64_t requestsHeldUntilMs_ = 0;
    std::mutex refusedMutex_;
    RefusedThreadNotice refusedThreads_;
    // The requests of other sources that the transaction under way answers
    // besides TcpCmdInfo.Source: they need the same exchange.
    struct Partner {
        std::string Source;
        int32_t Code = 0;
    };
    std::vector<Partner> partners_;
    // The exchange of the request under way (SharedExchangeOf).
    std::string underWayExchange_;
    ExchangeRecords exchanges_;
    // Sources settled and not yet woken (WakeSettled).
    std::vector<std::string> settled_;
    // Connections waiting for room in their address's bound, by address; an
    // entry lives while it has waiters.
    struct RoomWait {
        std::condition_variable_any Room;
        size_t Waiters = 0;
        size_t Woken = 0;  // notified and not yet back under the lock
    };
    std::unordered_map<std::string, RoomWait> roomWaits_;
    void NotifyRoomOf(const std::string& address, RoomWait& wait);
};

}  // namespace ondalink::server

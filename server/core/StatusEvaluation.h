#pragma once

// Turns what the server knows into numbered events (0..21): start and stop,
// identification, loss and return of the link, changes of the UPS's power
// and fault state, the time-left notice, the scheduled-shutdown warning and
// the shutdown (event 10). Runs under the server lock whenever something may
// have changed: after the server's own requests complete, from the ticks,
// at start and stop.

#include <cstdint>
#include <string>

#include "common/GlobalUtils.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "server/core/EventActionRunner.h"
#include "server/core/ServerData.h"

namespace ondalink::server {

// Event numbers.
enum ServerEvent : int {
    kEventServerStarted = 0,
    kEventServerStopped = 1,
    kEventUpsIdentified = 2,
    kEventIdentifyFailed = 3,
    kEventLinkLost = 4,
    kEventLinkRestored = 5,
    kEventMainsFailure = 6,
    kEventMainsReturned = 7,
    kEventLowBattery = 8,
    kEventTimeLeft = 9,
    kEventShutdown = 10,
    kEventShutdownWarning = 11,
    kEventOverload = 12,
    kEventOverloadEnded = 13,
    kEventBypass = 14,
    kEventBypassEnded = 15,
    kEventMaintenanceBypass = 16,
    kEventMaintenanceBypassEnded = 17,
    kEventOverheat = 18,
    kEventOverheatEnded = 19,
    kEventUpsFault = 20,
    kEventUpsFaultEnded = 21,
};

// The fault event of a change from previous to current (both one-character
// states); -1 when the change raises nothing.
int FaultEventOf(const std::string& previous, const std::string& current);

// What the evaluation does through the server core. The events themselves
// go straight to the action runner.
class StatusEvaluationHost {
public:
    virtual ~StatusEvaluationHost() = default;
    virtual void QueueInternalRequest(int32_t code, const StringList& params) = 0;
    // The link was lost after the identification: drop every queued request.
    virtual void DropQueuedRequests() = 0;
    // After event 4: broadcast 500 and stop the main tick.
    virtual void AnnounceLinkLost() = 0;
    // After event 5: broadcast 501, reset the counters, ask for the event
    // list and start the main tick again.
    virtual void AnnounceLinkRestored() = 0;
    // Appends the data sample to the data file.
    virtual void WriteDataSample() = 0;
    // Seconds left before the shutdown is due.
    virtual int32_t TimeToShutdown() const = 0;
    // No queued request goes to the UPS for the next ms (the stop of an
    // autonomy test at low battery waits a second). Returns at once: the
    // pause is a deadline, so the server lock is not held across it.
    virtual void HoldRequestsMs(int64_t ms) = 0;
};

class StatusEvaluator {
public:
    StatusEvaluator(TServerData& state, TUpsData& ups, TSetupData& setup, StatusEvaluationHost& host)
        : state_(state), ups_(ups), setup_(setup), host_(host) {}

    // The runner of the events' actions; nullptr (the default) raises
    // events without actions. The runner outlives its use here.
    void SetRunner(EventActionRunner* runner) { runner_ = runner; }

    // EvaluateUpsStatus. Event 10 is raised at most once per evaluation and
    // not at all while a shutdown begun earlier runs (ShutdownStarted), and
    // a scheduled shutdown that has raised it is no longer pending.
    void Evaluate();

private:
    bool Raise(int eventNumber, const StringList& arguments, bool shutdownWanted);
    bool RaiseShutdown(bool shutdownWanted);
    bool EvaluateFault(bool shutdownWanted);
    bool EvaluatePowerState(bool shutdownWanted);
    bool EvaluateLinkState(bool shutdownWanted);
    bool AutonomyTestRunning() const;

    TServerData& state_;
    TUpsData& ups_;
    TSetupData& setup_;
    StatusEvaluationHost& host_;
    EventActionRunner* runner_ = nullptr;
    bool shutdownRaised_ = false;  // event 10 was raised in this evaluation
    bool startedBefore_ = false;   // a shutdown had begun before this evaluation
};

}  // namespace ondalink::server

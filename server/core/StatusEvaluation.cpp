#include "server/core/StatusEvaluation.h"

#include "common/protocol/DiagCodes.h"
#include "common/protocol/InternalRequests.h"
#include "server/core/LocalShutdown.h"

namespace ondalink::server {

int FaultEventOf(const std::string& previous, const std::string& current) {
    if (current == kFaultOverload) return kEventOverload;
    if (current == kFaultOverheat) return kEventOverheat;
    if (current == kFaultHardware || current == kFaultCharger || current == kFaultBattery) return kEventUpsFault;
    if (current == kFaultNone) {
        if (previous == kFaultOverload) return kEventOverloadEnded;
        if (previous == kFaultOverheat) return kEventOverheatEnded;
        return kEventUpsFaultEnded;
    }
    return -1;
}

bool StatusEvaluator::AutonomyTestRunning() const {
    const std::string& test = ups_.Test.AutonomyTestState;
    return test == kAutonomyTestStarted || test == kAutonomyTestAlreadyRunning;
}

bool StatusEvaluator::Raise(int eventNumber, const StringList& arguments, bool shutdownWanted) {
    return runner_ ? runner_->RunEventActions(eventNumber, arguments, shutdownWanted) : shutdownWanted;
}

bool StatusEvaluator::RaiseShutdown(bool shutdownWanted) {
    // One shutdown per evaluation, and none while one begun before it runs
    // (until the mains return): a second event 10 would queue a second
    // UPS-off request, starting the UPS's off-delay again or cancelling its
    // restart, and run the local shutdown script twice.
    if (shutdownRaised_ || startedBefore_) return shutdownWanted;
    shutdownRaised_ = true;
    bool result = Raise(kEventShutdown, {}, shutdownWanted);
    // The scheduled shutdown has been carried out: it must not come back
    // when the mains return and ShutdownStarted is cleared.
    state_.SchedShutdownDue = false;
    return result;
}

bool StatusEvaluator::EvaluateFault(bool shutdownWanted) {
    TUpsMainData& main = ups_.MainData;
    if (main.Fault != main.PrevFault) {
        int event = FaultEventOf(main.PrevFault, main.Fault);
        if (event >= 0) shutdownWanted = Raise(event, {}, false);
        main.PrevFault = main.Fault;
    }
    return shutdownWanted;
}

bool StatusEvaluator::EvaluatePowerState(bool wanted) {
    TUpsMainData& main = ups_.MainData;
    if (main.PowerState == main.PrevPowerState) return wanted;
    const std::string& now = main.PowerState;
    const std::string& before = main.PrevPowerState;
    if (now == kPowerOnBattery) {
        if (!AutonomyTestRunning()) {
            main.SecondsLeftAtBattery = main.SecondsLeft;
            wanted = Raise(kEventMainsFailure, {}, wanted);
            state_.BroadcastCounter = 0;
            state_.SecondsOnBattery = 0;
        }
    } else if (now == kPowerLowBattery) {
        if (!AutonomyTestRunning()) {
            wanted = Raise(kEventLowBattery, {}, wanted);
        } else {
            // The battery is at its reserve: the calibration has measured
            // what it can.
            host_.QueueInternalRequest(protocol::ReqAutonomyTest, {"0"});
            host_.HoldRequestsMs(1000);
        }
    } else if (now == kPowerBypass) {
        wanted = Raise(kEventBypass, {}, wanted);
    } else if (now == kPowerMaintenanceBypass) {
        wanted = Raise(kEventMaintenanceBypass, {}, wanted);
    } else if (now == kPowerOnMains) {
        if (before == kPowerBypass) {
            wanted = Raise(kEventBypassEnded, {}, wanted);
        } else if (before == kPowerMaintenanceBypass) {
            wanted = Raise(kEventMaintenanceBypassEnded, {}, wanted);
        } else if (main.CalibrationState != kCalibrationRunning) {
            state_.ShutdownStarted = false;
            startedBefore_ = false;
            wanted = Raise(kEventMainsReturned, {}, wanted);
        } else {
            main.CalibrationState = kCalibrationValid;
        }
    }
    main.PrevPowerState = main.PowerState;
    return wanted;
}

bool StatusEvaluator::EvaluateLinkState(bool wanted) {
    if (state_.CommLostNow == state_.CommLostReported) return wanted;
    // Once a shutdown began, a lost link is expected (the UPS switches itself
    // off) and raises nothing. Its return is still noticed: when the
    // computer stayed up, the server must go back to watching the UPS.
    if (state_.CommLostNow && state_.ShutdownStarted) return wanted;
    if (state_.CommLostNow) {
        if (state_.ServerInfo.IdentifyPending) {
            state_.ServerInfo.IdentifyResult = kIdentifyFailed;
        } else {
            host_.DropQueuedRequests();
            wanted = Raise(kEventLinkLost, {}, wanted);
            host_.AnnounceLinkLost();
        }
    } else {
        wanted = Raise(kEventLinkRestored, {}, wanted);
        host_.AnnounceLinkRestored();
        // The reset has ended the shutdown that had begun.
        startedBefore_ = state_.ShutdownStarted;
    }
    state_.CommLostReported = state_.CommLostNow;
    return wanted;
}

void StatusEvaluator::Evaluate() {
    shutdownRaised_ = false;
    // A $SHUTDOWN of this evaluation's events still ends in its event 10.
    startedBefore_ = state_.ShutdownStarted;
    bool wanted = false;
    TServerInfo& info = state_.ServerInfo;
    const TServerSetup& server = setup_.ServerSetup;
    const bool downEnabled = server.SrvDownEnabled != 0;

    if (info.StartPending && !info.Stopping) {
        wanted = Raise(kEventServerStarted, {server.UpsDevice, std::to_string(server.SrvListenPort)}, false);
        state_.CommLostReported = state_.CommLostNow;
        info.StartPending = false;
    } else if (!info.StartPending && info.Stopping) {
        wanted = Raise(kEventServerStopped, {}, false);
        state_.CommLostReported = state_.CommLostNow;
    } else if (info.IdentifyPending && info.IdentifyResult != kIdentifyNone) {
        if (info.IdentifyResult == kIdentifyOk) {
            wanted = Raise(kEventUpsIdentified, {ups_.Info.ModelName}, false);
            if (!wanted) host_.QueueInternalRequest(protocol::MsgEventList, {});
        } else {
            wanted = Raise(kEventIdentifyFailed, {}, false);
        }
        info.IdentifyResult = kIdentifyNone;
        info.IdentifyPending = false;
    } else if (!info.StartPending && !info.Stopping && ups_.MainData.PowerState != kPowerUpsOff &&
               ups_.MainData.PowerState != kPowerTestRunning) {
        wanted = EvaluateFault(wanted);
        wanted = EvaluatePowerState(wanted);
        if (state_.TimeLeftNoticeDue) {
            if (downEnabled) {
                wanted = Raise(kEventTimeLeft, {MinutesText(host_.TimeToShutdown())}, wanted);
            }
            state_.TimeLeftNoticeDue = false;
        }
        if (downEnabled && state_.SchedWarningDue) {
            wanted = Raise(kEventShutdownWarning, {std::to_string(server.SrvDownWarningTime / 60)}, wanted);
            state_.SchedWarningDue = false;
        }
        if (state_.DataSampleDue) {
            state_.DataSampleDue = false;
            host_.WriteDataSample();
        }
        wanted = EvaluateLinkState(wanted);
        if (downEnabled && ups_.MainData.PowerState == kPowerOnBattery &&
            ups_.MainData.CalibrationState != kCalibrationRunning && !state_.ShutdownStarted &&
            host_.TimeToShutdown() < 1) {
            wanted = true;
        }
        if (downEnabled && state_.SchedShutdownDue && !state_.ShutdownStarted) {
            wanted = RaiseShutdown(wanted);
        }
        if (state_.MonitorShutdownDue) {
            state_.MonitorShutdownDue = false;
            // An operator who shut the server down from a monitor wants the
            // UPS off for good, not back after UpsOnDelay: UpsOnEnabled is
            // held off for this event only.
            const uint8_t onEnabled = setup_.UpsSetup.UpsOnEnabled;
            setup_.UpsSetup.UpsOnEnabled = 0;
            wanted = RaiseShutdown(wanted);
            setup_.UpsSetup.UpsOnEnabled = onEnabled;
        }
    }
    if (downEnabled && wanted) RaiseShutdown(false);
}

}  // namespace ondalink::server

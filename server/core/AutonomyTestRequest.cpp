/*
 * Decides whether a request to start or stop the autonomy test goes to the UPS or is answered
 * straight from the data held here. The check reads the calibration and power state and writes the
 * resulting test state. The entry below it runs the check only while the UPS answers, then queues
 * the framed request or logs an impossible start.
 */
#include "server/core/AutonomyTestRequest.h"

#include "common/protocol/DiagCodes.h"

namespace ondalink::server {

AutonomyDecision CheckAutonomyTestRequest(std::string_view field, TUpsData& ups, float batteryCapacity) {
    const OneCharText& calibration = ups.MainData.CalibrationState;
    OneCharText& state = ups.Test.AutonomyTestState;
    if (calibration == kCalibrationUnsupported) {
        state = kAutonomyTestIdle;
        return AutonomyDecision::ReplyNow;
    }
    // Only the exact text "1" is a start; any other field is handled as a stop further down.
    if (field == "1") {
        if (calibration == kCalibrationRunning) {
            state = kAutonomyTestAlreadyRunning;
            return AutonomyDecision::ReplyNow;
        }
        // With 90.0 percent on mains the start is queued and the state already reads started,
        // before the UPS has seen the request. With 89.9 percent, or off mains, the state falls
        // back to idle and the start is impossible.
        if (ups.MainData.PowerState == kPowerOnMains && batteryCapacity >= 90.0f) {
            state = kAutonomyTestStarted;
            return AutonomyDecision::Queue;
        }
        state = kAutonomyTestIdle;
        return AutonomyDecision::ReplyNowImpossible;
    }
    // The state stays as it is here, since the stop still has to reach the UPS.
    if (calibration == kCalibrationRunning || calibration == kCalibrationNotValid) return AutonomyDecision::Queue;
    state = kAutonomyTestIdle;
    return AutonomyDecision::ReplyNow;
}

AutonomyOutcome RequestAutonomyTest(ServerCore& core, std::string_view field, std::string_view source, bool urgent) {
    if (!core.ReplyOk()) return AutonomyOutcome::CommLost;
    AutonomyDecision decision = CheckAutonomyTestRequest(field, core.Ups(), core.Setup().UpsSetup.UpsBatteryCapacity);
    if (decision == AutonomyDecision::Queue) {
        core.QueueIpCommand(source, FrameInternalRequest(protocol::MsgAutonomyTest, {std::string(field)}), urgent);
        return AutonomyOutcome::Queued;
    }
    if (decision == AutonomyDecision::ReplyNowImpossible) {
        std::string prefix = source == kInternalSource ? core.SchedulerPrefix() : std::string();
        core.AppendLogLine(prefix + core.LogText("AutonomyTestImpossible"));
    }
    return AutonomyOutcome::Answered;
}

}  // namespace ondalink::server

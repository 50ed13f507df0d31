#include "server/core/AutonomyTestRequest.h"

namespace ondalink::server {

AutonomyDecision CheckAutonomyTestRequest(std::string_view field, TUpsData& ups, float batteryCapacity) {
    const OneCharText& calibration = ups.MainData.CalibrationState;
    OneCharText& state = ups.Test.AutonomyTestState;
    if (calibration == kFieldNotAvailable) {
        state = "0";
        return AutonomyDecision::ReplyNow;
    }
    if (field == "1") {
        if (calibration == "1") {
            state = "2";
            return AutonomyDecision::ReplyNow;
        }
        if (ups.MainData.PowerState == "0" && batteryCapacity >= 90.0f) {
            state = "1";
            return AutonomyDecision::Queue;
        }
        state = "0";
        return AutonomyDecision::ReplyNowImpossible;
    }
    if (calibration == "1" || calibration == kFieldNotApplicable) return AutonomyDecision::Queue;
    state = "0";
    return AutonomyDecision::ReplyNow;
}

AutonomyOutcome RequestAutonomyTest(ServerCore& core, std::string_view field, std::string_view source, bool urgent) {
    if (!core.ReplyOk()) return AutonomyOutcome::CommLost;
    AutonomyDecision decision = CheckAutonomyTestRequest(field, core.Ups(), core.Setup().UpsSetup.UpsBatteryCapacity);
    if (decision == AutonomyDecision::Queue) {
        core.QueueIpCommand(source, "<|401|" + std::string(field) + "|>", urgent);
        return AutonomyOutcome::Queued;
    }
    if (decision == AutonomyDecision::ReplyNowImpossible) {
        std::string prefix = source == kInternalSource ? core.SchedulerPrefix() : std::string();
        core.AppendLogLine(prefix + core.LogText("AutonomyTestImpossible"));
    }
    return AutonomyOutcome::Answered;
}

}  // namespace ondalink::server

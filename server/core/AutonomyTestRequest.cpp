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

}  // namespace ondalink::server

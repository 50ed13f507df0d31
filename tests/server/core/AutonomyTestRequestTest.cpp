/*
 * Runs CheckAutonomyTestRequest over a table of start ("1") and stop ("0") requests and checks
 * both the decision it returns and the AutonomyTestState it leaves behind. Each row gets its own
 * UPS data, so no row depends on the one before.
 */
#include <gtest/gtest.h>

#include "server/core/AutonomyTestRequest.h"

namespace ondalink::server {
namespace {

struct AutonomyCase {
    const char* name;
    const char* field;
    const char* calibration;
    const char* powerState;
    float charge;
    AutonomyDecision decision;
    const char* state;  // AutonomyTestState afterwards
};

TEST(DiagRequestTest, AutonomyTestChecks) {
    // A supported start needs mains power and enough charge: 90 is queued, 89.9 is refused.
    const AutonomyCase cases[] = {
        {"not supported", "1", "&", "0", 100, AutonomyDecision::ReplyNow, "0"},
        {"stop not supported", "0", "&", "0", 100, AutonomyDecision::ReplyNow, "0"},
        {"start while running", "1", "1", "1", 50, AutonomyDecision::ReplyNow, "2"},
        {"start on mains charged", "1", "0", "0", 90, AutonomyDecision::Queue, "1"},
        {"start uncalibrated", "1", "@", "0", 100, AutonomyDecision::Queue, "1"},
        {"start charge 89.9", "1", "0", "0", 89.9f, AutonomyDecision::ReplyNowImpossible, "0"},
        {"start on battery", "1", "0", "1", 100, AutonomyDecision::ReplyNowImpossible, "0"},
        {"stop while running", "0", "1", "1", 30, AutonomyDecision::Queue, "x"},
        {"stop uncalibrated", "0", "@", "0", 100, AutonomyDecision::Queue, "x"},
        {"stop idle", "0", "0", "0", 100, AutonomyDecision::ReplyNow, "0"},
    };
    for (const AutonomyCase& c : cases) {
        TUpsData ups;
        ups.MainData.CalibrationState = c.calibration;
        ups.MainData.PowerState = c.powerState;
        // A mark that no reply uses: a queued stop must leave it alone, while the other rows must
        // overwrite it, as a queued start does with "1".
        ups.Test.AutonomyTestState = "x";
        EXPECT_EQ(CheckAutonomyTestRequest(c.field, ups, c.charge), c.decision) << c.name;
        EXPECT_EQ(ups.Test.AutonomyTestState, c.state) << c.name;
    }
}

}  // namespace
}  // namespace ondalink::server

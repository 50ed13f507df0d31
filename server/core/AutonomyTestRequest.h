#pragma once

// The start and stop checks of the autonomy test (request 401), the same for
// a client's request and for a scheduled start.

#include <cstdint>
#include <string_view>

#include "common/UpsData.h"

namespace ondalink::server {

enum class AutonomyDecision : uint8_t {
    ReplyNow,            // reply 401 with the state at once; nothing queued
    ReplyNowImpossible,  // as ReplyNow, and the start is logged as impossible
    Queue,               // queue the request for the UPS
};

// The checks of a 401 request with field ("1" start, "0" stop) that runs only
// while the UPS answers: sets ups.Test.AutonomyTestState as the decision
// needs. batteryCapacity is the running charge estimate in percent.
AutonomyDecision CheckAutonomyTestRequest(std::string_view field, TUpsData& ups, float batteryCapacity);

}  // namespace ondalink::server

#pragma once

// The start and stop checks of the autonomy test (request 401), the same for
// a client's request and for a scheduled start, and their one entry into
// the server core.

#include <cstdint>
#include <string_view>

#include "common/UpsData.h"
#include "server/core/ServerCore.h"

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

enum class AutonomyOutcome : uint8_t {
    CommLost,  // the UPS does not answer: nothing changed
    Queued,    // the request is queued for the UPS
    Answered,  // the state is set for reply 401 at once
};

// A 401 request with field from source (a connection's, or kInternalSource
// for the server's own) through CheckAutonomyTestRequest: queued when it
// passes, an impossible start logged (with the scheduler prefix for the
// server's own request). The UPS must answer before the test state changes:
// a start queued while it does not would never reach it, and the state
// "started" would hold back the mains-failure events. Caller holds the
// server lock.
AutonomyOutcome RequestAutonomyTest(ServerCore& core, std::string_view field, std::string_view source, bool urgent);

}  // namespace ondalink::server

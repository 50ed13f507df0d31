#pragma once

// The server's own requests. They travel in its request queue and in the
// transaction record beside the diagnostic requests (DiagCodes.h) and share
// their codes' space, below it; no client may send them: the request
// catalogue knows none.

#include <cstdint>

namespace ondalink::protocol {

enum InternalRequest : int32_t {
    // The values of the data file's columns, at the data rate.
    ReqDataSample = 1,
    // Switch the UPS off and on again: fields off delay, on delay (s).
    ReqUpsOff = 2,
    // The autonomy test, written as MsgAutonomyTest with its field; the
    // server asks it only to stop the test ("0").
    ReqAutonomyTest = 4,
};

}  // namespace ondalink::protocol

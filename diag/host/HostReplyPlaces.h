#pragma once

// What the host reads of the protocol's reply table itself (the rest of a
// reply goes to its plug-in).

#include "common/protocol/DiagReplyFields.h"

namespace ondalink::host {

// True when the host reads the place: the identification, which it shows
// in its own panels and acts on, the calibration state of the main data
// and of the autonomy test, and the verdicts of the password proof and the
// server shutdown. A test checks that no field of the identification is
// left without a reader.
bool HostReadsReplyField(const protocol::ReplyFieldPlace& place);

}  // namespace ondalink::host

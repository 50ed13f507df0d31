#pragma once

// The one place the setup dialogs reach the protocol's request catalogue and
// the schedule-entry checks: every write is checked here once, and the line
// the check made is what is posted, so nothing the server would refuse
// reaches the host's queue.

#include "common/protocol/DiagRequests.h"
#include "common/protocol/ScheduleEntries.h"

namespace ondalink::plugin {

using protocol::CheckedRequestLine;
using protocol::CheckRequestLine;
using protocol::DayNumber;
using protocol::FieldPasses;
using protocol::FindRequestSpec;
using protocol::IsValidScheduleRecord;
using protocol::kMaxScheduleEntries;
using protocol::RequestSpec;

}  // namespace ondalink::plugin

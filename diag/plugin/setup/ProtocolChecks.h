#pragma once

// The one place the setup dialogs reach the protocol's request catalogue and
// the schedule-entry checks: every write is checked here before it is posted,
// so nothing the server would refuse reaches the host's queue.

#include "server/core/DiagRequests.h"
#include "server/core/Scheduler.h"

namespace ondalink::plugin {

using server::DayNumber;
using server::FieldPasses;
using server::FindRequestSpec;
using server::IsValidScheduleRecord;
using server::kMaxScheduleEntries;
using server::ParseDiagRequest;
using server::RequestSpec;

}  // namespace ondalink::plugin

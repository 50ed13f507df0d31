/*
 * Joins the weekly scheduler to the server core: outside calls go through the hook to the
 * scheduler, which calls back into the private host methods here to set state flags or hand over
 * requests.
 */
#include "server/schedule/CoreSchedule.h"

#include <mutex>

#include "common/protocol/DiagCodes.h"
#include "server/core/AutonomyTestRequest.h"

namespace ondalink::server {

// The scheduler's constructor only stores the reference to this half-built object, so no host
// method runs before construction ends.
CoreSchedule::CoreSchedule(ServerCore& core)
    : core_(core), scheduler_(core.Setup().InstallPath + std::string(kScheduleFile), core.Clock(), *this) {}

int32_t CoreSchedule::WarningSeconds() const {
    return core_.Setup().ServerSetup.SrvDownWarningTime;
}

void CoreSchedule::ScheduleWarningDue() {
    core_.State().SchedWarningDue = true;
}

void CoreSchedule::ScheduleShutdownDue(int32_t index) {
    core_.State().SchedShutdownDue = true;
    // The index stays usable after a reload, because Entry returns the remembered shutdown for it.
    core_.State().SchedEntryIndex = index;
}

void CoreSchedule::QueueBatteryTest() {
    core_.QueueInternalRequest(protocol::MsgBatteryTest, {});
}

void CoreSchedule::StartAutonomyTest() {
    std::lock_guard lock(core_.Lock());
    RequestAutonomyTest(core_, "1", kInternalSource, true);
}

}  // namespace ondalink::server

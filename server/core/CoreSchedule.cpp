/*
 * Connects the scheduler to the server core: the scheduler gets this object as its callback, and
 * what falls due becomes a flag in the core's state or a request.
 */
#include "server/core/CoreSchedule.h"

#include <mutex>

namespace ondalink::server {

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
    core_.State().SchedEntryIndex = index;
}

void CoreSchedule::QueueBatteryTest() {
    core_.QueueInternalRequest(protocol::MsgBatteryTest, {});
}

// Takes the route of a client's start request, so the same text "<|401|1|>" is handled by
// DiagRequestHandler, with no client given.
void CoreSchedule::StartAutonomyTest() {
    DiagRequestHandler handler(core_);
    handler.HandleClientRequest("<|401|1|>", nullptr, true);
}

}  // namespace ondalink::server

/*
 * Turns the one-second tick into longer periods through counters kept in TServerData, and puts
 * those counters and most pending-event flags back to their starting values.
 */
#include "server/core/ServerData.h"

namespace ondalink::server {

bool CountSeconds(uint16_t& counter, int limit) {
    counter = static_cast<uint16_t>(counter + 1);
    // With limit 3, successive calls from 0 give false, false, true, and the count starts over.
    if (static_cast<int>(counter) >= limit) {
        counter = 0;
        return true;
    }
    return false;
}

void ResetServerState(TServerData& data) {
    data.PollCounter = 0;
    data.EventListCounter = 0;
    data.BroadcastCounter = 0;
    data.DataCounter = 0;
    data.ScheduleCounter = 0;
    data.SecondsOnBattery = 0;
    data.CommLostNow = false;
    data.CommLostReported = false;
    data.DataSampleDue = false;
    data.TimeLeftNoticeDue = false;
    data.ShutdownStarted = false;
    data.MonitorShutdownDue = false;
    data.SchedShutdownDue = false;
    data.ServerInfo.IdentifyResult = kIdentifyNone;
    data.CompletionDone = false;
    // Unlike the flags above, this one is raised by the reset.
    data.EventListFresh = true;
}

}  // namespace ondalink::server

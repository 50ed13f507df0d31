#pragma once

// The UPS server's run-time state: counters of the 1 s tick, the flags that
// carry pending events from the ticks to the status evaluation, and the
// request under way. One instance, owned by the server core and reached only
// under the server lock.

#include <cstdint>
#include <string>

#include "common/GlobalUtils.h"
#include "common/ServerSettings.h"

namespace ondalink::server {

// Source of the server's own requests in the request queue.
inline constexpr std::string_view kInternalSource = "@";
// Source of the autonomy-test stop that the server sends while it stops.
inline constexpr std::string_view kStopSource = "127.0.0.1";

// Program names of the two ways the server runs (relative to InstallPath).
inline constexpr std::string_view kVarrowProgram = "bin/Varrow";
inline constexpr std::string_view kServiceWrapperProgram = "bin/Haldane";

enum IdentifyResultValue : uint8_t { kIdentifyNone = 0, kIdentifyOk = 1, kIdentifyFailed = 2 };

struct TServerInfo {
    bool StartPending = false;  // event 0 is still to be raised
    uint8_t IdentifyResult = kIdentifyNone;
    bool IdentifyPending = false;  // the first identification has not ended yet
    bool Stopping = false;         // event 1 is due; no other event is raised
    bool IsNt = true;
    std::string OwnProgramName{kVarrowProgram};
};

// The request under way.
struct TTcpCmdInfo {
    // The asker: a client's source text, "@" for the server's own requests,
    // "127.0.0.1" for the stop of a test at server stop. The record starts as
    // the server's own, so the identification at start completes like any
    // internal request.
    std::string Source{kInternalSource};
    int32_t Code = 0;
    StringList Params;  // item 0 the code, then the request's fields
};

struct TServerData {
    bool SchedWarningDue = false;   // event 11 is pending
    bool SchedShutdownDue = false;  // a scheduled shutdown is due: event 10 is pending
    int32_t SchedEntryIndex = 0;    // the schedule entry of that shutdown
    TServerInfo ServerInfo;
    bool CompletionDone = false;  // the last transaction has been completed
    uint16_t PollCounter = 0;
    uint16_t EventListCounter = 0;
    uint16_t BroadcastCounter = 0;
    uint16_t DataCounter = 0;
    int32_t SecondsOnBattery = 0;
    uint16_t ScheduleCounter = 0;
    TModelReplyTimeouts ReplyTimeouts;  // the model's reply time-outs, read by the drivers
    bool CommLostNow = false;           // the link is lost, as the command tick last saw it
    bool CommLostReported = false;      // the link state events 4 and 5 last reported
    TTcpCmdInfo TcpCmdInfo;
    bool DataSampleDue = false;       // a data sample waits to be written
    bool EventListFresh = false;      // the maker's driver starts its event list afresh
    bool TimeLeftNoticeDue = false;   // event 9 is pending
    bool ShutdownStarted = false;     // a $SHUTDOWN action has run
    bool MonitorShutdownDue = false;  // a client asked for the server shutdown
};

// counter + 1; when it reaches limit or more, counter := 0 and true. A limit
// of 0 or 1 fires on every call.
bool CountSeconds(uint16_t& counter, int limit);

// Clears the counters and flags of a fresh start or of a link that came
// back; SchedWarningDue, the start, identify and stop flags and the request
// under way keep their values.
void ResetServerState(TServerData& data);

}  // namespace ondalink::server

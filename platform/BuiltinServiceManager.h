#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/ServiceManager.h"

namespace ondalink::platform {

// The built-in manager, for machines without systemd and for tests.
//
// A service is a record under "SYSTEM\CurrentControlSet\Services\<name>" with
// the values a Windows service record has: ImagePath, DisplayName, Type
// (0x110, own process, interactive), Start (2, automatic), ErrorControl (1),
// ObjectName ("LocalSystem") and, when there are dependencies, DependOnService
// (binary: each name followed by a zero byte, the list ended by one more).
// A key without an ImagePath string is no service.
//
// Start runs ImagePath (no arguments) in a session of its own, stdout and
// stderr on /dev/null, with NOTIFY_SOCKET set to a socket of the manager, and waits until the daemon
// sends "READY=1" (running), ends (start failed) or the start time-out passes
// (the daemon is sent SIGTERM, start failed). While it runs the service has a
// run file (ServiceRunFile ".pid"). Stop sends SIGTERM and returns; the
// service is stop pending until the process is gone.
//
// The run file holds the pid with the process's start time and the boot id,
// so a pid that was reused by another process is never taken for the daemon.
std::unique_ptr<ServiceManager> MakeBuiltinServiceManager(Registry& registry, Clock& clock,
                                                          int64_t startTimeoutMs = 30000);

// A file of a service in the machine's runtime folder (RuntimeDir()):
// "service-" + the name in lower case + suffix (".pid", ".lock", ".notify").
std::string ServiceRunFile(std::string_view name, std::string_view suffix);

// "SYSTEM\CurrentControlSet\Services\" + name.
std::string ServiceRecordKey(std::string_view name);

// What a run file says about the daemon.
struct ServiceRun {
    pid_t pid = 0;
    uint64_t startTime = 0;  // field 22 of /proc/<pid>/stat
    std::string bootId;      // /proc/sys/kernel/random/boot_id
    bool ready = false;      // the daemon reported ready
    bool stopping = false;   // SIGTERM was sent

    bool operator==(const ServiceRun&) const = default;
};

// "<pid> <startTime> <bootId> <ready 0|1> <stopping 0|1>\n"
std::string FormatServiceRun(const ServiceRun& run);
// Nothing when the text is not a run file.
std::optional<ServiceRun> ParseServiceRun(std::string_view text);

// The state of a service: 0 without a record; 1 without a run or when its
// process is gone; 3 while stopping; 2 until the daemon reported ready; else 4.
int BuiltinServiceState(bool recordExists, const std::optional<ServiceRun>& run, bool processAlive);

}  // namespace ondalink::platform

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ServiceManager.h"

namespace ondalink::platform {

// One run of a command: its exit code (-1 when it could not run or was
// stopped at its time limit) and what it wrote to stdout.
struct CommandOutput {
    int exitCode = -1;
    std::string output;
};
using CommandRunner = std::function<CommandOutput(const std::vector<std::string>& argv)>;

// Runs argv without a shell (SpawnProcess with capture), stdin and stderr on
// /dev/null, stdout captured (at most 64 KiB kept); after timeoutMs the command
// gets SIGTERM, and SIGKILL 2 s later.
CommandOutput RunCommandCaptured(const std::vector<std::string>& argv, int timeoutMs);

// The unit of a service name: the name in lower case + ".service"; empty when
// the name cannot be a unit name (only letters, digits, ':', '_', '.', '-').
std::string SystemdUnitName(std::string_view serviceName);

// The unit file of a new service; empty when a field cannot be written into
// one (a control character in a name or path, a quote or backslash in the
// path, which systemd refuses there, a dependency that is no unit name).
//
//   [Unit]        Description = display name; lanmanserver and lanmanworkstation
//                 (the network) -> Wants/After network-online.target; Eventlog
//                 (the log) -> After systemd-journald.socket; any other name ->
//                 Requires/After <name>.service, in the caller's order.
//   [Service]     Type=notify (ready when the daemon says so), ExecStart = the
//                 quoted program, KillMode=mixed (SIGTERM to the daemon only, so
//                 it stops what it started itself), start and stop bounded to 30 s,
//                 started again 5 s after it failed (Restart=on-failure).
//   [Install]     WantedBy=multi-user.target (started at boot).
std::string SystemdUnitText(const ServiceConfig& config);

// The state from the output of
// `systemctl show -p LoadState -p ActiveState -p SubState <unit>`:
// a unit that is not found -> 0; active or reloading -> 4 running; activating
// -> 2 start pending, except sub-state auto-restart (the daemon ended and
// waits to be restarted) -> 1; deactivating -> 3 stop pending; inactive or
// failed -> 1 stopped; anything else -> 0.
int SystemdServiceState(std::string_view showOutput);

// The systemd manager. Unit files are written to and removed from unitDir
// (/etc/systemd/system on the machine); every systemctl call goes through
// runner. It deletes only units that it finds in unitDir.
std::unique_ptr<ServiceManager> MakeSystemdServiceManager(std::string unitDir, CommandRunner runner);

}  // namespace ondalink::platform

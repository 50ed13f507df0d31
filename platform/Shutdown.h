#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondalink::platform {

// The session-end flags the suite computes (ExitWindowsFlags).
enum ExitFlags : uint32_t {
    kExitLogoff = 0,
    kExitShutdown = 1,
    kExitReboot = 2,
    kExitForce = 4,
    kExitPowerOff = 8,
};

// The command that carries out a request: reboot (2) -> "systemctl reboot",
// otherwise power-off (8) or shut down (1) -> "systemctl poweroff"; force (4)
// adds "-i" (ignore inhibitors; never "--force", which would skip stopping the
// services). Empty for a log-off (no 1, 2 or 8): ending a desktop user's session
// from a server is not something this system does.
std::vector<std::string> ShutdownCommand(uint32_t flags);

// Runs an argv to its end; the exit code, or -1 when it could not be started.
using ShutdownRunner = std::function<int(const std::vector<std::string>& argv)>;

// What decides whether a request is really carried out.
struct ShutdownEnvironment {
    // ONDALINK_SHUTDOWN_DRYRUN: requests are appended to this file, nothing runs.
    std::optional<std::string> dryRunFile;
    // The environment variable CI is set: a real shutdown is always refused.
    bool ci = false;

    static ShutdownEnvironment FromProcess();
};

// Ends the machine's session as the flags say; true when the request was
// accepted (dry-run: recorded; otherwise the command exited with 0).
//
// Refused (false, the reason on stderr): a log-off; CI set without a dry-run
// file; a dry-run file that cannot be written. In a dry-run one line is
// appended: "flags=<decimal> command=<argv joined by blanks>".
bool ExitSession(uint32_t flags, const ShutdownEnvironment& env, const ShutdownRunner& runner);

// ExitSession with the process's environment, running the command for real.
bool ExitSession(uint32_t flags);

}  // namespace ondalink::platform

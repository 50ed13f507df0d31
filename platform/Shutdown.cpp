/*
 * Turns session-end flags into a systemctl command and decides whether it may run. ShutdownCommand
 * builds the argv, then ExitSession either refuses, records the request in the dry-run file or
 * hands the argv to the runner. The overload with flags alone supplies the real environment and a
 * runner that starts the process.
 */
#include "platform/Shutdown.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/Process.h"

namespace ondalink::platform {
namespace {

constexpr const char* kSystemctl = "/usr/bin/systemctl";

void Refuse(const std::string& why) {
    fmt::print(stderr, "shutdown refused: {}\n", why);
}

bool AppendLine(const std::string& path, const std::string& line) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        // write may take only part of the line, so the loop goes on from where it stopped.
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

}  // namespace

std::vector<std::string> ShutdownCommand(uint32_t flags) {
    std::vector<std::string> argv{kSystemctl};
    // Reboot is tested first and wins over power-off: 2 + 8 = 10 reboots. Force alone (4) names no
    // action and yields an empty argv.
    if (flags & kExitReboot) {
        argv.push_back("reboot");
    } else if (flags & (kExitPowerOff | kExitShutdown)) {
        argv.push_back("poweroff");
    } else {
        return {};
    }
    if (flags & kExitForce) argv.push_back("-i");
    return argv;
}

ShutdownEnvironment ShutdownEnvironment::FromProcess() {
    ShutdownEnvironment env;
    const char* dryRun = std::getenv("ONDALINK_SHUTDOWN_DRYRUN");
    // An empty variable counts as unset, while CI below counts with any value, even an empty one.
    if (dryRun != nullptr && *dryRun != '\0') env.dryRunFile = dryRun;
    env.ci = std::getenv("CI") != nullptr;
    return env;
}

bool ExitSession(uint32_t flags, const ShutdownEnvironment& env, const ShutdownRunner& runner) {
    const std::vector<std::string> argv = ShutdownCommand(flags);
    if (argv.empty()) {
        Refuse(fmt::format("flags {} ask for a log-off, which is not supported", flags));
        return false;
    }
    // This comes before the CI check so that a CI run with a dry-run file records its requests.
    // Flags 6 append "flags=6 command=/usr/bin/systemctl reboot -i".
    if (env.dryRunFile) {
        std::string line = fmt::format("flags={} command={}\n", flags, fmt::join(argv, " "));
        if (!AppendLine(*env.dryRunFile, line)) {
            Refuse(fmt::format("cannot append to the dry-run file {}: {}", *env.dryRunFile, std::strerror(errno)));
            return false;
        }
        return true;
    }
    if (env.ci) {
        Refuse("CI is set and ONDALINK_SHUTDOWN_DRYRUN is not; the machine stays up");
        return false;
    }
    const int code = runner(argv);
    if (code != 0) {
        fmt::print(stderr, "shutdown failed: {} exited with {}\n", fmt::join(argv, " "), code);
        return false;
    }
    return true;
}

bool ExitSession(uint32_t flags) {
    return ExitSession(flags, ShutdownEnvironment::FromProcess(), [](const std::vector<std::string>& argv) {
        SpawnOptions options;
        // The exit status decides the result, so the runner has to wait for the command to end.
        options.wait = true;
        const SpawnResult result = SpawnProcess(argv, options);
        return result.started ? result.exitStatus : -1;
    });
}

}  // namespace ondalink::platform

// A minimal daemon for the service manager tests. What it does is chosen by
// ONDALINK_TEST_DAEMON_MODE:
//   serve (default)  report ready, then wait for SIGTERM and exit 0;
//   exit             exit with 3 at once, before reporting ready;
//   silent           never report ready, wait for SIGTERM.
// With ONDALINK_TEST_DAEMON_TRACE=path it appends "ready" and "SIGTERM" lines;
// with ONDALINK_TEST_DAEMON_OUTPUTS=path it writes where its fds 1 and 2 lead.
// It ends by itself after 60 s, so a failed test never leaves it behind.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/ServiceNotify.h"

namespace {

void Trace(const char* what) {
    if (const char* path = std::getenv("ONDALINK_TEST_DAEMON_TRACE")) {
        std::ofstream(path, std::ios::app) << what << "\n";
    }
}

std::string FdTarget(int fd) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n < 0 ? std::string("closed") : std::string(buf, static_cast<size_t>(n));
}

}  // namespace

int main() {
    if (const char* path = std::getenv("ONDALINK_TEST_DAEMON_OUTPUTS")) {
        std::ofstream(path) << "stdout " << FdTarget(1) << "\nstderr " << FdTarget(2) << "\n";
    }
    const char* modeEnv = std::getenv("ONDALINK_TEST_DAEMON_MODE");
    const std::string mode = modeEnv ? modeEnv : "serve";
    if (mode == "exit") return 3;

    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);

    if (mode != "silent") {
        if (!ondalink::platform::NotifyServiceReady()) return 4;
        Trace("ready");
    }
    const timespec lifetime{60, 0};
    if (sigtimedwait(&term, nullptr, &lifetime) == SIGTERM) {
        Trace("SIGTERM");
        return 0;
    }
    return 5;
}

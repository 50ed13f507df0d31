#include "tools/haldane/UpsServerProcess.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "common/WinUtils.h"
#include "platform/Process.h"
#include "platform/SocketWait.h"

namespace ondalink::tools {
namespace {

// Called through syscall(): this C library's <sys/pidfd.h> declares them
// without C linkage for C++.
int PidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
bool PidfdSignal(int pidfd, int sig) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
}

constexpr int kStopWaitMs = 30000;
constexpr int kKillWaitMs = 5000;

// The parent of pid from /proc (-1 when unreadable). "pid (comm) state ppid":
// comm may hold blanks and parentheses, so the fields follow the last ')'.
pid_t ParentOf(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string text;
    std::getline(in, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    char state = 0;
    long parent = -1;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) != 2) return -1;
    return static_cast<pid_t>(parent);
}

// Waits up to timeoutMs for the process behind the pidfd to end.
bool WaitForEnd(int pidfd, int timeoutMs) {
    for (;;) {
        switch (platform::WaitReadable(pidfd, timeoutMs)) {
            case platform::FdWait::Ready:
                return true;
            case platform::FdWait::Interrupted:
                continue;
            case platform::FdWait::TimedOut:
            case platform::FdWait::Failed:
                return false;
        }
    }
}

}  // namespace

bool UpsServerProcess::WindowExists() {
    return FindWindowByClass(std::string(TQorVarrow::kServerWindowClass)) != 0;
}

void UpsServerProcess::CloseWindow() {
    CloseWindowByClass(std::string(TQorVarrow::kServerWindowClass));
}

bool UpsServerProcess::Spawn(const std::vector<std::string>& argv) {
    StopSpawned();
    const platform::SpawnResult result = platform::SpawnProcess(argv);
    if (!result.started) return false;
    // The child is reaped in the background; a pidfd taken while it is still
    // our child (running or not yet reaped) keeps naming that process.
    platform::UniqueFd pidfd(PidfdOpen(result.pid));
    if (pidfd && ParentOf(result.pid) == ::getpid()) process_ = std::move(pidfd);
    return true;
}

void UpsServerProcess::StopSpawned() {
    if (!process_) return;
    const int pidfd = process_.Get();
    if (!WaitForEnd(pidfd, 0)) {
        if (PidfdSignal(pidfd, SIGTERM) && !WaitForEnd(pidfd, kStopWaitMs)) {
            PidfdSignal(pidfd, SIGKILL);
            WaitForEnd(pidfd, kKillWaitMs);
        }
    }
    process_.Reset();
}

}  // namespace ondalink::tools

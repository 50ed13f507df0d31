/*
 * Starts a program with its output captured in files, then polls for its exit and for conditions
 * in a test. Wait is the one place that reaps the child and stores its result in status_, which
 * stays negative until then. Running, Signal and the destructor all go through it, so a pid
 * already reaped is not signalled.
 */
#include "tests/e2e/VarrowProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace ondalink::test {

ChildProgram::ChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    std::vector<char*> args;
    // These pointers borrow from argv, which outlives the spawn call; posix_spawn takes char* but
    // leaves the strings unchanged.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, dir_.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, dir_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // An empty mask keeps signals blocked in the caller from staying blocked in the child; its own
    // process group keeps terminal signals such as Ctrl-C away from it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    int rc = posix_spawn(&pid_, args[0], &fa, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProgram::~ChildProgram() {
    if (Running()) {
        kill(pid_, SIGKILL);
        Wait(5000);
    }
}

int ChildProgram::Wait(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (status_ < 0) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Exit code 3 gives 3; death by SIGTERM (15) gives 128 + 15 = 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

bool ChildProgram::Running() {
    // A zero time-out makes one waitpid call without sleeping.
    return Wait(0) < 0;
}

void ChildProgram::Signal(int signal) {
    if (Running()) kill(pid_, signal);
}

bool WaitFor(const std::function<bool()>& fn, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the deadline, so fn runs at least once even with a time-out of 0.
        if (fn()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace ondalink::test

/*
 * Starts programs for the tests, collects their output and exit code, and makes sure none outlives
 * its test. A RunningProgram sends stdout and stderr to files in its own temporary folder, so a
 * program that prints a lot never blocks on a full pipe. status_ is the shared state: once it is
 * set the child has been reaped, and its pid is not used again. RunProgram is the one-call form
 * built on it.
 */
#include "tests/tools/ProgramRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace ondalink::test {
namespace {

// The pointers borrow the strings' memory, so texts must outlive the spawn. The null at the end is
// how posix_spawn finds the end of the list.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const auto& t : texts) pointers.push_back(const_cast<char*>(t.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Uses the shell's convention for a death by signal: SIGKILL, which is 9, gives 137.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    : out_(dir_.File("stdout")), err_(dir_.File("stderr")) {
    if (argv.empty()) return;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A child inherits the blocked signals of its parent. The empty mask makes sure a SIGTERM from
    // a test gets through.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // The new session also makes the child leader of a process group whose id is its pid. The
    // destructor's kill of -pid_ relies on this to reach the child's own children.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    auto args = Pointers(argv);
    auto envp = Pointers(env);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data()) == 0) {
        pid_ = pid;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
}

RunningProgram::~RunningProgram() {
    // Skipped once the child is reaped, as the system may have given its pid to another process.
    // Otherwise the kill is followed by a wait, so no zombie stays behind.
    if (pid_ > 0 && !status_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool RunningProgram::Signal(int sig) {
    return pid_ > 0 && !status_ && ::kill(pid_, sig) == 0;
}

std::optional<int> RunningProgram::Wait(int64_t timeoutMs) {
    // A child can be reaped just once, so later calls return the stored status.
    if (pid_ <= 0 || status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // Asked before the deadline is checked, so a timeout of 0 still finds a program that has
        // already ended. After a timeout the program keeps running and Wait may be called again.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = DecodeStatus(status);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, int64_t timeoutMs) {
    RunningProgram program(argv, env);
    ProgramResult result;
    if (!program.Started()) return result;
    // Empty after a timeout; the output is then what was written so far, and the destructor kills
    // the program on return.
    result.exitCode = program.Wait(timeoutMs);
    result.out = program.Stdout();
    result.err = program.Stderr();
    return result;
}

std::vector<std::string> EnvironmentWith(std::vector<std::string> env,
                                         const std::vector<std::pair<std::string, std::string>>& overrides,
                                         const std::vector<std::string>& remove) {
    auto drop = [&env](const std::string& name) {
        // The "=" belongs to the prefix, so dropping PATH leaves PATH_EXTRA in place.
        const std::string prefix = name + "=";
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    };
    // Removal comes first, so a name in both lists ends up set. Dropping before each addition
    // keeps a name unique, and the last override wins.
    for (const auto& name : remove) drop(name);
    for (const auto& [name, value] : overrides) {
        drop(name);
        env.push_back(name + "=" + value);
    }
    return env;
}

std::vector<std::string> ProcessEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
    return env;
}

bool WaitUntil(int64_t timeoutMs, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // The condition may have come true during the last sleep, so it is asked once more.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace ondalink::test

/*
 * Starts other programs or forked copies of the test process, waits for them and collects their
 * exit codes. ChildProgram prepares a posix_spawn through SpawnSetup, and RunProgram wraps its
 * start, wait and reading of output. ForkedChild runs a function in a fork, where a test can do
 * what it must not do to itself, such as change user. Both classes store the status once the child
 * is reaped, because waitpid gives it only once, and both end a child still running when they are
 * destroyed.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ondalink::test {
namespace {

// Follows the shell's convention: exit code 3 stays 3, and death by SIGKILL (9) becomes 137.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The pointers lead into texts, which must stay alive and unchanged while they are used. The
// closing null marks the end of the list for posix_spawn.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& t : texts) pointers.push_back(const_cast<char*>(t.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The posix_spawn set-up of one start, released with the object.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    // A copy would destroy the same actions and attributes twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The first error of all the steps taken so far (0: none).
    int Error() const { return error_; }
    void Open(int fd, const std::string& path, int flags) {
        Step(posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0600));
    }
    void Dup(int from, int to) { Step(posix_spawn_file_actions_adddup2(&actions_, from, to)); }
    void CloseFrom(int fd) { Step(posix_spawn_file_actions_addclosefrom_np(&actions_, fd)); }
    // The new session also makes the child leader of its own process group, which Stop relies on
    // to kill the whole group. Ignored and blocked signals are inherited through exec; without the
    // reset a child could miss the SIGTERM sent to it.
    void OwnSessionDefaultSignals() {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        Step(posix_spawnattr_setflags(&attributes_,
                                      POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        Step(posix_spawnattr_setsigmask(&attributes_, &none));
        Step(posix_spawnattr_setsigdefault(&attributes_, &all));
    }
    // Returns an error number, 0 for success. A null environment passes on this process's own,
    // while an empty list starts the program with no variables at all.
    int Spawn(pid_t& pid, const std::vector<std::string>& argv, const std::vector<std::string>* environment) {
        if (error_ != 0) return error_;
        auto args = Pointers(argv);
        std::vector<char*> env;
        if (environment) env = Pointers(*environment);
        return posix_spawnp(&pid, args[0], &actions_, &attributes_, args.data(), environment ? env.data() : environ);
    }

private:
    // Later steps still run after a failure, but only the first error is kept; Spawn then reports
    // it and starts nothing.
    void Step(int rc) {
        if (error_ == 0) error_ = rc;
    }

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
    int error_ = 0;
};

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& argv, ChildOptions options) {
    if (argv.empty() || argv[0].empty()) throw std::runtime_error("cannot start a program: no program given");
    const int create = O_WRONLY | O_CREAT | O_TRUNC;
    SpawnSetup setup;
    setup.OwnSessionDefaultSignals();
    if (!options.terminal.empty()) {
        // After setsid: the first terminal the session opens becomes its
        // controlling terminal.
        setup.Open(STDIN_FILENO, options.terminal, O_RDWR);
        setup.Dup(STDIN_FILENO, STDOUT_FILENO);
        setup.Dup(STDIN_FILENO, STDERR_FILENO);
    } else {
        if (options.stdinFd >= 0) {
            setup.Dup(options.stdinFd, STDIN_FILENO);
        } else {
            setup.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
        }
        // A descriptor given by the caller takes the output instead of the file that Stdout()
        // reads.
        if (options.stdoutFd >= 0) {
            setup.Dup(options.stdoutFd, STDOUT_FILENO);
        } else {
            setup.Open(STDOUT_FILENO, dir_.File("stdout"), create);
        }
        if (options.stderrFd >= 0) {
            setup.Dup(options.stderrFd, STDERR_FILENO);
        } else {
            setup.Open(STDERR_FILENO, dir_.File("stderr"), create);
        }
    }
    // The actions run in the order they were added, so this must come last: a caller's descriptor
    // 7 has to be duplicated before it is closed.
    setup.CloseFrom(3);
    const int rc = setup.Spawn(pid_, argv, options.environment ? &*options.environment : nullptr);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
}

ChildOptions WithEnvironment(std::vector<std::string> environment) {
    ChildOptions options;
    options.environment = std::move(environment);
    return options;
}

ChildProgram::ChildProgram(const std::vector<std::string>& argv, std::vector<std::string> environment)
    : ChildProgram(argv, WithEnvironment(std::move(environment))) {}

ChildProgram::~ChildProgram() {
    if (pid_ > 0 && !status_) Stop(SIGTERM, 5000);
}

// Polls every 10 ms. The child is looked at before the clock, so a timeout of 0 still notices one
// that has ended. nullopt means it is still running, and Wait may be called again.
std::optional<int> ChildProgram::Wait(int timeoutMs) {
    // Besides returning the stored status, this keeps a pid of -1 away from waitpid, where it
    // would mean any child.
    if (pid_ <= 0 || status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = DecodeStatus(status);
            return status_;
        }
        if (r < 0 && errno != EINTR) {
            // Not ours to wait for any more (someone else reaped it).
            status_ = -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ChildProgram::Signal(int sig) {
    return Running() && ::kill(pid_, sig) == 0;
}

// Sends sig, waits up to graceMs, and kills only if the child is still there. The result is the
// decoded status, or -1 when there is none.
int ChildProgram::Stop(int sig, int graceMs) {
    if (Signal(sig)) Wait(graceMs);
    // The negative pid addresses the child's process group, so helpers it started there die with
    // it. The Wait afterwards reaps the child.
    if (Running()) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        Wait(60000);
    }
    return status_.value_or(-1);
}

std::string ChildProgram::Stdout() const {
    return ReadFile(dir_.File("stdout"));
}

std::string ChildProgram::Stderr() const {
    return ReadFile(dir_.File("stderr"));
}

ProgramResult RunProgram(const std::vector<std::string>& argv, ChildOptions options, int timeoutMs) {
    ChildProgram program(argv, std::move(options));
    ProgramResult result;
    result.exitCode = program.Wait(timeoutMs);
    // The status from Stop is not copied, so an empty exitCode tells the caller of the timeout.
    // The output is read once the program has been stopped, and what it wrote before that is still
    // returned.
    if (!result.exitCode) program.Stop(SIGKILL, 0);
    result.out = program.Stdout();
    result.err = program.Stderr();
    return result;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, std::vector<std::string> environment, int timeoutMs) {
    return RunProgram(argv, WithEnvironment(std::move(environment)), timeoutMs);
}

std::vector<std::string> ProcessEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
    return env;
}

// Removals come before overrides, so a name in both lists ends up set. If overrides repeats a
// name, its last value wins.
std::vector<std::string> EnvironmentWith(std::vector<std::string> env,
                                         const std::vector<std::pair<std::string, std::string>>& overrides,
                                         const std::vector<std::string>& remove) {
    auto drop = [&env](const std::string& name) {
        // With the "=" in the prefix, dropping "HOME" leaves "HOMEDIR=x" alone.
        const std::string prefix = name + "=";
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    };
    for (const auto& name : remove) drop(name);
    for (const auto& [name, value] : overrides) {
        // getenv usually returns the first match, so an old entry left in front would hide the new
        // value.
        drop(name);
        env.push_back(name + "=" + value);
    }
    return env;
}

// The child leaves through _exit and never returns into the test runner; exit handlers and stdio
// flushing are skipped, so body must flush what it prints. An exception becomes code 70. If fork
// fails, pid_ is -1 and Wait returns -1.
ForkedChild::ForkedChild(const std::function<int()>& body) : pid_(::fork()) {
    if (pid_ == 0) {
        int code = 70;
        try {
            code = body();
        } catch (...) {
            code = 70;
        }
        ::_exit(code);
    }
}

ForkedChild::~ForkedChild() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
}

// Blocks without a time limit; a signal that interrupts waitpid only restarts it.
int ForkedChild::Wait() {
    if (pid_ < 0) return -1;
    if (!status_) {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        status_ = r == pid_ ? DecodeStatus(status) : -1;
    }
    return *status_;
}

// Noticing the end also reaps the child, so the status is stored here for a later Wait.
bool ForkedChild::Running() {
    if (pid_ < 0 || status_) return false;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return true;
    status_ = r == pid_ ? DecodeStatus(status) : -1;
    return false;
}

int RunInChild(const std::function<int()>& body) {
    // The temporary lives until Wait has returned, so its destructor finds the status set and
    // kills nothing.
    return ForkedChild(body).Wait();
}

bool CanSwitchToOtherUser() {
    return ::geteuid() == 0;
}

// Groups go first, because after setresuid the process may no longer change them. Real, effective
// and saved ids are all replaced, so there is no way back: call it in a child process. A failure
// midway leaves the earlier steps in force.
bool BecomeOtherUser() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kOtherGid, kOtherGid, kOtherGid) == 0 &&
           ::setresuid(kOtherUid, kOtherUid, kOtherUid) == 0 && ::geteuid() == kOtherUid;
}

// Looks at the directories above path, not at path itself: for /tmp/a/b these are /tmp/a, /tmp and
// /. Each must let others pass through or belong to kOtherUid; group permissions are not
// considered.
bool OtherUserCanReach(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p = fs::absolute(path);
    for (fs::path dir = p.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) return false;
        if ((st.st_mode & S_IXOTH) == 0 && st.st_uid != kOtherUid) return false;
        // The parent of the root is the root itself, so without this the loop would not end.
        if (dir == dir.root_path()) break;
    }
    return true;
}

}  // namespace ondalink::test

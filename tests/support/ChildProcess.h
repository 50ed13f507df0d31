#pragma once

// Children of a test: programs it starts (ChildProgram, RunProgram) and test
// code run in a forked copy of the test (RunInChild).

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace ondalink::test {

// How a ChildProgram starts.
struct ChildOptions {
    // The child's whole environment ("NAME=value" entries); nothing: this
    // process's own at the time of the start.
    std::optional<std::vector<std::string>> environment;
    // A terminal (the slave of a pseudo-terminal) opened as the child's
    // stdin, stdout and stderr. Opened first thing in the child's new
    // session, it becomes the child's controlling terminal. Nothing is
    // captured then.
    std::string terminal;
    // Descriptors of the test given to the child as its stdin, stdout or
    // stderr (the ends of pipes, or 2 to share the test's own stderr); -1:
    // stdin from /dev/null, stdout and stderr captured in files.
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

// Options with only the environment set.
ChildOptions WithEnvironment(std::vector<std::string> environment);

// A program started by a test: argv only (never through a shell; a name
// without '/' is looked up in PATH), in a session and process group of its
// own, with default signal handling, no descriptor of the test but the ones
// the options name, and waited for by the test itself. When it is still
// running as the object goes away it is stopped as Stop() does, so a failed
// test leaves nothing running.
//
// Written on posix_spawn rather than platform::SpawnProcess: that one hands
// every child it does not wait for to its background reaper, while a test
// needs the exit status of a child it lets run, and stdio on pipes or a
// terminal, which no program of the suite needs.
class ChildProgram {
public:
    // Throws std::runtime_error naming the program when it cannot be started.
    explicit ChildProgram(const std::vector<std::string>& argv, ChildOptions options = {});
    ChildProgram(const std::vector<std::string>& argv, std::vector<std::string> environment);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits at most timeoutMs for the end: the exit code, 128 + n when
    // signal n ended it, -1 when the status was lost; nothing while it runs.
    std::optional<int> Wait(int timeoutMs);
    bool Running() { return !Wait(0); }
    // Sends sig to the program (not to its group); false when it has ended.
    bool Signal(int sig);
    // Sends sig and waits at most graceMs for the end; then kills the whole
    // process group (the program's own children too) and waits for the end.
    // The exit status, as Wait gives it.
    int Stop(int sig = SIGTERM, int graceMs = 10000);

    // What the program wrote so far to its captured stdout and stderr, and
    // both together (stdout first).
    std::string Stdout() const;
    std::string Stderr() const;
    std::string Output() const { return Stdout() + Stderr(); }

private:
    TempDir dir_{"child"};
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A program run to its end.
struct ProgramResult {
    std::optional<int> exitCode;  // as ChildProgram::Wait; nothing: killed after the time-out
    std::string out;
    std::string err;
    // Both streams (stdout first).
    std::string Output() const { return out + err; }
};

// Runs a program to its end: killed (its whole process group) when it runs
// longer than timeoutMs. Throws as ChildProgram does.
ProgramResult RunProgram(const std::vector<std::string>& argv, ChildOptions options = {}, int timeoutMs = 30000);
ProgramResult RunProgram(const std::vector<std::string>& argv, std::vector<std::string> environment,
                         int timeoutMs = 30000);

// This process's environment.
std::vector<std::string> ProcessEnvironment();
// env with each override set (replacing an entry of the same name) and each
// name of `remove` taken out.
std::vector<std::string> EnvironmentWith(std::vector<std::string> env,
                                         const std::vector<std::pair<std::string, std::string>>& overrides,
                                         const std::vector<std::string>& remove = {});

// Test code run in a forked copy of the test process, beside the test. Make
// it while the test process runs no other thread of its own; the child shares
// the parent's environment (so the test folders of TestMain). Killed
// (SIGKILL) and reaped when the object goes away without a Wait.
class ForkedChild {
public:
    // Starts body in the child, which ends with body's return value (70 when
    // it threw).
    explicit ForkedChild(const std::function<int()>& body);
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    // Waits for the end: body's return value, 128 + n when signal n killed
    // the child, -1 when it could not be started.
    int Wait();
    // Whether the child still runs; once it has ended, Wait returns at once.
    bool Running();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs body in a ForkedChild and waits for it: what the child ended with.
int RunInChild(const std::function<int()>& body);

// The unprivileged user that "another user" tests switch to (nobody).
constexpr uid_t kOtherUid = 65534;
constexpr gid_t kOtherGid = 65534;

// Whether this process may switch to kOtherUid (it runs as root).
bool CanSwitchToOtherUser();
// In a child: drops groups, gid and uid to kOtherUid for good; false when
// that failed.
bool BecomeOtherUser();
// Whether kOtherUid can reach path (every folder above it searchable).
// Tests that need it skip when the machine's temp folder is private.
bool OtherUserCanReach(const std::string& path);

// Exit code a child uses for "cannot run this check here" (the test skips).
constexpr int kChildSkip = 77;

}  // namespace ondalink::test

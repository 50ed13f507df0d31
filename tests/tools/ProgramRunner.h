#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace ondalink::test {

// A program of the installation tree started by a test: argv only, the given
// environment, stdin from /dev/null, stdout and stderr captured in files, in
// a session of its own. Killed (the whole session) and reaped when the object
// goes away, so a failed test leaves nothing running.
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Sends sig to the program; false when it has ended.
    bool Signal(int sig);
    // Waits at most timeoutMs for the end: the exit code (128 + n for signal n),
    // or nothing when it still runs.
    std::optional<int> Wait(int64_t timeoutMs);
    std::string Stdout() const { return ReadFile(out_); }
    std::string Stderr() const { return ReadFile(err_); }

private:
    TempDir dir_{"program"};
    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct ProgramResult {
    std::optional<int> exitCode;  // nothing: killed after the time-out
    std::string out;
    std::string err;
};

// Runs a program to its end (killed after timeoutMs).
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         int64_t timeoutMs = 30000);

// env with each override set (replacing an entry of the same name) and each
// name of `remove` taken out.
std::vector<std::string> EnvironmentWith(std::vector<std::string> env,
                                         const std::vector<std::pair<std::string, std::string>>& overrides,
                                         const std::vector<std::string>& remove = {});
// This process's environment.
std::vector<std::string> ProcessEnvironment();

// Polls condition every 20 ms for at most timeoutMs; its last answer.
bool WaitUntil(int64_t timeoutMs, const std::function<bool()>& condition);

}  // namespace ondalink::test

#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace ondalink::test {

// bin/Varrow (or any program) as a child of a test: its own environment,
// stdout and stderr into files, waited for by the test itself. Killed
// (SIGKILL) when still running as the object goes away.
class ChildProgram {
public:
    ChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits for the end at most timeoutMs: the exit code, 128 + signal, or -1
    // when still running.
    int Wait(int timeoutMs);
    bool Running();
    void Signal(int signal);
    std::string Stdout() const { return ReadFile(dir_.File("stdout")); }
    std::string Stderr() const { return ReadFile(dir_.File("stderr")); }

private:
    TempDir dir_{"child"};
    pid_t pid_ = -1;
    int status_ = -1;
};

// Polls fn every 20 ms until it returns true or timeoutMs passes.
bool WaitFor(const std::function<bool()>& fn, int timeoutMs);

}  // namespace ondalink::test

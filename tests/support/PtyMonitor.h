#pragma once

// Runs bin/Brenning on a pseudo-terminal, as a person at a terminal would:
// the test types keys and reads the transcript of what the screen showed.

#include <sys/types.h>
#include <termios.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace ondalink::test {

class PtyMonitor {
public:
    // Starts the staged bin/Brenning with the arguments.
    explicit PtyMonitor(const std::vector<std::string>& arguments = {});
    ~PtyMonitor();
    PtyMonitor(const PtyMonitor&) = delete;
    PtyMonitor& operator=(const PtyMonitor&) = delete;

    void Type(std::string_view keys);
    // Waits until text appears after what earlier waits consumed, then
    // consumes up to its end; false after timeoutMs.
    bool WaitFor(std::string_view text, int timeoutMs = 10000);
    // Everything shown so far, with the terminal's CR LF as LF.
    std::string Transcript() const;
    // The transcript from the mark set by the last MarkTranscript().
    std::string SinceMark() const;
    void MarkTranscript();
    // The terminal's current input mode, and the one it had before the
    // program started.
    termios TerminalMode() const;
    const termios& InitialTerminalMode() const { return initialMode_; }
    // Waits for the program's end; its exit status (128 + signal when a
    // signal ended it), nothing after timeoutMs.
    std::optional<int> WaitForExit(int timeoutMs = 10000);
    pid_t Pid() const { return program_->Pid(); }

private:
    void ReadLoop();

    int master_ = -1;
    int slave_ = -1;
    std::unique_ptr<ChildProgram> program_;
    std::optional<int> exitStatus_;
    termios initialMode_{};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    std::size_t consumed_ = 0;
    std::size_t mark_ = 0;
    bool readerDone_ = false;
    std::thread reader_;
};

}  // namespace ondalink::test

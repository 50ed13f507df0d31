#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ondalink::test {

struct SimProcessOptions {
    std::string protocol = "echo";  // echo, null, korvane, megatec1, megatec3, megatec7, pantor
    std::string transport = "pty";  // pty, tcp, hid
    uint16_t port = 0;              // tcp: 0 lets the simulator choose
    std::string usbId;              // hid: "VVVV:PPPP"; empty: the simulator's default
    std::vector<std::string> extraArgs;
};

// One recorded chunk that the simulated UPS received.
struct SimChunk {
    int64_t ms = 0;    // since the simulator started
    std::string kind;  // "rx" (pty, tcp), "out" (HID output report), "feature"
    std::string bytes;
};

// The UPS simulator (ups-sim) as a child process of a test: started with
// its stdin and stdout on pipes and a record file in a temp folder; the
// environment is the test's own. Stopped with "quit" (SIGKILL after 5 s)
// when the object goes away.
class SimProcess {
public:
    // Starts the simulator and reads its first line. Throws std::runtime_error
    // when it cannot start.
    explicit SimProcess(SimProcessOptions options = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& PtyPath() const { return ptyPath_; }
    uint16_t Port() const { return port_; }
    const std::string& HidSocket() const { return hidSocket_; }
    // -1 once it ended.
    pid_t Pid() const;

    // Sends one script line and returns the reply line ("ok...", "error ...");
    // "" when none came within timeoutMs.
    std::string Command(const std::string& line, int timeoutMs = 5000);
    // Command that must answer "ok"; throws otherwise. Returns the reply.
    std::string Ok(const std::string& line);

    // Every chunk recorded so far.
    std::vector<SimChunk> Chunks() const;
    // The received bytes of every chunk, joined.
    std::string ReceivedBytes() const;
    // Waits until the record holds at least count chunks; false on time-out.
    bool WaitForChunks(size_t count, int timeoutMs = 5000) const;
    // Waits until the received bytes hold at least count bytes.
    bool WaitForBytes(size_t count, int timeoutMs = 5000) const;

    // Sends "quit" and waits for the end: the exit code, or 128 + signal.
    int Stop();
    // Closes the simulator's stdin and waits for the end: the exit code.
    int CloseInput();
    // Sends a signal and waits for the end: the exit code, or 128 + signal.
    int Kill(int signal);

    // The simulator's executable.
    static std::string ExecutablePath();

private:
    std::string ReadLine(int timeoutMs);
    // Sends signal, waits at most 5 s, then kills it: the exit status; -1
    // when it had ended before.
    int Finish(int signal);

    TempDir dir_{"ups-sim"};
    std::unique_ptr<ChildProgram> program_;
    bool ended_ = false;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
    std::string ptyPath_;
    uint16_t port_ = 0;
    std::string hidSocket_;
    std::string recordFile_;
};

}  // namespace ondalink::test

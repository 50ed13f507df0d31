#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/Socket.h"
#include "platform/UniqueFd.h"
#include "tests/sim/SimProtocol.h"
#include "tests/sim/SimRecorder.h"
#include "tests/sim/SimScript.h"

namespace ondalink::sim {

enum class SimTransport { Pty, Tcp, Hid };

struct SimOptions {
    std::string protocol = "echo";
    SimTransport transport = SimTransport::Pty;
    uint16_t port = 0;            // Tcp: 0 lets the system choose
    std::string hidSocket;        // Hid: Unix socket path of the fake HID backend
    uint16_t usbVendor = 0x0665;  // Hid: identifiers of the simulated device
    uint16_t usbProduct = 0x5161;
    std::string recordFile;     // every received chunk, in hex with a time
    std::string controlSocket;  // optional Unix socket taking script lines
    bool readStdin = true;      // false: stdin is ignored (no quit at its end)
    int splitDelayMs = 100;     // pause between the halves of a split reply
    int replyDelayMs = 0;       // time the device takes before each reply, as a slow line would
};

// The simulator's single-threaded event loop: the transport (a pty, a TCP
// listener standing in for a serial device server, or the fake HID
// backend's socket), the scripting inputs (stdin, control socket), the
// recorder and the timers of split replies. Waits in poll() only.
class SimLoop {
public:
    SimLoop(SimOptions options, std::unique_ptr<SimProtocol> protocol);
    ~SimLoop();

    // Sets the transport up and prints its line ("PTY <path>", "PORT <n>",
    // "HID <path>"); false with a message on stderr when that fails.
    bool Start();
    // Runs until "quit", the end of stdin, SIGTERM or SIGINT. Exit code.
    int Run();

private:
    struct LineClient {
        platform::UniqueFd fd;
        std::string pending;
    };
    using Sink = std::function<void(const std::string&)>;

    void PrintLine(const std::string& line);
    std::string TransportCommand(const std::vector<std::string>& words);
    // Runs one script line; the reply goes to answer.
    void Script(const std::string& line, const Sink& answer);
    // Feeds received bytes to the personality and sends its reply through
    // sink, with the injected silence, noise and splitting.
    void OnDeviceBytes(const std::string& kind, const std::string& bytes, const Sink& sink);
    void Deliver(std::string reply, const Sink& sink);
    void After(int ms, std::function<void()> work);
    // Reads complete lines from fd into pending; false at the end or on error.
    bool ReadLines(int fd, std::string& pending, const Sink& answer);

    bool StartHid();
    void AcceptHid();
    void ReadHid(int id);
    // Handles one frame of a fake HID connection; false closes it.
    bool OnHidFrame(int id, char type, const std::string& payload);
    void SendInputReports(const std::string& bytes);
    std::string HidDevicePath() const;
    std::string HidDescriptor() const;
    bool StartPty();
    bool StartTcp();
    void AcceptTcp();
    void ReadTcp(int id);
    void ReadPty();

    SimOptions options_;
    std::unique_ptr<SimProtocol> protocol_;
    SimUpsState state_;
    SimScript script_;
    SimRecorder recorder_;
    bool quit_ = false;
    int exitCode_ = 0;

    platform::UniqueFd signalFd_;
    std::string stdinPending_;
    bool stdinOpen_ = true;
    platform::UniqueFd controlListener_;
    std::map<int, LineClient> controlClients_;  // by id
    platform::UniqueFd ptyMaster_;
    platform::UniqueFd ptySlave_;  // kept open: the master never hangs up
    platform::TcpListener tcpListener_;
    std::map<int, platform::TcpSocket> tcpClients_;  // by id
    uint16_t tcpPort_ = 0;
    struct HidClient {
        platform::UniqueFd fd;
        std::string pending;
        char role = 0;  // 0 not yet known, 'C' control, 'I' input
    };
    platform::UniqueFd hidListener_;
    std::map<int, HidClient> hidClients_;  // by id
    bool hidPlugged_ = true;
    int hidGeneration_ = 0;        // a new device path after each plug
    std::string hidFeatureReply_;  // reply bytes waiting for a feature report read
    int nextId_ = 1;
    std::multimap<int64_t, std::function<void()>> timers_;  // by due time (ms)
};

}  // namespace ondalink::sim

#pragma once

// A remote-shutdown server for tests, on 127.0.0.1 and a free port: it greets
// each connection as told and records the command lines it receives.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TcpServer.h"

namespace ondalink::test {

class TestRsListener {
public:
    enum class Greeting {
        Ok,           // <|ok|>, then one command line is read
        Ko,           // <|KO|>, then the connection is closed
        Silent,       // no greeting; waits until the client gives up
        CloseAtOnce,  // closes without a word
        Endless,      // 4096 bytes without a line end
    };

    // Throws std::runtime_error when it cannot listen. greetingDelayMs: the
    // pause before an "ok" or "KO" greeting (a computer slow to answer).
    explicit TestRsListener(Greeting greeting, int greetingDelayMs = 0);
    ~TestRsListener();

    uint16_t Port() const;
    std::string PortText() const { return std::to_string(Port()); }
    // Waits at most timeoutMs until count connections have ended on this
    // side; the command lines received by then, unscrambled, in the order
    // they were read (connections are served in parallel threads, so
    // commands sent one after the other may be recorded in another order).
    std::vector<std::string> LinesAfter(std::size_t count, int timeoutMs = 10000);
    // When each command line of LinesAfter was read.
    std::vector<std::chrono::steady_clock::time_point> LineTimes();
    // Connections accepted so far.
    std::size_t Accepted();

private:
    void Serve(platform::TcpConnection& connection);

    Greeting greeting_;
    int greetingDelayMs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::chrono::steady_clock::time_point> lineTimes_;
    std::size_t accepted_ = 0;
    std::size_t ended_ = 0;
    std::unique_ptr<platform::TcpServer> server_;
};

}  // namespace ondalink::test

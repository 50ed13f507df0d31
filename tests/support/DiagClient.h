#pragma once

// A small client of the diagnostic service for end-to-end tests and load
// runs: it frames nothing itself but scrambles each request line, ends it
// with CR LF, and unscrambles the reply lines. Loopback only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/GlobalUtils.h"
#include "platform/Socket.h"
#include "platform/TcpLineReader.h"

namespace ondalink::test {

class DiagClient {
public:
    // Connects to 127.0.0.1:port within timeoutMs; nothing when it cannot.
    static std::unique_ptr<DiagClient> Connect(uint16_t port, int timeoutMs = 5000);
    // The same from another loopback address (127.x.y.z), so that tests can
    // play several hosts; nothing for an address outside 127.0.0.0/8.
    static std::unique_ptr<DiagClient> ConnectFrom(const std::string& loopbackSource, uint16_t port,
                                                   int timeoutMs = 5000);

    // Sends one clear request line ("<|101|>"), scrambled and ended with CR LF.
    bool Send(std::string_view line);
    // Sends bytes as they are (raw blocks, broken input).
    bool SendRaw(std::string_view bytes);
    // The next reply line, unscrambled; nothing on time-out or when the
    // server closed the connection.
    std::optional<std::string> Receive(int timeoutMs = 5000);
    // Send, then the next reply line.
    std::optional<std::string> Request(std::string_view line, int timeoutMs = 5000);
    // The reply lines of a file transfer (200, 201, 202): up to the end line
    // "@", or the count line alone when it is "0".
    std::vector<std::string> Transfer(int code, int timeoutMs = 10000);
    // Uploads the schedule lines (203): the header with the byte count, then
    // the block of scrambled lines; the reply line.
    std::optional<std::string> Upload(const StringList& scheduleLines, int timeoutMs = 10000);
    // Proves the monitor password with the challenge of a 100 reply on this
    // connection; the 160 reply.
    std::optional<std::string> ProvePassword(const std::string& password, int timeoutMs = 5000);
    // Waits until the server closes the connection; true when it did.
    bool WaitClosed(int timeoutMs);
    // Ends our sending side; replies can still be read.
    void ShutdownWrite();
    int Fd() const { return socket_.Fd(); }

    // The fields of a reply line: the code, then its fields.
    static StringList Items(const std::string& line);

private:
    explicit DiagClient(platform::TcpSocket socket);

    platform::TcpSocket socket_;
    platform::TcpLineReader reader_;
};

// A socket connected to 127.0.0.1:port from the loopback address source
// (127.x.y.z), so that tests can play several hosts; invalid when it cannot
// connect or source is outside 127.0.0.0/8.
platform::TcpSocket ConnectFromLoopback(const std::string& source, uint16_t port, int timeoutMs = 5000);
// The same for a client that reads like one across a network: segments of
// an Ethernet link's size (on loopback they are 64 KiB, and a receiver then
// opens its window only in steps of more than 100 KiB, seconds apart for a
// slow reader) and a receive buffer of receiveBuffer bytes.
platform::TcpSocket ConnectAsNetworkClient(const std::string& source, uint16_t port, int receiveBuffer,
                                           int timeoutMs = 5000);

// A port that was free a moment ago on every interface, outside the range
// the system picks client ports from.
uint16_t FreeLoopbackPort();

// Threads and open descriptors of a process, from /proc.
size_t ThreadCount(int pid);
size_t DescriptorCount(int pid);

}  // namespace ondalink::test

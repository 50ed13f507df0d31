#pragma once

// The monitor's line-oriented TCP client: connect with a time-out, write a
// line or a raw block, read one line. One thread writes (the main thread),
// one thread reads (the receive thread); Shutdown from the writer ends a
// read that waits in the other.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Socket.h"
#include "platform/TcpLineReader.h"

namespace ondalink::console {

class TcpClient {
public:
    // Longest line the server may send; a longer one is skipped up to its
    // line end.
    static constexpr std::size_t kMaxLineBytes = 16384;

    // Connects to host (a name or a dotted IPv4 address) within timeoutMs,
    // trying each IPv4 address of the name in turn. On failure returns false
    // and says what failed in error.
    bool Connect(const std::string& host, uint16_t port, int timeoutMs, std::string& error);
    // The text and CR LF; false when the connection is gone. Waits as long
    // as the server takes to make room.
    bool WriteLine(std::string_view text);
    // The bytes as they are; false when the connection is gone.
    bool WriteRaw(std::string_view bytes);
    // The next line up to LF, without the LF and a CR before it, waiting as
    // long as it takes; nothing when the connection was closed, shut down
    // or failed.
    std::optional<std::string> ReadLine();
    // Ends the connection both ways; a read waiting in another thread returns.
    void Shutdown();
    // Releases the socket (call after the reading thread has ended).
    void Close();
    // True from a successful connect until Shutdown or Close.
    bool Connected() const { return socket_.Valid() && !shutDown_; }

private:
    platform::TcpSocket socket_;
    std::optional<platform::TcpLineReader> reader_;  // of socket_ while connected
    bool shutDown_ = false;
};

}  // namespace ondalink::console

#pragma once

// A client's connection to the diagnostic service of a UPS server: every line
// travels scrambled and ends with CR LF; this class scrambles what is sent and
// unscrambles what is read, so its users only see clear lines.
//
// Threads: one thread connects and, once every other thread has let go,
// closes. Any number of threads may send at once. One thread reads (a
// console's receive thread, a window program's reader thread that posts
// each line to its UI thread). Shutdown may come from any thread: it wakes
// the reader, whose read then reports the connection lost.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Socket.h"
#include "platform/TcpLineReader.h"

namespace ondalink::protocol {

// The bytes that carry one clear line to the server: the line scrambled,
// then CR LF. Every line a diagnostic client sends (a request, an entry of
// an upload block) goes out in this form.
std::string ScrambledLine(std::string_view clearLine);

enum class DiagReadStatus {
    Line,      // a whole line came and was unscrambled
    TimedOut,  // no whole line came in time; what came stays for the next read
    Lost,      // the server closed, the socket failed or Shutdown was called
};

class DiagLineClient {
public:
    // Longest line the server may send, in scrambled bytes without the line
    // end; a longer one is skipped up to its line end and counted.
    static constexpr std::size_t kMaxLineBytes = 16384;
    // A read time-out that never ends.
    static constexpr int kWaitForever = -1;

    DiagLineClient() = default;
    ~DiagLineClient() { Close(); }
    DiagLineClient(const DiagLineClient&) = delete;
    DiagLineClient& operator=(const DiagLineClient&) = delete;

    // Closes any connection, then connects to host (a name or a dotted IPv4
    // address) within timeoutMs, trying each IPv4 address of the name in
    // turn. On failure returns false and says what failed, with the host
    // (and port), in error.
    bool Connect(const std::string& host, uint16_t port, int timeoutMs, std::string& error);
    // The errno of the last Connect that failed to connect (ETIMEDOUT when
    // its time ran out); 0 after a success or a failed look-up.
    int ConnectErrno() const { return connectErrno_; }
    // True from a successful Connect until Shutdown or Close.
    bool Connected() const { return socket_.Valid() && !shutDown_; }

    // Sends the clear line as ScrambledLine. False when the connection
    // is gone. Waits as long as the server takes to make room; Shutdown ends
    // the wait. Safe from any thread.
    bool SendLine(std::string_view clearLine);
    // Sends the bytes as they are (a block that follows a request). Same
    // rules as SendLine; a block and a line never interleave.
    bool SendRaw(std::string_view bytes);

    // The next line, unscrambled, into clearLine. Waits at most timeoutMs
    // (kWaitForever: until a line comes or the connection is lost; 0: only a
    // line that is already there). Lines longer than kMaxLineBytes are
    // skipped, even across time-outs. The reading thread only.
    DiagReadStatus ReadLine(std::string& clearLine, int timeoutMs = kWaitForever);
    // Reads lines until the connection is lost and hands each one, clear,
    // to onLine in the reading thread. Returns once the server closed, the
    // socket failed or Shutdown was called.
    void ReadLines(const std::function<void(std::string&&)>& onLine);
    // Lines skipped as overlong since Connect.
    std::size_t SkippedLines() const { return skippedLines_; }

    // Ends the connection both ways; a read or send waiting in another thread
    // returns. Safe from any thread.
    void Shutdown();
    // Shuts down and releases the socket. Call only once no other thread
    // reads or sends.
    void Close();

private:
    bool SendBytes(std::string_view bytes);

    platform::TcpSocket socket_;
    std::optional<platform::TcpLineReader> reader_;  // of socket_ while connected
    std::atomic<bool> shutDown_{false};
    std::mutex sendMutex_;
    int connectErrno_ = 0;
    bool skipping_ = false;  // the rest of an overlong line is still to come
    std::atomic<std::size_t> skippedLines_{0};
};

}  // namespace ondalink::protocol

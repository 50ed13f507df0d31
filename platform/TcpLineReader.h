#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Socket.h"

namespace ondalink::platform {

// Longest request line a TCP service accepts unless its protocol says
// otherwise; a peer that sends more without a line end is cut off.
inline constexpr std::size_t kMaxTcpLineBytes = 16384;

enum class LineStatus {
    Line,      // a complete line was read
    TimedOut,  // no line end arrived in time
    TooLong,   // more than the limit arrived without a line end
    Closed,    // the peer ended the stream before a line end
    Error,     // the socket failed
};

// Reads LF-ended lines from a connected socket. Bytes after a line end stay
// buffered for the next call. Every wait has a deadline and every line a
// length limit, so no peer can hold the reading thread or make it allocate
// without bound. Not synchronised: one reader per socket and thread.
class TcpLineReader {
public:
    // The socket must outlive the reader.
    explicit TcpLineReader(TcpSocket& socket, std::size_t maxLineBytes = kMaxTcpLineBytes);

    // Reads one line into line, without its LF and without one CR before it.
    // Waits at most timeoutMs for the whole line (a peer that trickles bytes
    // gains nothing). After TooLong, Closed or Error the connection is of no
    // further use; after TimedOut the bytes received so far stay buffered.
    LineStatus ReadLine(std::string& line, int timeoutMs);

private:
    TcpSocket& socket_;
    std::size_t maxLineBytes_;
    std::string buffer_;
};

// Sends text followed by CR LF within timeoutMs; true when all of it went out.
bool SendLine(TcpSocket& socket, std::string_view text, int timeoutMs);

}  // namespace ondalink::platform

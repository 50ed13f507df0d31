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
    // For a reader driven by its own poll loop: takes a complete buffered
    // line without waiting. Line or TooLong as ReadLine; TimedOut when no
    // whole line is buffered yet (nothing is consumed).
    LineStatus TakeLine(std::string& line);
    // Receives what waits on the socket without waiting, never more than the
    // line being read may still hold: Line (bytes came, or none waited, or
    // the buffer is already full), Closed or Error.
    LineStatus ReceiveWaiting();
    // Reads exactly count raw bytes into block (the bytes already buffered
    // after a line first) within timeoutMs: Line when all came, else
    // TimedOut, Closed or Error with nothing consumed that matters (the
    // connection is then of no further use). The caller bounds count.
    LineStatus ReadBlock(std::string& block, std::size_t count, int timeoutMs);
    // True when bytes of a line whose end has not come yet are buffered.
    bool HasPartialLine() const { return !buffer_.empty(); }
    // After TooLong, for a reader that skips overlong lines and goes on:
    // drops the line's buffered bytes, with its LF when that came. True when
    // the LF came (the next ReadLine reads a new line), false when the rest
    // of the line is still to come.
    bool DropOverlongLine();

private:
    TcpSocket& socket_;
    std::size_t maxLineBytes_;
    std::string buffer_;
    std::size_t scanned_ = 0;  // leading bytes of buffer_ known to hold no LF
};

// Sends text followed by CR LF within timeoutMs; true when all of it went out.
bool SendLine(TcpSocket& socket, std::string_view text, int timeoutMs);

}  // namespace ondalink::platform

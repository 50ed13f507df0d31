#include "platform/TcpLineReader.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <optional>

namespace ondalink::platform {

namespace {

using Steady = std::chrono::steady_clock;

// Waits until bytes arrive, at the latest at deadline, and appends what came
// to into, at most room bytes. Nothing when bytes came or a signal cut the
// wait short (the caller goes on); else TimedOut, Closed or Error.
template <std::size_t ChunkBytes>
std::optional<LineStatus> ReceiveBefore(TcpSocket& socket, Steady::time_point deadline, std::string& into,
                                        std::size_t room) {
    // Rounded up, and at the deadline still one look without waiting: bytes
    // that have already arrived are taken, never refused for a fraction of a
    // millisecond. The look takes at most room bytes, so a peer that keeps
    // sending cannot stretch the read beyond what the caller bounded.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
    pollfd p{socket.Fd(), POLLIN, 0};
    const int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r < 0 && errno == EINTR) {
        return std::nullopt;
    }
    if (r < 0) {
        return LineStatus::Error;
    }
    if (r == 0) {
        return LineStatus::TimedOut;
    }
    char chunk[ChunkBytes];
    const long n = socket.Receive(chunk, room < sizeof chunk ? room : sizeof chunk);
    if (n == TcpSocket::kPeerClosed) {
        return LineStatus::Closed;
    }
    if (n < 0) {
        return LineStatus::Error;
    }
    into.append(chunk, static_cast<std::size_t>(n));
    return std::nullopt;
}

}  // namespace

TcpLineReader::TcpLineReader(TcpSocket& socket, std::size_t maxLineBytes)
    : socket_(socket), maxLineBytes_(maxLineBytes) {}

LineStatus TcpLineReader::TakeLine(std::string& line) {
    // Bytes already searched are not searched again, so a line that comes a
    // byte at a time costs no more than one that comes at once.
    const std::size_t lf = buffer_.find('\n', scanned_);
    if (lf != std::string::npos) {
        scanned_ = 0;
        const std::size_t end = (lf > 0 && buffer_[lf - 1] == '\r') ? lf - 1 : lf;
        if (end > maxLineBytes_) {
            return LineStatus::TooLong;
        }
        line.assign(buffer_, 0, end);
        buffer_.erase(0, lf + 1);
        return LineStatus::Line;
    }
    scanned_ = buffer_.size();
    // The longest line, a CR and the LF fit in maxLineBytes_ + 2 bytes.
    return buffer_.size() >= maxLineBytes_ + 2 ? LineStatus::TooLong : LineStatus::TimedOut;
}

LineStatus TcpLineReader::ReceiveWaiting() {
    const std::size_t limit = maxLineBytes_ + 2;
    if (buffer_.size() >= limit) {
        return LineStatus::Line;
    }
    char chunk[4096];
    const std::size_t room = limit - buffer_.size();
    const long n = socket_.Receive(chunk, room < sizeof chunk ? room : sizeof chunk);
    if (n == TcpSocket::kPeerClosed) {
        return LineStatus::Closed;
    }
    if (n < 0) {
        return LineStatus::Error;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return LineStatus::Line;
}

LineStatus TcpLineReader::ReadLine(std::string& line, int timeoutMs) {
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const LineStatus taken = TakeLine(line);
        if (taken != LineStatus::TimedOut) {
            return taken;
        }
        // Never take in more than the line may still hold, so the buffer stays
        // bounded whatever the peer sends.
        if (auto end = ReceiveBefore<4096>(socket_, deadline, buffer_, maxLineBytes_ + 2 - buffer_.size())) {
            return *end;
        }
    }
}

bool TcpLineReader::DropOverlongLine() {
    scanned_ = 0;
    const std::size_t lf = buffer_.find('\n');
    if (lf == std::string::npos) {
        buffer_.clear();
        return false;
    }
    buffer_.erase(0, lf + 1);
    return true;
}

LineStatus TcpLineReader::ReadBlock(std::string& block, std::size_t count, int timeoutMs) {
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    block.clear();
    block.reserve(count);
    std::size_t fromBuffer = buffer_.size() < count ? buffer_.size() : count;
    block.append(buffer_, 0, fromBuffer);
    buffer_.erase(0, fromBuffer);
    scanned_ = 0;
    while (block.size() < count) {
        if (auto end = ReceiveBefore<16384>(socket_, deadline, block, count - block.size())) {
            return *end;
        }
    }
    return LineStatus::Line;
}

bool SendLine(TcpSocket& socket, std::string_view text, int timeoutMs) {
    std::string bytes;
    bytes.reserve(text.size() + 2);
    bytes.append(text);
    bytes.append("\r\n");
    return socket.Send(bytes, timeoutMs) == static_cast<long>(bytes.size());
}

}  // namespace ondalink::platform

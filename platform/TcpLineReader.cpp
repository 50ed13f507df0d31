#include "platform/TcpLineReader.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace ondalink::platform {

TcpLineReader::TcpLineReader(TcpSocket& socket, std::size_t maxLineBytes)
    : socket_(socket), maxLineBytes_(maxLineBytes) {}

LineStatus TcpLineReader::ReadLine(std::string& line, int timeoutMs) {
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t scanned = 0;
    for (;;) {
        std::size_t lf = buffer_.find('\n', scanned);
        if (lf != std::string::npos) {
            std::size_t end = (lf > 0 && buffer_[lf - 1] == '\r') ? lf - 1 : lf;
            if (end > maxLineBytes_) {
                return LineStatus::TooLong;
            }
            line.assign(buffer_, 0, end);
            buffer_.erase(0, lf + 1);
            return LineStatus::Line;
        }
        // The longest line, a CR and the LF fit in maxLineBytes_ + 2 bytes.
        if (buffer_.size() >= maxLineBytes_ + 2) {
            return LineStatus::TooLong;
        }
        scanned = buffer_.size();

        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) {
            return LineStatus::TimedOut;
        }
        pollfd p{socket_.Fd(), POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return LineStatus::Error;
        }
        if (r == 0) {
            return LineStatus::TimedOut;
        }
        // Never take in more than the line may still hold, so the buffer stays
        // bounded whatever the peer sends.
        char chunk[4096];
        std::size_t room = maxLineBytes_ + 2 - buffer_.size();
        long n = socket_.Receive(chunk, room < sizeof chunk ? room : sizeof chunk);
        if (n == TcpSocket::kPeerClosed) {
            return LineStatus::Closed;
        }
        if (n < 0) {
            return LineStatus::Error;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

LineStatus TcpLineReader::ReadBlock(std::string& block, std::size_t count, int timeoutMs) {
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    block.clear();
    block.reserve(count);
    std::size_t fromBuffer = buffer_.size() < count ? buffer_.size() : count;
    block.append(buffer_, 0, fromBuffer);
    buffer_.erase(0, fromBuffer);
    while (block.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) {
            return LineStatus::TimedOut;
        }
        pollfd p{socket_.Fd(), POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return LineStatus::Error;
        }
        if (r == 0) {
            return LineStatus::TimedOut;
        }
        char chunk[16384];
        std::size_t room = count - block.size();
        long n = socket_.Receive(chunk, room < sizeof chunk ? room : sizeof chunk);
        if (n == TcpSocket::kPeerClosed) {
            return LineStatus::Closed;
        }
        if (n < 0) {
            return LineStatus::Error;
        }
        block.append(chunk, static_cast<std::size_t>(n));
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

#include "common/protocol/DiagLineClient.h"

#include <cstring>

#include <fmt/format.h>

#include "common/DeCrypt.h"
#include "platform/Clock.h"
#include "platform/TcpClient.h"

namespace ondalink::protocol {

namespace {

// Neither an endless read nor a send gives up on a slow server: when this
// much time passed, the wait simply starts again. Shutdown ends it.
constexpr int kWaitRoundMs = 60 * 60 * 1000;
// The shortest wait handed to the line reader.
constexpr int kLastLookMs = 2;

}  // namespace

bool DiagLineClient::Connect(const std::string& host, uint16_t port, int timeoutMs, std::string& error) {
    Close();
    platform::TcpConnectResult connection = platform::ConnectTcpHostAnyAddress(host, port, timeoutMs);
    connectErrno_ = connection.lookupFailed ? 0 : connection.error;
    if (connection.lookupFailed) {
        error = fmt::format("cannot resolve {}: {}", host, connection.lookupError);
        return false;
    }
    if (!connection.Connected()) {
        error = fmt::format("cannot connect to {}:{}: {}", host, port, std::strerror(connection.error));
        return false;
    }
    socket_ = std::move(connection.socket);
    shutDown_ = false;
    skipping_ = false;
    skippedLines_ = 0;
    reader_.emplace(socket_, kMaxLineBytes);
    return true;
}

bool DiagLineClient::SendBytes(std::string_view bytes) {
    std::lock_guard guard(sendMutex_);
    if (!Connected()) {
        return false;
    }
    while (!bytes.empty()) {
        const long sent = socket_.Send(bytes, kWaitRoundMs);
        if (sent < 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string ScrambledLine(std::string_view clearLine) {
    std::string line = ScrambleText(clearLine);
    line += "\r\n";
    return line;
}

bool DiagLineClient::SendLine(std::string_view clearLine) {
    return SendBytes(ScrambledLine(clearLine));
}

bool DiagLineClient::SendRaw(std::string_view bytes) {
    return SendBytes(bytes);
}

DiagReadStatus DiagLineClient::ReadLine(std::string& clearLine, int timeoutMs) {
    if (!reader_) {
        return DiagReadStatus::Lost;
    }
    const bool forever = timeoutMs < 0;
    const platform::Clock& clock = platform::Clock::System();
    const int64_t deadline = clock.MonotonicMs() + (forever ? 0 : timeoutMs);
    std::string line;
    for (;;) {
        int waitMs = kWaitRoundMs;
        if (!forever) {
            const int64_t left = deadline - clock.MonotonicMs();
            // Past the deadline the socket is still looked at, so a time-out of 0
            // takes a line that is already there (the line reader counts whole
            // milliseconds left, so it is given two).
            waitMs = left < kLastLookMs ? kLastLookMs : static_cast<int>(left);
        }
        switch (reader_->ReadLine(line, waitMs)) {
            case platform::LineStatus::Line:
                if (!skipping_) {
                    clearLine = UnscrambleText(line);
                    return DiagReadStatus::Line;
                }
                skipping_ = false;
                break;
            case platform::LineStatus::TooLong:
                // An overlong line is dropped as it arrives, up to its line end.
                if (!skipping_) {
                    ++skippedLines_;
                }
                skipping_ = !reader_->DropOverlongLine();
                break;
            case platform::LineStatus::TimedOut:
                break;
            case platform::LineStatus::Closed:
            case platform::LineStatus::Error:
                return DiagReadStatus::Lost;
        }
        // A peer that keeps sending overlong lines cannot hold the read past
        // its time-out either.
        if (!forever && clock.MonotonicMs() >= deadline) {
            return DiagReadStatus::TimedOut;
        }
    }
}

void DiagLineClient::ReadLines(const std::function<void(std::string&&)>& onLine) {
    std::string line;
    while (ReadLine(line, kWaitForever) == DiagReadStatus::Line) {
        onLine(std::move(line));
    }
}

void DiagLineClient::Shutdown() {
    if (socket_.Valid() && !shutDown_.exchange(true)) {
        socket_.Shutdown();
    }
}

void DiagLineClient::Close() {
    Shutdown();
    reader_.reset();
    socket_.Close();
    shutDown_ = false;
}

}  // namespace ondalink::protocol

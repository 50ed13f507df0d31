/*
 * Carries lines and raw blocks over one IPv4 socket and hides read and write time-outs from its
 * callers. Connect opens the socket and builds a line reader on it. Writes then go on until no
 * bytes are left, and ReadLine loops until it has a line of acceptable length or the connection
 * ends. Shutdown only stops the traffic so that a reading thread can leave; Close also drops the
 * reader and the socket.
 */
#include "diag/console/TcpClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <fmt/format.h>

#include <cstring>

namespace ondalink::console {

namespace {

// Neither a read nor a write of the monitor gives up on a slow server: when
// this much time passed, the wait simply starts again. Shutdown ends it.
constexpr int kWaitRoundMs = 60 * 60 * 1000;

}  // namespace

bool TcpClient::Connect(const std::string& host, uint16_t port, int timeoutMs, std::string& error) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (lookup != 0) {
        error = fmt::format("cannot resolve {}: {}", host, ::gai_strerror(lookup));
        return false;
    }
    int lastError = 0;
    // The time-out applies to each address separately: with 10000 ms and two addresses that do not
    // answer, the loop can take 20 s. It stops at the first address that connects.
    for (addrinfo* address = found; address != nullptr && !socket_.Valid(); address = address->ai_next) {
        char dotted[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address->ai_addr)->sin_addr, dotted, sizeof dotted);
        socket_ = platform::TcpSocket::Connect(dotted, port, timeoutMs, lastError);
    }
    ::freeaddrinfo(found);
    if (!socket_.Valid()) {
        error = fmt::format("cannot connect to {}:{}: {}", host, port, std::strerror(lastError));
        return false;
    }
    shutDown_ = false;
    reader_.emplace(socket_, kMaxLineBytes);
    return true;
}

bool TcpClient::WriteRaw(std::string_view bytes) {
    if (!Connected()) {
        return false;
    }
    // Send may take only part of the bytes, so the rest is offered again, also after a result of
    // 0. When the call fails, part of the block may already have gone out.
    while (!bytes.empty()) {
        const long sent = socket_.Send(bytes, kWaitRoundMs);
        if (sent < 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool TcpClient::WriteLine(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    return WriteRaw(line);
}

std::optional<std::string> TcpClient::ReadLine() {
    if (!reader_) {
        return std::nullopt;
    }
    // An overlong line is dropped as it arrives, up to its line end.
    bool skipping = false;
    std::string line;
    for (;;) {
        switch (reader_->ReadLine(line, kWaitRoundMs)) {
            case platform::LineStatus::Line:
                if (!skipping) {
                    return line;
                }
                skipping = false;
                break;
            case platform::LineStatus::TooLong:
                // When DropOverlongLine returns false, the next Line result is the tail of the
                // overlong line and is dropped instead of returned.
                skipping = !reader_->DropOverlongLine();
                break;
            case platform::LineStatus::TimedOut:
                break;
            case platform::LineStatus::Closed:
            case platform::LineStatus::Error:
                return std::nullopt;
        }
    }
}

void TcpClient::Shutdown() {
    if (socket_.Valid() && !shutDown_) {
        socket_.Shutdown();
        shutDown_ = true;
    }
}

void TcpClient::Close() {
    Shutdown();
    // The reader works on socket_, so it goes before the socket is closed.
    reader_.reset();
    socket_.Close();
    shutDown_ = false;
}

}  // namespace ondalink::console

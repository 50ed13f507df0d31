#include "diag/console/TcpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace ondalink::console {

namespace {

// Connects one address within the time-out; the socket is blocking again
// afterwards.
platform::UniqueFd ConnectAddress(const addrinfo& address, int timeoutMs, int& error) {
    platform::UniqueFd fd(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC,
                                   address.ai_protocol));
    if (!fd) {
        error = errno;
        return {};
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    ::fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd.Get(), address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            return {};
        }
        pollfd pfd{fd.Get(), POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&pfd, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            error = ready == 0 ? ETIMEDOUT : errno;
            return {};
        }
        int soError = 0;
        socklen_t length = sizeof soError;
        ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &length);
        if (soError != 0) {
            error = soError;
            return {};
        }
    }
    ::fcntl(fd.Get(), F_SETFL, flags);
    return fd;
}

}  // namespace

bool TcpClient::Connect(const std::string& host, uint16_t port, int timeoutMs,
                        std::string& error) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = fmt::format("{}", port);
    const int lookup = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0) {
        error = fmt::format("cannot resolve {}: {}", host, ::gai_strerror(lookup));
        return false;
    }
    int lastError = 0;
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        fd_ = ConnectAddress(*address, timeoutMs, lastError);
        if (fd_) {
            break;
        }
    }
    ::freeaddrinfo(found);
    if (!fd_) {
        error = fmt::format("cannot connect to {}:{}: {}", host, port, std::strerror(lastError));
        return false;
    }
    shutDown_ = false;
    buffer_.clear();
    return true;
}

bool TcpClient::WriteRaw(std::string_view bytes) {
    if (!Connected()) {
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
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
    bool skipping = false;
    for (;;) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (skipping) {
                skipping = false;
                continue;
            }
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        if (buffer_.size() > kMaxLineBytes) {
            // An overlong line is dropped as it arrives, so it never
            // grows the buffer past the limit.
            buffer_.clear();
            skipping = true;
        }
        if (!fd_) {
            return std::nullopt;
        }
        std::array<char, 4096> chunk{};
        const ssize_t got = ::recv(fd_.Get(), chunk.data(), chunk.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        buffer_.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

void TcpClient::Shutdown() {
    if (fd_ && !shutDown_) {
        ::shutdown(fd_.Get(), SHUT_RDWR);
        shutDown_ = true;
    }
}

void TcpClient::Close() {
    Shutdown();
    fd_.Reset();
    shutDown_ = false;
    buffer_.clear();
}

}  // namespace ondalink::console

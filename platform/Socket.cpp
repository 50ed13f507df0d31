/*
 * IPv4 TCP sockets and name lookup over the system calls. Addresses travel as dotted text: the
 * resolve functions produce it, and Connect and Listen turn it back into a sockaddr through
 * NewStreamSocket. The sockets made here are non-blocking, so waiting happens in poll with a
 * timeout, while sends and receives report 0 when nothing can move. Failures come back as errno
 * values, negative where a byte count is returned, or as an empty object.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/WriteWithin.h"

namespace ondalink::platform {

namespace {

// A non-blocking IPv4 stream socket and the address of dotted:port for it;
// invalid with error set (EINVAL when dotted is not an IPv4 address).
UniqueFd NewStreamSocket(const std::string& dotted, uint16_t port, sockaddr_in& sa, int& error) {
    error = 0;
    sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, dotted.c_str(), &sa.sin_addr) != 1) {
        error = EINVAL;
        return {};
    }
    // Non-blocking from the start, since Connect relies on connect returning at once to apply its
    // own timeout.
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = errno;
    }
    return fd;
}

// The dotted text of an IPv4 address, the form in which peers are compared.
std::string DottedText(const in_addr& address) {
    char buf[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &address, buf, sizeof buf);
}

}  // namespace

int WindowsSocketError(int err) {
    switch (err) {
        case EADDRINUSE:
            return kWsaAddressInUse;
        case EAFNOSUPPORT:
        case EPROTONOSUPPORT:
        case ESOCKTNOSUPPORT:
            return kWsaSocketNotSupported;
        case ETIMEDOUT:
            return kWsaNotConnected;
        default:
            // 0 means that the errno has no counterpart here, not that the call succeeded.
            return 0;
    }
}

std::string SocketErrorText(int err) {
    return fmt::format("{} (error code: {})", std::strerror(err), err);
}

bool ParseIpv4(std::string_view text, std::string& dotted) {
    // inet_pton needs a terminated string, which a string_view does not promise.
    std::string s(text);
    in_addr a{};
    if (inet_pton(AF_INET, s.c_str(), &a) != 1) {
        return false;
    }
    dotted = DottedText(a);
    return true;
}

bool ResolveIpv4(const std::string& host, std::string& dotted) {
    std::string error;
    const std::vector<std::string> found = ResolveIpv4All(host, error);
    if (found.empty()) {
        return false;
    }
    // Takes the first address in the order the resolver returned them; on failure dotted keeps its
    // old value.
    dotted = found.front();
    return true;
}

std::optional<uint16_t> TcpServicePort(const std::string& name) {
    servent entry{};
    servent* found = nullptr;
    // Holds the strings that entry points to. An entry too large for it makes the lookup fail,
    // which reads as no such service.
    char buf[1024];
    if (getservbyname_r(name.c_str(), "tcp", &entry, buf, sizeof buf, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    // s_port is in network byte order: port 80 reads as 20480 on a little-endian machine until
    // ntohs swaps it.
    return ntohs(static_cast<uint16_t>(found->s_port));
}

std::vector<std::string> ResolveIpv4All(const std::string& host, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int lookup = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    std::vector<std::string> found;
    if (lookup != 0) {
        error = gai_strerror(lookup);
        return found;
    }
    for (const addrinfo* a = res; a != nullptr; a = a->ai_next) {
        // The cast holds because the hints admit AF_INET results only.
        found.push_back(DottedText(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr));
    }
    freeaddrinfo(res);
    if (found.empty()) {
        error = "no IPv4 address";
    }
    return found;
}

TcpSocket TcpSocket::Connect(const std::string& dottedIpv4, uint16_t port, int timeoutMs, int& error) {
    sockaddr_in sa;
    UniqueFd fd = NewStreamSocket(dottedIpv4, port, sa, error);
    if (!fd) {
        return {};
    }
    if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; the outcome is collected
        // below.
        if (errno != EINPROGRESS) {
            error = errno;
            return {};
        }
        pollfd p{fd.Get(), POLLOUT, 0};
        int r;
        do {
            r = poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r == 0) {
            error = ETIMEDOUT;
            return {};
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        // Poll also wakes for a failed connect, so only SO_ERROR tells the outcome. If poll itself
        // failed, getsockopt is skipped and errno is still poll's.
        if (r < 0 || getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
            error = errno;
            return {};
        }
        if (soError != 0) {
            error = soError;
            return {};
        }
    }
    int one = 1;
    // Small writes go out at once instead of waiting for earlier data to be acknowledged. The
    // result is ignored because the connection works without it.
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return TcpSocket(std::move(fd));
}

long TcpSocket::Send(std::string_view bytes, int timeoutMs) {
    if (!fd_) {
        return -EBADF;
    }
    return WriteWithin(fd_.Get(), bytes, timeoutMs, WriteKind::Socket);
}

long TcpSocket::SendWaiting(std::string_view bytes) {
    if (!fd_) {
        return -EBADF;
    }
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that
        // could end the process. The count may be less than bytes.size(); the caller keeps the
        // rest.
        const ssize_t n = ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            return static_cast<long>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
    }
}

long TcpSocket::Receive(char* buffer, size_t size) {
    if (!fd_) {
        return -EBADF;
    }
    for (;;) {
        ssize_t n = recv(fd_.Get(), buffer, size, MSG_DONTWAIT);
        if (n > 0) {
            return static_cast<long>(n);
        }
        if (n == 0) {
            // recv gives 0 both at the end of the stream and for an empty buffer; only the first
            // means that the peer closed.
            return size == 0 ? 0 : kPeerClosed;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN ? 0 : -errno;
    }
}

int TcpSocket::BytesQueued() const {
    int n = 0;
    // Counts bytes the peer has not acknowledged yet, including those already sent. A closed
    // socket or a failed query also gives 0.
    if (!fd_ || ioctl(fd_.Get(), SIOCOUTQ, &n) != 0) {
        return 0;
    }
    return n;
}

int TcpSocket::BytesAvailable() const {
    int n = 0;
    // 0 does not tell an idle connection from one the peer has closed; Receive does.
    if (!fd_ || ioctl(fd_.Get(), FIONREAD, &n) != 0) {
        return 0;
    }
    return n;
}

bool TcpSocket::WaitReadable(int timeoutMs) const {
    if (!fd_) {
        return false;
    }
    pollfd p{fd_.Get(), POLLIN, 0};
    // True also for a hang-up or socket error, so a Receive may then return no bytes. A negative
    // timeout waits without limit; a failed or interrupted poll gives false.
    return poll(&p, 1, timeoutMs) > 0;
}

bool TcpSocket::WaitWritable(int timeoutMs) const {
    if (!fd_) {
        return false;
    }
    pollfd p{fd_.Get(), POLLOUT, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

int TcpSocket::EnableKeepAlive(const KeepAliveProbes& probes) {
    const int on = 1;
    const struct {
        int level;
        int name;
        const int* value;
    } options[] = {{SOL_SOCKET, SO_KEEPALIVE, &on},
                   {IPPROTO_TCP, TCP_KEEPIDLE, &probes.idleSeconds},
                   {IPPROTO_TCP, TCP_KEEPINTVL, &probes.intervalSeconds},
                   {IPPROTO_TCP, TCP_KEEPCNT, &probes.count}};
    int firstError = 0;
    for (const auto& option : options) {
        // A refused option does not stop the later ones; the first errno is kept for the caller.
        if (setsockopt(fd_.Get(), option.level, option.name, option.value, sizeof(int)) != 0 && firstError == 0) {
            firstError = errno;
        }
    }
    return firstError;
}

std::string TcpSocket::PeerAddress() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (!fd_ || getpeername(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
        return {};
    }
    return DottedText(sa.sin_addr);
}

void TcpSocket::Shutdown() {
    if (fd_) {
        // The descriptor stays open, so its number cannot be reused yet, and a thread polling the
        // socket wakes up.
        shutdown(fd_.Get(), SHUT_RDWR);
    }
}

TcpListener TcpListener::Listen(const std::string& address, uint16_t port, int& error) {
    sockaddr_in sa;
    UniqueFd fd = NewStreamSocket(address, port, sa, error);
    if (!fd) {
        return {};
    }
    int one = 1;
    // Must come before bind: it lets the port be taken again while old connections linger in
    // TIME_WAIT.
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // With port 0 the kernel picks a free one, which Port() reads back.
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd.Get(), SOMAXCONN) != 0) {
        error = errno;
        return {};
    }
    TcpListener l;
    l.fd_ = std::move(fd);
    return l;
}

uint16_t TcpListener::Port() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (!fd_ || getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        return 0;
    }
    return ntohs(sa.sin_port);
}

TcpSocket TcpListener::Accept() {
    if (!fd_) {
        return {};
    }
    // The listener is non-blocking, so this returns at once, empty when no connection waits. Linux
    // does not pass the listener's flags on to accepted sockets, so they are given again.
    int c = accept4(fd_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) {
        return {};
    }
    return TcpSocket(UniqueFd(c));
}

}  // namespace ondalink::platform

/*
 * Sends one datagram to the socket that the environment names and reports whether the kernel took
 * all of it. No reply is awaited.
 */
#include "platform/ServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace ondalink::platform {

bool NotifyServiceReady() {
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr) return false;
    const std::string_view path(name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A size equal to sun_path is refused too, which leaves room for a path's closing NUL.
    if (path.size() < 2 || path.size() >= sizeof(addr.sun_path)) return false;
    if (path[0] != '/' && path[0] != '@') return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (path[0] == '@') addr.sun_path[0] = '\0';
    // An abstract name ends where the length says, so a NUL must not be counted; a file path
    // includes its NUL, already there from the zeroed addr. "/run/n" adds 7 to the offset, "@ab"
    // adds 3.
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] == '@' ? 0 : 1));

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    static constexpr std::string_view kReady = "READY=1";
    ssize_t sent;
    do {
        sent =
            ::sendto(fd, kReady.data(), kReady.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr), length);
    } while (sent < 0 && errno == EINTR);
    ::close(fd);
    return sent == static_cast<ssize_t>(kReady.size());
}

}  // namespace ondalink::platform

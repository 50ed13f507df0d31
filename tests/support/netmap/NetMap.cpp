// Preloaded into a server under test so that loopback peers look like hosts
// of a network. Every address 127.A.B.C other than 127.0.0.1 that the kernel
// reports as a peer (accept, accept4, getpeername, recvfrom) is reported as
// 10.A.B.C instead, so a test can be a crowd of distinct network hosts with
// source addresses bound on 127/8. The reverse holds for outgoing traffic: a
// connect or sendto to 10.A.B.C goes to 127.A.B.C, and any other address
// outside 127/8 is refused with ENETUNREACH, so nothing the process does under
// test ever leaves this machine.
//
// Test-only: nothing in the product links or loads it.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t kLoopbackNet = 0x7F000000u;  // 127.0.0.0/8
constexpr std::uint32_t kMappedNet = 0x0A000000u;    // 10.0.0.0/8
constexpr std::uint32_t kNetMask = 0xFF000000u;
constexpr std::uint32_t kThisHost = 0x7F000001u;  // 127.0.0.1 stays this computer

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A reported peer: 127.A.B.C becomes 10.A.B.C (127.0.0.1 is left alone).
void MapReported(sockaddr* sa, const socklen_t* len) {
    if (!sa || !len || *len < static_cast<socklen_t>(sizeof(sockaddr_in)) || sa->sa_family != AF_INET) return;
    auto* in = reinterpret_cast<sockaddr_in*>(sa);
    std::uint32_t host = ntohl(in->sin_addr.s_addr);
    if ((host & kNetMask) == kLoopbackNet && host != kThisHost) {
        in->sin_addr.s_addr = htonl(kMappedNet | (host & ~kNetMask));
    }
}

// An outgoing destination: 10.A.B.C goes to 127.A.B.C; anything else that is
// not loopback is refused. False (errno set) when refused. Non-IPv4 families
// other than AF_INET6 (Unix sockets, netlink) pass untouched; IPv6 is allowed
// to ::1 only.
bool MapOutgoing(const sockaddr* sa, socklen_t len, sockaddr_in* mapped, const sockaddr** use) {
    *use = sa;
    if (!sa) return true;
    if (sa->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        std::memcpy(mapped, sa, sizeof *mapped);
        std::uint32_t host = ntohl(mapped->sin_addr.s_addr);
        if ((host & kNetMask) == kMappedNet) {
            mapped->sin_addr.s_addr = htonl(kLoopbackNet | (host & ~kNetMask));
            *use = reinterpret_cast<const sockaddr*>(mapped);
            return true;
        }
        if ((host & kNetMask) == kLoopbackNet || host == INADDR_ANY) return true;
        errno = ENETUNREACH;
        return false;
    }
    if (sa->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
        errno = ENETUNREACH;
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

int accept(int fd, sockaddr* addr, socklen_t* len) {
    static auto real = Next<int (*)(int, sockaddr*, socklen_t*)>("accept");
    int r = real(fd, addr, len);
    if (r >= 0) MapReported(addr, len);
    return r;
}

int accept4(int fd, sockaddr* addr, socklen_t* len, int flags) {
    static auto real = Next<int (*)(int, sockaddr*, socklen_t*, int)>("accept4");
    int r = real(fd, addr, len, flags);
    if (r >= 0) MapReported(addr, len);
    return r;
}

int getpeername(int fd, sockaddr* addr, socklen_t* len) {
    static auto real = Next<int (*)(int, sockaddr*, socklen_t*)>("getpeername");
    int r = real(fd, addr, len);
    if (r == 0) MapReported(addr, len);
    return r;
}

ssize_t recvfrom(int fd, void* buf, size_t n, int flags, sockaddr* addr, socklen_t* len) {
    static auto real = Next<ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*)>("recvfrom");
    ssize_t r = real(fd, buf, n, flags, addr, len);
    if (r >= 0) MapReported(addr, len);
    return r;
}

int connect(int fd, const sockaddr* addr, socklen_t len) {
    static auto real = Next<int (*)(int, const sockaddr*, socklen_t)>("connect");
    sockaddr_in mapped{};
    const sockaddr* use = nullptr;
    if (!MapOutgoing(addr, len, &mapped, &use)) return -1;
    return real(fd, use, use == addr ? len : static_cast<socklen_t>(sizeof mapped));
}

ssize_t sendto(int fd, const void* buf, size_t n, int flags, const sockaddr* addr, socklen_t len) {
    static auto real = Next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
    sockaddr_in mapped{};
    const sockaddr* use = nullptr;
    if (!MapOutgoing(addr, len, &mapped, &use)) return -1;
    return real(fd, buf, n, flags, use, use == addr ? len : static_cast<socklen_t>(sizeof mapped));
}

}  // extern "C"

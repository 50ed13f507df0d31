// The yardstick of the diagnostic service's latency: a trivial line server
// on 127.0.0.1 that answers every line with one fixed, pre-scrambled status
// reply, one thread per connection, no lock, no state. DiagLoadBench runs
// the same clients against it and against bin/Varrow in the same run, so
// the machine's load weighs on both alike.
//   ReferenceLineServer <port>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "common/DeCrypt.h"

namespace {

void Serve(int fd, const std::string& reply) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        for (size_t lf = buffer.find('\n'); lf != std::string::npos; lf = buffer.find('\n')) {
            buffer.erase(0, lf + 1);
            if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) {
                ::close(fd);
                return;
            }
        }
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: ReferenceLineServer <port>\n");
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, SOMAXCONN) != 0) {
        fmt::print(stderr, "cannot listen on 127.0.0.1:{}\n", argv[1]);
        return 1;
    }
    // A status reply of the size Varrow sends.
    const std::string reply = ondalink::ScrambleText("<|101|0|0|150|25|1800|1000|0|>") + "\r\n";
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread(Serve, fd, reply).detach();
    }
}

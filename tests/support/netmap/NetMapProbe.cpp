// A tiny server for the preload's own test: listens on 127.0.0.1:<port>,
// accepts one connection, prints the peer address as accept and getpeername
// report it, then connects to <address>:<port2> and prints "connected" or
// the error.

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

sockaddr_in Address(const char* text, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, text, &sa.sin_addr);
    return sa;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: netmap-probe <listen port> <connect address> <connect port>\n");
        return 2;
    }
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets bind take a port whose last connection is still in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local = Address("127.0.0.1", std::atoi(argv[1]));
    if (bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(listener, 1) != 0) {
        std::printf("listen: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("listening\n");
    // Stdout is fully buffered when it is not a terminal, and accept blocks next. Without the
    // flush a parent that waits for this line before it connects would wait in vain.
    std::fflush(stdout);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int conn = accept(listener, reinterpret_cast<sockaddr*>(&peer), &len);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    std::printf("accept %s\n", text);
    sockaddr_in named{};
    // accept has overwritten len with the size it reported, so it is set anew. The peer is asked
    // for a second time because the preload hooks getpeername apart from accept, and either one
    // could miss the mapping.
    len = sizeof named;
    getpeername(conn, reinterpret_cast<sockaddr*>(&named), &len);
    inet_ntop(AF_INET, &named.sin_addr, text, sizeof text);
    std::printf("getpeername %s\n", text);
    close(conn);

    int out = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target = Address(argv[2], std::atoi(argv[3]));
    if (connect(out, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
        std::printf("connected\n");
    } else {
        std::printf("connect: %s\n", std::strerror(errno));
    }
    close(out);
    close(listener);
    return 0;
}

/*
 * Plays a client of the diagnostic service on loopback: request lines go out scrambled through
 * Send, and Receive unscrambles one reply line at a time. The higher calls are built on these two,
 * so each takes the next line that arrives as its answer, whatever its code. ConnectPrepared opens
 * sockets from a chosen source address and lets a caller set options before the handshake. The
 * rest picks a port for a server to bind and counts a process's threads and descriptors through
 * /proc.
 */
#include "tests/support/DiagClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <functional>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "common/DeCrypt.h"

namespace ondalink::test {

namespace {

// Transfer lines of a long log may exceed a request line's limit.
constexpr std::size_t kMaxReplyBytes = 1 << 20;

// Lower-case hex HMAC-SHA256 of challenge keyed with the trimmed password.
std::string Proof(const std::string& challenge, const std::string& password) {
    std::string key = Trim(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &length);
    // Each byte gives two digits, the high half first: 0x3F becomes "3f".
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace

// The reader is built on the member, not on the moved-from parameter; this relies on socket_ being
// declared before reader_.
DiagClient::DiagClient(platform::TcpSocket socket) : socket_(std::move(socket)), reader_(socket_, kMaxReplyBytes) {}

std::unique_ptr<DiagClient> DiagClient::Connect(uint16_t port, int timeoutMs) {
    int error = 0;
    platform::TcpSocket socket = platform::TcpSocket::Connect("127.0.0.1", port, timeoutMs, error);
    if (!socket.Valid()) return nullptr;
    return std::unique_ptr<DiagClient>(new DiagClient(std::move(socket)));
}

namespace {

// A connected socket from source to port on loopback, set up by prepare
// before it connects.
platform::TcpSocket ConnectPrepared(const std::string& source, uint16_t port, int timeoutMs,
                                    const std::function<void(int fd)>& prepare) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1) return {};
    if ((ntohl(from.sin_addr.s_addr) >> 24) != 127) return {};  // loopback only
    // Non-blocking, so that connect returns at once and the poll below can hold it to timeoutMs.
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // The port in from is still 0: the bind fixes only the address and the system picks the source
    // port.
    if (!fd || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return {};
    // Has to run before connect: the segment size and the window scale are announced in the
    // handshake and cannot be renegotiated later.
    if (prepare) prepare(fd.Get());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS) return {};
        pollfd p{fd.Get(), POLLOUT, 0};
        int soError = 0;
        socklen_t length = sizeof soError;
        // A refused connection also makes the socket ready, so readiness alone proves nothing;
        // SO_ERROR tells whether the connect succeeded.
        if (::poll(&p, 1, timeoutMs) != 1 || getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &length) != 0 ||
            soError != 0) {
            return {};
        }
    }
    // Without this a short request line could be held back until the peer acknowledges the one
    // before it.
    int one = 1;
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return platform::TcpSocket(std::move(fd));
}

}  // namespace

platform::TcpSocket ConnectFromLoopback(const std::string& source, uint16_t port, int timeoutMs) {
    return ConnectPrepared(source, port, timeoutMs, {});
}

platform::TcpSocket ConnectAsNetworkClient(const std::string& source, uint16_t port, int receiveBuffer, int timeoutMs) {
    return ConnectPrepared(source, port, timeoutMs, [receiveBuffer](int fd) {
        const int segment = 1448;
        setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    });
}

std::unique_ptr<DiagClient> DiagClient::ConnectFrom(const std::string& loopbackSource, uint16_t port, int timeoutMs) {
    platform::TcpSocket socket = ConnectFromLoopback(loopbackSource, port, timeoutMs);
    if (!socket.Valid()) return nullptr;
    return std::unique_ptr<DiagClient>(new DiagClient(std::move(socket)));
}

bool DiagClient::Send(std::string_view line) {
    return SendRaw(ScrambleText(line) + "\r\n");
}

bool DiagClient::SendRaw(std::string_view bytes) {
    // A partial send counts as a failure too; the peer may then have received part of the bytes.
    return socket_.Send(bytes, 5000) == static_cast<long>(bytes.size());
}

std::optional<std::string> DiagClient::Receive(int timeoutMs) {
    std::string line;
    // Time-out, closed connection, error and overlong line all end up as nothing; WaitClosed is
    // the call that tells a close from a time-out.
    if (reader_.ReadLine(line, timeoutMs) != platform::LineStatus::Line) return std::nullopt;
    return UnscrambleText(line);
}

std::optional<std::string> DiagClient::Request(std::string_view line, int timeoutMs) {
    if (!Send(line)) return std::nullopt;
    return Receive(timeoutMs);
}

// timeoutMs applies to each line, not to the whole transfer. When a line fails to come, the lines
// read so far are returned, so a complete transfer is recognised by its last line.
std::vector<std::string> DiagClient::Transfer(int code, int timeoutMs) {
    std::vector<std::string> lines;
    if (!Send("<|" + std::to_string(code) + "|>")) return lines;
    while (std::optional<std::string> line = Receive(timeoutMs)) {
        lines.push_back(*line);
        StringList items = Items(*line);
        // "0" ends the transfer only as the first line, where it is the count; later, a two-field
        // line holding "0" is kept as data and reading goes on.
        if (items.size() == 2 && (items[1] == "@" || (lines.size() == 1 && items[1] == "0"))) break;
    }
    return lines;
}

std::optional<std::string> DiagClient::Upload(const StringList& scheduleLines, int timeoutMs) {
    std::string block;
    for (const std::string& line : scheduleLines) block += ScrambleText(line) + "\r\n";
    // The announced size counts the scrambled bytes with their line ends, not the clear text: two
    // lines of 10 and 14 scrambled bytes give 12 + 16 = 28.
    if (!Send("<|203|" + std::to_string(block.size()) + "|>") || !SendRaw(block)) return std::nullopt;
    return Receive(timeoutMs);
}

std::optional<std::string> DiagClient::ProvePassword(const std::string& password, int timeoutMs) {
    std::optional<std::string> identity = Request("<|100|>", timeoutMs);
    if (!identity) return std::nullopt;
    StringList items = Items(*identity);
    // The challenge is field 11, counting the code as field 0, so a usable reply has at least 12
    // items.
    if (items.size() < 12) return std::nullopt;
    return Request("<|160|" + Proof(items[11], password) + "|>", timeoutMs);
}

// Lines still arriving are read and discarded. Each one starts the time-out anew, so a server that
// keeps talking can hold this longer than timeoutMs.
bool DiagClient::WaitClosed(int timeoutMs) {
    std::string line;
    for (;;) {
        platform::LineStatus status = reader_.ReadLine(line, timeoutMs);
        if (status == platform::LineStatus::Closed || status == platform::LineStatus::Error) return true;
        if (status == platform::LineStatus::TimedOut || status == platform::LineStatus::TooLong) return false;
    }
}

void DiagClient::ShutdownWrite() {
    ::shutdown(socket_.Fd(), SHUT_WR);
}

StringList DiagClient::Items(const std::string& line) {
    StringList items;
    SplitMessage(line, items);
    return items;
}

uint16_t FreeLoopbackPort() {
    // A port the system hands out to outgoing connections may be taken as
    // the source port of some client (tests open thousands) between this
    // look and the server's bind: the port is picked outside that range.
    int low = 32768;
    // These bounds stand in when the range cannot be read; a half-parsed file resets both, so they
    // never mix.
    int high = 60999;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d %d", &low, &high) != 2) {
            low = 32768;
            high = 60999;
        }
        std::fclose(range);
    }
    int first = 0;
    int last = -1;
    if (low > 11024) {
        // The 10000 ports just below the range: low = 32768 gives 22768 to 32767. The test above
        // keeps first over 1024, out of the privileged ports.
        first = low - 10000;
        last = low - 1;
    } else if (high < 55535) {
        // No room below, so the 10000 ports above: high = 50000 gives 50001 to 60000. The bound on
        // high keeps last within 65535.
        first = high + 1;
        last = high + 10000;
    }
    static std::mt19937 random(std::random_device{}());
    // With no room on either side, last stays below first and the loop is skipped.
    for (int attempt = 0; last >= first && attempt < 200; ++attempt) {
        const int candidate = std::uniform_int_distribution<int>(first, last)(random);
        int error = 0;
        // Listening is the test for a free port. The listener goes away at the end of the pass,
        // which leaves the port to the caller.
        platform::TcpListener listener =
            platform::TcpListener::Listen("0.0.0.0", static_cast<uint16_t>(candidate), error);
        if (listener.Valid()) return static_cast<uint16_t>(candidate);
    }
    int error = 0;
    // Port 0 lets the system choose, so this last resort may return a port from the range avoided
    // above; 0 means that even this failed.
    platform::TcpListener listener = platform::TcpListener::Listen("127.0.0.1", 0, error);
    return listener.Valid() ? listener.Port() : 0;
}

namespace {

// A folder that cannot be opened, such as that of an ended process, counts as 0; an error on the
// way ends the count early.
size_t EntriesOf(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        ++n;
    }
    return n;
}

}  // namespace

size_t ThreadCount(int pid) {
    return EntriesOf("/proc/" + std::to_string(pid) + "/task");
}

// Asked about the calling process itself, the count includes the descriptor that reads the folder.
size_t DescriptorCount(int pid) {
    return EntriesOf("/proc/" + std::to_string(pid) + "/fd");
}

}  // namespace ondalink::test

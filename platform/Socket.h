#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UniqueFd.h"

namespace ondalink::platform {

// The Windows socket error numbers the suite reports.
inline constexpr int kWsaAddressInUse = 10048;        // WSAEADDRINUSE
inline constexpr int kWsaSocketNotSupported = 10044;  // WSAESOCKTNOSUPPORT
inline constexpr int kWsaNotConnected = 10057;        // WSAENOTCONN: failed lookup, connect time-out

// The Windows socket error for errno err: EADDRINUSE 10048;
// EAFNOSUPPORT, EPROTONOSUPPORT, ESOCKTNOSUPPORT 10044; ETIMEDOUT (connect
// time-out) 10057; 0 for every other errno.
int WindowsSocketError(int err);
// The text of an errno that has no Windows number: "strerror (error code: errno)".
std::string SocketErrorText(int err);

// The dotted form of an IPv4 address text; false when text is not one (a
// host name is not looked up).
bool ParseIpv4(std::string_view text, std::string& dotted);
// Looks host up (IPv4 only). false when the lookup fails.
bool ResolveIpv4(const std::string& host, std::string& dotted);
// Every IPv4 address of host (a dotted address gives itself), in the
// resolver's order. Empty, with the resolver's text in error, when the
// lookup fails.
std::vector<std::string> ResolveIpv4All(const std::string& host, std::string& error);
// The port of a TCP service name in the system's services list; nothing when
// the name is not listed.
std::optional<uint16_t> TcpServicePort(const std::string& name);

// The system's probes of a quiet connection: the first after idleSeconds
// without traffic, then one every intervalSeconds; the connection fails
// after count of them went unanswered.
struct KeepAliveProbes {
    int idleSeconds = 600;
    int intervalSeconds = 60;
    int count = 5;
};

// A connected IPv4 TCP socket. Sends never raise SIGPIPE.
class TcpSocket {
public:
    TcpSocket() = default;
    explicit TcpSocket(UniqueFd fd) : fd_(std::move(fd)) {}

    // Connects to a dotted IPv4 address within timeoutMs. On failure the
    // socket is invalid and error holds the errno (ETIMEDOUT for the time-out,
    // EINVAL for an address that is not dotted IPv4).
    static TcpSocket Connect(const std::string& dottedIpv4, uint16_t port, int timeoutMs, int& error);

    bool Valid() const { return fd_.Valid(); }
    int Fd() const { return fd_.Get(); }
    // Sends all bytes unless timeoutMs passes; the count sent or -errno.
    long Send(std::string_view bytes, int timeoutMs);
    // Sends what the socket takes now, without waiting: the count (0 when it
    // has no room) or -errno.
    long SendWaiting(std::string_view bytes);
    // Receives what is waiting, up to size bytes, without waiting: the count,
    // 0 when nothing waits, kPeerClosed at the end of the stream, or -errno.
    long Receive(char* buffer, size_t size);
    static constexpr long kPeerClosed = -1000000;
    // Bytes waiting to be received (0 when none or on an error).
    int BytesAvailable() const;
    // Bytes sent but not yet taken by the peer, or not sent yet, in the
    // system's queue (0 when none or on an error).
    int BytesQueued() const;
    // Waits up to timeoutMs until bytes (or the end of the stream) wait.
    bool WaitReadable(int timeoutMs) const;
    // Waits up to timeoutMs until the socket has room to send (or failed).
    bool WaitWritable(int timeoutMs) const;
    // The peer's dotted address; empty when unknown.
    std::string PeerAddress() const;
    // Turns the keep-alive probes on, so that a dead peer (a cable pulled, a
    // host gone) is found while a live but idle one is left alone. Every
    // option is tried; 0, or the errno of the first the system refused.
    int EnableKeepAlive(const KeepAliveProbes& probes);
    // Ends the connection both ways but keeps the descriptor: a wait or a
    // read in another thread sees the end of the stream.
    void Shutdown();
    void Close() { fd_.Reset(); }

private:
    UniqueFd fd_;
};

// A listening IPv4 TCP socket with SO_REUSEADDR.
class TcpListener {
public:
    TcpListener() = default;
    // Listens on address ("0.0.0.0" for every interface) and port (0: the
    // system picks one). On failure the listener is invalid and error holds
    // the errno.
    static TcpListener Listen(const std::string& address, uint16_t port, int& error);

    bool Valid() const { return fd_.Valid(); }
    int Fd() const { return fd_.Get(); }
    // The port listened on.
    uint16_t Port() const;
    // Accepts a waiting connection without blocking; invalid when none.
    TcpSocket Accept();
    void Close() { fd_.Reset(); }

private:
    UniqueFd fd_;
};

}  // namespace ondalink::platform

#pragma once

#include <cstdint>
#include <string>

#include "platform/Socket.h"

namespace ondalink::platform {

// The outcome of ConnectTcpHost.
struct TcpConnectResult {
    TcpSocket socket;           // valid when connected
    int error = 0;              // errno of the failed connect (ETIMEDOUT for the time-out)
    bool lookupFailed = false;  // the host name did not resolve to an IPv4 address
    std::string lookupError;    // the resolver's text when lookupFailed (ConnectTcpHostAnyAddress)

    bool Connected() const { return socket.Valid(); }
    // The Windows socket error number the suite reports: 10057 for a failed
    // lookup or a connect time-out, the mapped number of other errnos that
    // have one, otherwise 0 (report error with SocketErrorText).
    int WindowsError() const;
};

// Connects to host (a dotted IPv4 address or a name looked up as IPv4) and
// port, waiting at most timeoutMs for the connection. The lookup itself is
// the resolver's and not bounded by timeoutMs.
TcpConnectResult ConnectTcpHost(const std::string& host, uint16_t port, int timeoutMs);

// Like ConnectTcpHost, but tries each IPv4 address of the name in turn, each
// within timeoutMs, until one connects; error is that of the last address
// tried.
TcpConnectResult ConnectTcpHostAnyAddress(const std::string& host, uint16_t port, int timeoutMs);

}  // namespace ondalink::platform

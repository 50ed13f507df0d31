/*
 * Connects to a host given as an address or a name, keeping a failed lookup apart from a failed
 * connect in the result.
 */
#include "platform/TcpClient.h"

namespace ondalink::platform {

int TcpConnectResult::WindowsError() const {
    // Checked first, because a failed lookup leaves error at 0, which would map to no number.
    return lookupFailed ? kWsaNotConnected : WindowsSocketError(error);
}

TcpConnectResult ConnectTcpHost(const std::string& host, uint16_t port, int timeoutMs) {
    TcpConnectResult result;
    std::string dotted;
    if (!ParseIpv4(host, dotted) && !ResolveIpv4(host, dotted)) {
        result.lookupFailed = true;
        return result;
    }
    result.socket = TcpSocket::Connect(dotted, port, timeoutMs, result.error);
    return result;
}

TcpConnectResult ConnectTcpHostAnyAddress(const std::string& host, uint16_t port, int timeoutMs) {
    TcpConnectResult result;
    const std::vector<std::string> addresses = ResolveIpv4All(host, result.lookupError);
    result.lookupFailed = addresses.empty();
    for (const std::string& dotted : addresses) {
        // Each attempt gets the full timeoutMs: three silent addresses at 5000 ms can take 15
        // seconds.
        result.socket = TcpSocket::Connect(dotted, port, timeoutMs, result.error);
        if (result.Connected()) {
            break;
        }
    }
    return result;
}

}  // namespace ondalink::platform

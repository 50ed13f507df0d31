#include "platform/TcpClient.h"

namespace ondalink::platform {

int TcpConnectResult::WindowsError() const {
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

}  // namespace ondalink::platform

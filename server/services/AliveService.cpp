#include "server/services/AliveService.h"

#include <cerrno>

#include "common/protocol/AliveProtocol.h"
#include "platform/Socket.h"
#include "platform/TcpLineReader.h"

namespace ondalink::server {

int AliveService::Activate(uint16_t port) {
    Deactivate();
    platform::TcpServer::Options options;
    options.port = port;
    options.maxConnections = kAliveMaxConnections;
    options.maxPerPeer = kAliveMaxConnectionsPerPeer;
    int error = 0;
    server_ = platform::TcpServer::Start(
        options, [this](platform::TcpConnection& connection) { Serve(connection); }, &error);
    if (server_) return 0;
    const int windows = platform::WindowsSocketError(error);
    return windows != 0 ? windows : (error != 0 ? error : EINVAL);
}

void AliveService::Deactivate() {
    if (server_) server_->Stop();
    server_.reset();
}

void AliveService::Serve(platform::TcpConnection& connection) const {
    platform::TcpLineReader reader(connection.Socket(), kAliveMaxLineBytes);
    std::string line;
    // A peer that sends nothing, or an endless line, is dropped without a
    // reply once the time or the length runs out.
    if (reader.ReadLine(line, readTimeoutMs_) != platform::LineStatus::Line) return;
    platform::SendLine(connection.Socket(), protocol::AliveAnswer(line), kAliveSendTimeoutMs);
}

}  // namespace ondalink::server

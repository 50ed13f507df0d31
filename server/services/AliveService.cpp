/*
 * Answers one request line per TCP connection. Activate hands the TCP server two callbacks, one
 * that decides admission from the connection counts and one that serves an accepted connection.
 * Both use only members that stay unchanged while the server runs, which is why no lock is taken.
 * The addresses gathered from the event actions decide who may use the kept slots.
 */
#include "server/services/AliveService.h"

#include <cerrno>

#include "common/ActionKeywords.h"
#include "common/GlobalUtils.h"
#include "common/protocol/AliveProtocol.h"
#include "platform/Socket.h"
#include "platform/TcpLineReader.h"
#include "server/services/ConnectionSlots.h"

namespace ondalink::server {

std::set<std::string> RemoteShutdownServers(const TSetupData& setup) {
    std::set<std::string> servers;
    for (const StringList& list : setup.UpsSetup.EventActions) {
        for (size_t i = 1; i < list.size(); ++i) {
            StringList action;
            SplitStringByChar(list[i], ',', action, true);
            if (action.size() < 2) continue;
            const std::optional<ActionKind> kind = FindActionKind(action[0]);
            // The test is a range, so it relies on the enum order: a kind inserted between these
            // two would also count as naming a server.
            if (!kind || *kind < ActionKind::RemoteShutdown || *kind > ActionKind::RemoteShell3) continue;
            std::string address = Trim(action[1]);
            if (!address.empty()) servers.insert(std::move(address));
        }
    }
    return servers;
}

int AliveService::Activate(uint16_t port) {
    // Stopping the previous listener first lets a second activation bind the same port again.
    Deactivate();
    platform::TcpServer::Options options;
    options.port = port;
    // With these constants the total is 64 + 16 = 80. From 64 open connections on, only a listed
    // peer is admitted, and still with at most 8 of its own.
    const SlotLimits limits{kAliveMaxConnections + kAliveKeptConnections, kAliveMaxConnectionsPerPeer,
                            kAliveKeptConnections, kAliveMaxConnectionsPerPeer};
    options.maxConnections = limits.Total;
    options.maxPerPeer = kAliveMaxConnectionsPerPeer;
    options.admit = [this, limits](const std::string& peer, std::size_t open, std::size_t openFromPeer) {
        return AdmitConnection(limits, open, openFromPeer, rsServers_.contains(peer));
    };
    options.threadFailed = threadRefused_;
    int error = 0;
    server_ = platform::TcpServer::Start(
        options, [this](platform::TcpConnection& connection) { Serve(connection); }, &error);
    if (server_) return 0;
    // An errno without a Windows number is returned as it is, and a failure that left error at 0
    // becomes EINVAL, so 0 is returned only when the service listens.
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

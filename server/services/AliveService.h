#pragma once

// The alive service on RsAlivePort: a remote-shutdown server (or its
// configuration program) connects, sends one line and gets one line back
// that proves a UPS server is there; then the service closes the
// connection. Each connection has a thread of its own; it touches nothing of
// the server's state, so it takes no lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/SetupData.h"

#include "platform/TcpServer.h"
#include "server/services/ListeningService.h"

namespace ondalink::server {

// How long a connection may take to deliver its line, and to take the reply.
// The line is short and sent at once: a peer that keeps a slot longer is
// holding it, not using it.
inline constexpr int kAliveReadTimeoutMs = 2000;
inline constexpr int kAliveSendTimeoutMs = 10000;
// Connections served at once, in all and from one peer address, so that one
// host cannot hold every slot and make the UPS server look dead to the others.
inline constexpr std::size_t kAliveMaxConnections = 64;
inline constexpr std::size_t kAliveMaxConnectionsPerPeer = 8;
// Beyond those, slots that only the remote-shutdown servers the events name
// take: hosts that hold every other slot do not fail their checks (which
// would make them run their AliveExecute action).
inline constexpr std::size_t kAliveKeptConnections = 16;
// Longest request line read; a peer that sends more without a line end is
// cut off without a reply.
inline constexpr std::size_t kAliveMaxLineBytes = 16384;

// The addresses of the remote-shutdown servers the event actions name (the
// first parameter of "$R_SHUT", "$R_MSG" and "$R_SHELL_1" to 3), trimmed.
// A server named by its host name is listed as named: only a dotted address
// matches a peer.
std::set<std::string> RemoteShutdownServers(const TSetupData& setup);

class AliveService final : public ListeningService {
public:
    // Told of each connection closed because its thread could not start
    // (the peer's address, the errno); called from the accept thread.
    using ThreadRefused = std::function<void(const std::string& peer, int error)>;

    // readTimeoutMs bounds the wait for the request line (tests shorten it);
    // rsServers are the peers the kept slots are for.
    explicit AliveService(int readTimeoutMs = kAliveReadTimeoutMs, std::set<std::string> rsServers = {},
                          ThreadRefused threadRefused = {})
        : readTimeoutMs_(readTimeoutMs), rsServers_(std::move(rsServers)), threadRefused_(std::move(threadRefused)) {}
    ~AliveService() override { Deactivate(); }

    // Listens on 0.0.0.0:port (0: the system picks one). 0, the Windows
    // socket number (10044, 10048) or the errno of the failure.
    int Activate(uint16_t port) override;
    // Stops listening, ends every connection and joins its thread.
    void Deactivate() override;
    // The port listened on; 0 while inactive.
    uint16_t Port() const { return server_ ? server_->Port() : 0; }
    // Connections still being served.
    std::size_t ActiveConnections() const { return server_ ? server_->ActiveConnections() : 0; }

private:
    void Serve(platform::TcpConnection& connection) const;

    int readTimeoutMs_;
    const std::set<std::string> rsServers_;
    const ThreadRefused threadRefused_;
    std::unique_ptr<platform::TcpServer> server_;
};

}  // namespace ondalink::server

#pragma once

// The diagnostic TCP service on SrvListenPort: one thread per connection,
// scrambled request lines in, scrambled reply lines out. The client speaks
// first; every line goes through the request handler. Replies of the UPS
// transactions reach the connection that asked (its source is the peer's
// address and the connection's number), broadcasts reach each connection
// once.
//
// Limits: a request line holds at most 16384 bytes and must be complete
// within a deadline once begun; a reply that a peer does not take within the
// send time-out drops the connection; an upload block must arrive within
// its own deadline. Lock order: the server lock, then the connection list,
// then a connection's send lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/TcpServer.h"
#include "server/core/ServerCore.h"
#include "server/services/DiagRequestHandler.h"
#include "server/services/ListeningService.h"

namespace ondalink::server {

struct DiagServiceOptions {
    // Connections served at once; one more is closed at its accept.
    std::size_t MaxConnections = 1024;
    // A request line begun must end within this time.
    int LineTimeoutMs = 5000;
    // A reply the client's own thread sends.
    int SendTimeoutMs = 5000;
    // A reply or broadcast sent while the server lock is held: the ticks
    // wait for it, so a peer that does not read is dropped quickly.
    int LockedSendTimeoutMs = 100;
    // The whole raw block of a schedule upload.
    int BlockTimeoutMs = 10000;
};

class DiagService final : public DiagnosticService {
public:
    // core outlives the service.
    explicit DiagService(ServerCore& core, DiagServiceOptions options = {});
    // Deactivate.
    ~DiagService() override;
    DiagService(const DiagService&) = delete;
    DiagService& operator=(const DiagService&) = delete;

    int Activate(uint16_t port) override;
    void Deactivate() override;
    // SendReplyToPeer: the reply to the connection whose source is source.
    // The caller holds the server lock.
    bool SendReplyToPeer(const std::string& source, std::string_view value, int code) override;
    // BroadcastReply: the reply to every connection once. The caller holds
    // the server lock.
    void BroadcastReply(int code, std::string_view value) override;

    // The port listened on; 0 while inactive.
    uint16_t Port() const;
    // Connections open now.
    std::size_t ConnectionCount() const;

private:
    class Connection;

    void Serve(platform::TcpConnection& tcp);
    std::shared_ptr<Connection> Find(const std::string& source) const;

    ServerCore& core_;
    DiagRequestHandler handler_;
    DiagServiceOptions options_;
    std::unique_ptr<platform::TcpServer> server_;
    mutable std::mutex connectionsMutex_;
    std::unordered_map<std::string, std::shared_ptr<Connection>> connections_;
    std::atomic<uint64_t> nextConnection_{1};
};

}  // namespace ondalink::server

#pragma once

// The diagnostic TCP service on SrvListenPort: one thread per connection,
// scrambled request lines in, scrambled reply lines out. The client speaks
// first; every line goes through the request handler. Replies of the UPS
// transactions reach the connection that asked (its source is the peer's
// address and the connection's number), broadcasts reach each connection
// once.
//
// Nothing that holds the server lock waits for a peer: a reply or broadcast
// sent under it is only appended to the connection's outgoing queue, which
// the connection's own thread drains; a connection whose queue outgrows its
// bound is dropped. Everything a peer can make the server hold is bounded:
// the connections of one address, the requests one connection has queued
// for the UPS (past the bound its thread stops reading until they ran), the
// bytes waiting to be sent to it, the length of a request line.
//
// The last slots are kept for peers on this machine and for addresses that
// proved the monitor password, so a few hosts that take every slot they can
// do not lock those clients out; proofs are paced per address and in all
// (ProofPacer), whatever connection they come on.
//
// An idle connection costs little: its thread waits on its socket and its
// wake event, with no time-out for a peer on this machine or a connection
// that proved the password; any other connection that asks nothing for
// IdleTimeoutMs is closed (only a request the server takes counts as
// asking), so idle connections do not hold the slots for ever. When the
// regular slots are full, a newcomer from an address that holds few takes
// the place of the longest quiet connection of the address holding the most
// (ConnectionSlots). A request line begun must be complete within a
// deadline that starts with its first byte; a peer that takes none of a
// reply the connection's own thread sends (answers, transfers) for the send
// time-out is dropped; an upload block must arrive within its own deadline (the line
// reader's). The idle, line and send deadlines and the pause before a
// proof's turn are read on the core's clock, while the waits themselves are
// on the socket: a clock moved on is seen when the wait's time is up. A stop
// reaches the threads by shutting their sockets. Lock order: the server
// lock, then the connection list, then a connection's outgoing queue.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/TcpServer.h"
#include "server/core/ServerCore.h"
#include "server/services/DiagPassword.h"
#include "server/services/DiagRequestHandler.h"
#include "server/services/ListeningService.h"
#include "server/services/ProofPacer.h"

namespace ondalink::server {

// A connection that asked nothing for this long is closed (peers on this
// machine and connections that proved the password excepted). The suite's
// diagnostic host asks every 10 s; a minute of silence is no client polling.
inline constexpr int kDiagIdleTimeoutMs = 120000;

struct DiagServiceOptions {
    // Connections served at once; one more is closed at its accept.
    std::size_t MaxConnections = 1024;
    // Connections served at once from one peer address.
    std::size_t MaxConnectionsPerPeer = 64;
    // Beyond MaxConnections, slots that only a peer on this machine or an
    // address that proved the password takes, and only while it holds fewer
    // than KeptPerPeer connections.
    std::size_t KeptConnections = 32;
    std::size_t KeptPerPeer = 4;
    // See kDiagIdleTimeoutMs; 0 or less: never.
    int IdleTimeoutMs = kDiagIdleTimeoutMs;
    // Peers on this machine (loopback addresses). Tests narrow it to play
    // hosts of the network from other loopback addresses.
    std::function<bool(const std::string& address)> IsLocalPeer = [](const std::string& address) {
        return IsLoopbackAddress(address);
    };
    // Requests one connection may have waiting for the UPS (queued or under
    // way); past it the connection is not read until one is over.
    std::size_t MaxQueuedPerConnection = 4;
    // Bytes waiting to be sent to one connection; a reply or broadcast that
    // would pass it drops the connection.
    std::size_t MaxOutgoingBytes = 256 * 1024;
    // A request line begun must end within this time from its first byte.
    int LineTimeoutMs = 5000;
    // A reply the client's own thread sends: the longest the peer may take
    // none of it.
    int SendTimeoutMs = 5000;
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
    // SendReplyToPeer: queues the reply for the connection whose source is
    // source. The caller holds the server lock; nothing waits.
    bool SendReplyToPeer(const std::string& source, std::string_view value, int code) override;
    // The same, queued without waking the connection: RequestSettled does.
    bool SendReplyBeforeSettle(const std::string& source, std::string_view value, int code) override;
    // BroadcastReply: queues the reply for every connection once. The caller
    // holds the server lock; nothing waits.
    void BroadcastReply(int code, std::string_view value) override;
    // Wakes the connection of source: one of its requests is over.
    void RequestSettled(const std::string& source) override;

    // The port listened on; 0 while inactive.
    uint16_t Port() const;
    // Connections open now.
    std::size_t ConnectionCount() const;

private:
    class Connection;

    void Serve(platform::TcpConnection& tcp);
    // The connection's loop: reads and handles its lines, drains its
    // outgoing queue; returns when the connection is over.
    void Run(Connection& connection);
    std::shared_ptr<Connection> Find(const std::string& source) const;
    // The regular slots are full: closes the connection whose place a
    // newcomer from an address holding newcomerHolds connections takes
    // (ChooseEviction); false when none is to go. Runs in the accept thread.
    bool MakeRoomFor(std::size_t newcomerHolds);

    ServerCore& core_;
    DiagRequestHandler handler_;
    DiagServiceOptions options_;
    ProofPacer pacer_;
    std::unique_ptr<platform::TcpServer> server_;
    mutable std::mutex connectionsMutex_;
    std::unordered_map<std::string, std::shared_ptr<Connection>> connections_;
    std::atomic<uint64_t> nextConnection_{1};
};

}  // namespace ondalink::server

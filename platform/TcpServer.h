#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Socket.h"
#include "platform/UniqueFd.h"
#include "platform/WorkerThread.h"

namespace ondalink::platform {

// One accepted connection of a TcpServer, handed to the handler in the
// connection's own thread.
class TcpConnection {
public:
    explicit TcpConnection(TcpSocket socket);

    TcpSocket& Socket() { return socket_; }
    // The peer's dotted IPv4 address, noted at accept.
    const std::string& PeerAddress() const { return peerAddress_; }
    // Ends the exchange in both directions: a wait of the handler returns at
    // once. Safe from any thread; the descriptor itself stays open until the
    // server drops the connection, so it cannot be reused under a waiter.
    void Disconnect();
    // Disconnect for a peer that is being dropped: what it has not taken yet
    // is discarded and the connection is reset when the descriptor closes,
    // so its unsent bytes do not linger in the system.
    void Abort();

private:
    TcpSocket socket_;
    std::string peerAddress_;
};

// The stack of a connection's thread: room for the handlers' 64 KiB read
// buffers twice over, a sixteenth of the usual default. A server with a
// thousand connections then takes half a GiB of address space for them,
// not eight.
inline constexpr std::size_t kConnectionStackBytes = 512 * 1024;

// An IPv4 TCP listener that serves each connection in a thread of its own.
// The handler runs once per connection; when it returns the connection is
// closed. A handler must bound its own waits (TcpLineReader and Send take
// time-outs); Stop disconnects every connection to end waits early. A
// connection whose thread the system refuses (a limit on threads or on
// memory) is closed at its accept; the server goes on.
class TcpServer {
public:
    using Handler = std::function<void(TcpConnection&)>;

    struct Options {
        std::string address = "0.0.0.0";
        uint16_t port = 0;  // 0: the system picks one (tests)
        // Connections served at once; one more is closed as soon as it is
        // accepted, so a flood of peers cannot exhaust the threads.
        std::size_t maxConnections = 64;
        // Connections served at once from one peer address (0: no limit of
        // its own); one more is closed at its accept, so that one host cannot
        // take every slot.
        std::size_t maxPerPeer = 0;
        // When set, decides on top of the two bounds above whether a new
        // connection is served (false: it is closed at its accept), from the
        // peer's address and the connections served now, in all and from
        // that address. Runs in the accept thread; must not wait.
        std::function<bool(const std::string& peer, std::size_t open, std::size_t openFromPeer)> admit{};
        // The stack of each connection's thread.
        std::size_t stackBytes = kConnectionStackBytes;
        // Told of each connection closed because its thread could not start,
        // with the peer's address and the errno. Runs in the accept thread,
        // outside the server's own lock; must not wait.
        std::function<void(const std::string& peer, int error)> threadFailed{};
    };

    // Listens (SO_REUSEADDR) and starts accepting. Nothing and *error (the
    // errno of the failed socket, bind or listen) when it cannot listen.
    static std::unique_ptr<TcpServer> Start(const Options& options, Handler handler, int* error);
    // Stop.
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // The port listened on.
    uint16_t Port() const { return port_; }
    // Stops listening, disconnects every open connection and waits for the
    // handlers to return. Must not be called from a handler.
    void Stop();
    // Connections whose handler has not returned yet.
    std::size_t ActiveConnections() const;

private:
    struct Served {
        std::shared_ptr<TcpConnection> connection;
        WorkerThread thread;
        // The handler has returned; the thread may still be on its way out.
        std::shared_ptr<std::atomic<bool>> returned;
    };

    TcpServer(TcpListener listener, Handler handler, const Options& options);
    void AcceptLoop();
    // Serves the accepted socket in a thread of its own, or closes it. The
    // errno when its thread could not start (0 otherwise), *peer its address.
    int Serve(TcpSocket socket, std::string* peer);
    // Joins finished connections; true when a handler has returned but its
    // thread has not finished yet. Caller holds mutex_.
    bool ReapFinished();

    TcpListener listener_;
    uint16_t port_ = 0;
    Handler handler_;
    std::size_t maxConnections_;
    std::size_t maxPerPeer_;
    std::function<bool(const std::string&, std::size_t, std::size_t)> admit_;
    std::size_t stackBytes_;
    std::function<void(const std::string&, int)> threadFailed_;
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
    mutable std::mutex mutex_;
    std::list<Served> served_;
    bool stopping_ = false;
    WorkerThread acceptThread_;
};

}  // namespace ondalink::platform

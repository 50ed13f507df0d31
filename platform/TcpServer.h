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

// An IPv4 TCP listener that serves each connection in a thread of its own.
// The handler runs once per connection; when it returns the connection is
// closed. A handler must bound its own waits (TcpLineReader and Send take
// time-outs); Stop disconnects every connection to end waits early.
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
    void Serve(TcpSocket socket);
    // Joins finished connections; true when a handler has returned but its
    // thread has not finished yet. Caller holds mutex_.
    bool ReapFinished();

    TcpListener listener_;
    uint16_t port_ = 0;
    Handler handler_;
    std::size_t maxConnections_;
    std::size_t maxPerPeer_;
    std::function<bool(const std::string&, std::size_t, std::size_t)> admit_;
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
    mutable std::mutex mutex_;
    std::list<Served> served_;
    bool stopping_ = false;
    WorkerThread acceptThread_;
};

}  // namespace ondalink::platform

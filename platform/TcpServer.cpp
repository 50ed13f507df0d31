#include "platform/TcpServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

namespace ondalink::platform {

TcpConnection::TcpConnection(TcpSocket socket) : socket_(std::move(socket)), peerAddress_(socket_.PeerAddress()) {}

void TcpConnection::Disconnect() {
    if (socket_.Valid()) {
        ::shutdown(socket_.Fd(), SHUT_RDWR);
    }
}

void TcpConnection::Abort() {
    if (socket_.Valid()) {
        linger reset{1, 0};
        ::setsockopt(socket_.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::shutdown(socket_.Fd(), SHUT_RDWR);
    }
}

std::unique_ptr<TcpServer> TcpServer::Start(const Options& options, Handler handler, int* error) {
    int err = 0;
    TcpListener listener = TcpListener::Listen(options.address, options.port, err);
    if (!listener.Valid()) {
        if (error) *error = err;
        return nullptr;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = errno;
        return nullptr;
    }
    std::unique_ptr<TcpServer> server(new TcpServer(std::move(listener), std::move(handler), options));
    server->wakeRead_.Reset(pipeFds[0]);
    server->wakeWrite_.Reset(pipeFds[1]);
    server->acceptThread_ = WorkerThread([s = server.get()](std::stop_token) { s->AcceptLoop(); });
    if (error) *error = 0;
    return server;
}

TcpServer::TcpServer(TcpListener listener, Handler handler, const Options& options)
    : listener_(std::move(listener)),
      port_(listener_.Port()),
      handler_(std::move(handler)),
      maxConnections_(options.maxConnections),
      maxPerPeer_(options.maxPerPeer),
      admit_(options.admit),
      stackBytes_(options.stackBytes),
      threadFailed_(options.threadFailed) {}

TcpServer::~TcpServer() {
    Stop();
}

void TcpServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    if (wakeWrite_) {
        [[maybe_unused]] ssize_t n = ::write(wakeWrite_.Get(), "x", 1);
    }
    acceptThread_.Join();
    listener_.Close();

    std::list<Served> served;
    {
        std::lock_guard lock(mutex_);
        served.swap(served_);
    }
    for (Served& s : served) {
        s.connection->Disconnect();
    }
    for (Served& s : served) {
        s.thread.Join();
    }
}

std::size_t TcpServer::ActiveConnections() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Served& s : served_) {
        n += s.thread.Finished() ? 0 : 1;
    }
    return n;
}

void TcpServer::AcceptLoop() {
    bool acceptPaused = false;
    bool lingering = false;
    for (;;) {
        pollfd fds[2] = {{listener_.Fd(), POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}};
        // After a failed accept (no descriptor left) only the wake pipe is
        // watched for a while, so a full table does not spin the loop. A
        // handler that has returned may still be leaving its thread: look
        // again shortly so that its descriptor does not wait for the next
        // accept.
        int timeoutMs = acceptPaused ? 100 : lingering ? 10 : -1;
        int r = ::poll(acceptPaused ? fds + 1 : fds, acceptPaused ? 1 : 2, timeoutMs);
        acceptPaused = false;
        if (r < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents != 0) {
            // A finished connection asks to be reaped; a stop ends the loop.
            char drain[64];
            while (::read(wakeRead_.Get(), drain, sizeof drain) > 0) {
            }
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            lingering = ReapFinished();
        }
        if (r <= 0 || (fds[0].revents & POLLIN) == 0) {
            continue;
        }
        TcpSocket socket = listener_.Accept();
        if (socket.Valid()) {
            std::string peer;
            int error = 0;
            try {
                error = Serve(std::move(socket), &peer);
            } catch (const std::exception&) {
                // No memory for the connection's records: it is closed, the
                // listener goes on.
                error = ENOMEM;
            }
            if (error != 0 && threadFailed_) threadFailed_(peer, error);
        } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            acceptPaused = true;
        }
    }
}

int TcpServer::Serve(TcpSocket socket, std::string* peer) {
    std::lock_guard lock(mutex_);
    ReapFinished();
    if (stopping_ || served_.size() >= maxConnections_) {
        return 0;  // the socket closes here
    }
    auto connection = std::make_shared<TcpConnection>(std::move(socket));
    *peer = connection->PeerAddress();
    if (maxPerPeer_ != 0 || admit_) {
        const std::size_t fromPeer =
            static_cast<std::size_t>(std::count_if(served_.begin(), served_.end(), [&](const Served& s) {
                return !*s.returned && s.connection->PeerAddress() == connection->PeerAddress();
            }));
        if (maxPerPeer_ != 0 && fromPeer >= maxPerPeer_) {
            return 0;  // the connection closes here
        }
        if (admit_ && !admit_(connection->PeerAddress(), served_.size(), fromPeer)) {
            return 0;
        }
    }
    auto returned = std::make_shared<std::atomic<bool>>(false);
    served_.push_back({connection, {}, returned});
    int error = 0;
    served_.back().thread = WorkerThread::TryStart(
        [this, connection, returned](std::stop_token) {
            try {
                handler_(*connection);
            } catch (...) {
                // A failing handler ends its own connection, never the server.
            }
            connection->Disconnect();
            *returned = true;
            // Wake the accept loop: the descriptor and the thread are released
            // now, not only at the next accept.
            [[maybe_unused]] ssize_t n = ::write(wakeWrite_.Get(), "r", 1);
        },
        ThreadOptions{stackBytes_}, &error);
    if (error != 0) {
        // The connection closes here (the body that held it was dropped).
        served_.pop_back();
    }
    return error;
}

bool TcpServer::ReapFinished() {
    bool lingering = false;
    std::erase_if(served_, [&lingering](Served& s) {
        if (!s.thread.Finished()) {
            lingering = lingering || *s.returned;
            return false;
        }
        s.thread.Join();
        return true;
    });
    return lingering;
}

}  // namespace ondalink::platform

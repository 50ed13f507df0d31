#include "server/services/DiagService.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "common/DeCrypt.h"
#include "platform/TcpLineReader.h"

namespace ondalink::server {

namespace {

// Dead peers (a cable pulled, a host gone) are found by the system's
// keep-alive probes; idle but live clients are left alone.
void EnableKeepAlive(int fd) {
    int one = 1;
    int idle = 600;
    int interval = 60;
    int probes = 5;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// Each connection holds a descriptor: the soft limit is raised toward the
// hard one so that a full service does not starve the rest of the server.
void RaiseDescriptorLimit(std::size_t connections) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = static_cast<rlim_t>(connections) + 256;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted ? wanted : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

// One client connection. Other threads reach its socket only under the send
// lock and only until the connection's own thread has closed it.
class DiagService::Connection final : public DiagClient {
public:
    Connection(platform::TcpConnection& tcp, uint64_t number, const DiagServiceOptions& options)
        : tcp_(tcp),
          reader_(tcp.Socket(), platform::kMaxTcpLineBytes),
          options_(options),
          source_(tcp.PeerAddress() + "#" + std::to_string(number)) {}

    const std::string& Source() const override { return source_; }
    const std::string& PeerAddress() const override { return tcp_.PeerAddress(); }
    PasswordGate& Gate() override { return gate_; }

    bool SendReplyLine(const std::string& framed, bool underServerLock) override {
        const int timeoutMs = underServerLock ? options_.LockedSendTimeoutMs : options_.SendTimeoutMs;
        std::unique_lock lock(sendMutex_, std::defer_lock);
        if (!lock.try_lock_for(std::chrono::milliseconds(timeoutMs))) {
            // Another reply to this peer is stuck; its sender drops it.
            dropped_ = true;
            return false;
        }
        if (closed_ || dropped_) return false;
        std::string bytes = ScrambleText(framed);
        bytes += "\r\n";
        if (tcp_.Socket().Send(bytes, timeoutMs) != static_cast<long>(bytes.size())) {
            dropped_ = true;
            tcp_.Disconnect();
            return false;
        }
        return true;
    }

    bool ReadBlock(std::string& block, std::size_t count) override {
        return reader_.ReadBlock(block, count, options_.BlockTimeoutMs) == platform::LineStatus::Line;
    }

    void Drop() override {
        std::lock_guard lock(sendMutex_);
        dropped_ = true;
        if (!closed_) tcp_.Disconnect();
    }

    bool Pause(int64_t ms) override {
        // Only a hang-up ends the wait early: a Drop or the service's stop
        // shuts the socket both ways. Bytes the peer sends meanwhile wait in
        // the socket for the next read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!dropped_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            pollfd hangUp{tcp_.Socket().Fd(), 0, 0};
            const int ready = ::poll(&hangUp, 1, static_cast<int>(left.count()));
            if (ready > 0) return false;
            if (ready < 0 && errno != EINTR) return false;
        }
        return false;
    }

    bool Dropped() const { return dropped_; }
    platform::TcpLineReader& Reader() { return reader_; }

    // The connection's thread is ending: nobody may touch the socket after.
    void Close() {
        std::lock_guard lock(sendMutex_);
        closed_ = true;
    }

private:
    platform::TcpConnection& tcp_;
    platform::TcpLineReader reader_;
    const DiagServiceOptions& options_;
    const std::string source_;
    PasswordGate gate_;
    std::timed_mutex sendMutex_;
    bool closed_ = false;  // under sendMutex_
    std::atomic<bool> dropped_{false};
};

DiagService::DiagService(ServerCore& core, DiagServiceOptions options)
    : core_(core), handler_(core), options_(options) {}

DiagService::~DiagService() {
    Deactivate();
}

int DiagService::Activate(uint16_t port) {
    Deactivate();
    RaiseDescriptorLimit(options_.MaxConnections);
    platform::TcpServer::Options tcp;
    tcp.address = "0.0.0.0";
    tcp.port = port;
    tcp.maxConnections = options_.MaxConnections;
    int error = 0;
    server_ = platform::TcpServer::Start(
        tcp, [this](platform::TcpConnection& c) { Serve(c); }, &error);
    if (server_) return 0;
    int windowsError = platform::WindowsSocketError(error);
    return windowsError != 0 ? windowsError : error;
}

void DiagService::Deactivate() {
    if (!server_) return;
    server_->Stop();
    server_.reset();
}

uint16_t DiagService::Port() const {
    return server_ ? server_->Port() : 0;
}

std::size_t DiagService::ConnectionCount() const {
    std::lock_guard lock(connectionsMutex_);
    return connections_.size();
}

void DiagService::Serve(platform::TcpConnection& tcp) {
    auto connection = std::make_shared<Connection>(tcp, nextConnection_++, options_);
    EnableKeepAlive(tcp.Socket().Fd());
    {
        std::lock_guard lock(connectionsMutex_);
        connections_[connection->Source()] = connection;
    }
    std::string line;
    while (!connection->Dropped()) {
        platform::LineStatus status = connection->Reader().ReadLine(line, options_.LineTimeoutMs);
        if (status == platform::LineStatus::TimedOut) {
            // An idle client may stay; one that began a line and stopped may not.
            if (connection->Reader().HasPartialLine()) break;
            continue;
        }
        if (status != platform::LineStatus::Line) break;
        if (!handler_.HandleClientRequest(UnscrambleText(line), connection.get(), false)) {
            connection->SendReplyLine("<|" + std::to_string(protocol::MsgUnknownRequest) + "|>", false);
        }
    }
    {
        std::lock_guard lock(connectionsMutex_);
        connections_.erase(connection->Source());
    }
    connection->Close();
}

std::shared_ptr<DiagService::Connection> DiagService::Find(const std::string& source) const {
    std::lock_guard lock(connectionsMutex_);
    auto it = connections_.find(source);
    return it == connections_.end() ? nullptr : it->second;
}

bool DiagService::SendReplyToPeer(const std::string& source, std::string_view value, int code) {
    std::shared_ptr<Connection> connection = Find(source);
    if (!connection) return false;
    return connection->SendReplyLine(handler_.BuildReplyFor(code, value, connection.get()), true);
}

void DiagService::BroadcastReply(int code, std::string_view value) {
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(connectionsMutex_);
        all.reserve(connections_.size());
        for (const auto& [source, connection] : connections_) all.push_back(connection);
    }
    if (all.empty()) return;
    // Broadcast replies carry no per-connection field: built once.
    const std::string line = handler_.BuildReplyFor(code, value, nullptr);
    for (const std::shared_ptr<Connection>& connection : all) connection->SendReplyLine(line, true);
}

}  // namespace ondalink::server

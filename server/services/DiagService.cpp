#include "server/services/DiagService.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>
#include <vector>

#include "common/DeCrypt.h"
#include "platform/DescriptorLimit.h"
#include "platform/SocketWait.h"
#include "platform/TcpLineReader.h"
#include "server/services/ConnectionSlots.h"
#include "server/services/TransferPace.h"

namespace ondalink::server {

namespace {

// Dead peers (a cable pulled, a host gone) are found by the system's
// keep-alive probes after ten quiet minutes; idle but live clients are left
// alone.
constexpr platform::KeepAliveProbes kKeepAlive{.idleSeconds = 600, .intervalSeconds = 60, .count = 5};

// A send that found no room is tried again after this at the latest: see
// FlushWithin.
constexpr int64_t kSendRetryMs = 250;

// Each connection holds two descriptors (its socket and its wake event): the
// soft limit is raised toward the hard one so that a full service does not
// starve the rest of the server.
uint64_t DescriptorsFor(std::size_t connections) {
    return static_cast<uint64_t>(connections) * 2 + 256;
}

// The milliseconds left until a deadline of the clock, as a wait takes them.
int WaitMs(int64_t leftMs) {
    return static_cast<int>(std::min<int64_t>(leftMs, INT_MAX));
}

}  // namespace

// One client connection. Other threads reach it only to queue bytes and to
// wake or drop it; its own thread alone reads and writes the socket.
class DiagService::Connection final : public DiagClient {
public:
    Connection(platform::TcpConnection& tcp, uint64_t number, const DiagServiceOptions& options, ProofPacer& pacer,
               platform::Clock& clock)
        : tcp_(tcp),
          clock_(clock),
          reader_(tcp.Socket(), platform::kMaxTcpLineBytes),
          options_(options),
          source_(tcp.PeerAddress() + "#" + std::to_string(number)),
          local_(options.IsLocalPeer(tcp.PeerAddress())),
          gate_(&pacer, tcp.PeerAddress()),
          lastAskedMs_(clock.MonotonicMs()),
          mayIdle_(local_) {}

    const std::string& Source() const override { return source_; }
    const std::string& PeerAddress() const override { return tcp_.PeerAddress(); }
    PasswordGate& Gate() override { return gate_; }

    // underServerLock: queued for the connection's own thread, never waited
    // for. Otherwise the caller is the connection's own thread, which sends
    // the line (after what waits before it) within the send time-out.
    bool SendReplyLine(const std::string& framed, bool underServerLock) override {
        std::string bytes = ScrambleText(framed);
        bytes += "\r\n";
        if (underServerLock) return Post(bytes);
        return Send(bytes, [this] { return SendStallAllowanceMs(options_.SendTimeoutMs, false, false); });
    }

    bool SendTransferLine(const std::string& framed, const std::function<bool()>& othersWait) override {
        std::string bytes = ScrambleText(framed);
        bytes += "\r\n";
        return Send(bytes, [&] { return SendStallAllowanceMs(options_.SendTimeoutMs, true, othersWait()); });
    }

    bool ReadBlock(std::string& block, std::size_t count) override {
        return reader_.ReadBlock(block, count, options_.BlockTimeoutMs) == platform::LineStatus::Line;
    }

    void Drop() override {
        std::lock_guard lock(outMutex_);
        DropLocked();
    }

    bool Pause(int64_t ms) override {
        // Only the end of the connection ends the wait early: the peer's
        // close (a guesser that sent its proof and left must not keep its
        // slot for the proof's turn), a reset, a Drop or the service's stop.
        // Bytes the peer sends meanwhile wait in the socket for the next
        // read.
        const int64_t deadline = clock_.MonotonicMs() + ms;
        while (!dropped_) {
            const int64_t left = deadline - clock_.MonotonicMs();
            if (left <= 0) return true;
            switch (platform::WaitHangUp(tcp_.Socket(), WaitMs(left))) {
                case platform::FdWait::Ready:
                case platform::FdWait::Failed:
                    return false;
                case platform::FdWait::TimedOut:
                case platform::FdWait::Interrupted:
                    break;
            }
        }
        return false;
    }

    // Queues bytes from another thread: microseconds, whatever the peer does.
    // A connection whose queue would outgrow its bound is dropped. Without
    // wakeNow, the caller wakes the connection later (Wake).
    bool Post(std::string_view bytes, bool wakeNow = true) {
        bool wake;
        {
            std::lock_guard lock(outMutex_);
            if (dropped_) return false;
            if (out_.size() + bytes.size() > options_.MaxOutgoingBytes) {
                DropLocked();
                return false;
            }
            wake = wakeNow && out_.empty();
            out_.append(bytes);
            hasOutput_ = true;
        }
        if (wake) wake_.Signal();
        return true;
    }
    void Wake() { wake_.Signal(); }

    bool Dropped() const { return dropped_; }
    // Whether the connection may stay without asking anything: it is then
    // neither closed when idle nor closed to make room for a newcomer. Its
    // own thread notes it (the gate changes in that thread); any thread
    // reads it.
    bool MayIdle() const { return mayIdle_; }
    // A request the server took (answered, carried out or queued; not an
    // invalid or refused line) was handled at nowMs, or the connection's
    // requests wait for the UPS: the idle time starts again. Own thread
    // only.
    void NoteAsked(int64_t nowMs) {
        lastAskedMs_ = nowMs;
        mayIdle_ = local_ || gate_.Proved();
    }
    int64_t LastAskedMs() const { return lastAskedMs_; }
    // A request is being handled (a transfer, a wait for the UPS): the
    // connection is not quiet, whenever it last asked.
    void NoteHandling(bool handling) { handling_ = handling; }
    bool Handling() const { return handling_; }
    bool HasOutput() const { return hasOutput_; }
    // Sends what the socket takes now; false when the connection failed.
    bool FlushNow() {
        std::lock_guard lock(outMutex_);
        return FlushLocked();
    }
    platform::TcpLineReader& Reader() { return reader_; }
    platform::TcpSocket& Socket() { return tcp_.Socket(); }
    platform::WakeEvent& WakeEvent() { return wake_; }

    // The connection's thread is ending: nobody may touch the socket after.
    void Close() {
        std::lock_guard lock(outMutex_);
        closed_ = true;
        dropped_ = true;
    }

private:
    // Queues bytes and sends, in the connection's own thread, what waits;
    // see FlushWithin.
    bool Send(const std::string& bytes, const std::function<int64_t()>& allowanceMs) {
        {
            std::lock_guard lock(outMutex_);
            if (dropped_) return false;
            out_ += bytes;
            // Most often the socket takes it all at once: no second look.
            if (!FlushLocked()) return false;
            if (out_.empty()) return true;
        }
        return FlushWithin(allowanceMs);
    }
    // Sends everything queued; drops the connection when the peer takes
    // nothing for allowanceMs(), asked again at each try (a transfer's
    // allowance shortens once another address waits for a slot). What the
    // peer takes shows as the system's queue for the socket shrinking, or as
    // room for more: either starts the time again. The send is tried again every kSendRetryMs whatever the
    // socket's readiness says: a send buffer the system has grown to
    // megabytes counts as writable only once half of it has drained, which
    // a steady reader on a slow link takes far longer than the time-out to
    // do while it takes bytes all along. Own thread only; the queue's lock
    // is never held while waiting.
    bool FlushWithin(const std::function<int64_t()>& allowanceMs) {
        int64_t lastMovedMs = clock_.MonotonicMs();
        int queued = tcp_.Socket().BytesQueued();
        for (;;) {
            std::size_t moved = 0;
            {
                std::lock_guard lock(outMutex_);
                if (!FlushLocked(&moved)) return false;
            }
            if (!HasOutput()) return true;
            const int64_t now = clock_.MonotonicMs();
            const int queuedNow = tcp_.Socket().BytesQueued();
            if (moved > 0 || queuedNow < queued) lastMovedMs = now;
            queued = queuedNow;
            const int64_t left = lastMovedMs + allowanceMs() - now;
            if (left <= 0 || dropped_) {
                Drop();
                return false;
            }
            tcp_.Socket().WaitWritable(WaitMs(std::min(left, kSendRetryMs)));
        }
    }
    // Caller holds outMutex_. moved, when given, counts the bytes sent.
    bool FlushLocked(std::size_t* moved = nullptr) {
        while (!out_.empty()) {
            const long sent = tcp_.Socket().SendWaiting(out_);
            if (sent < 0) {
                DropLocked();
                return false;
            }
            if (sent == 0) break;
            out_.erase(0, static_cast<std::size_t>(sent));
            if (moved) *moved += static_cast<std::size_t>(sent);
        }
        hasOutput_ = !out_.empty();
        return true;
    }
    // Caller holds outMutex_.
    void DropLocked() {
        dropped_ = true;
        out_.clear();
        hasOutput_ = false;
        if (!closed_) tcp_.Abort();
    }

    platform::TcpConnection& tcp_;
    platform::Clock& clock_;
    platform::TcpLineReader reader_;
    const DiagServiceOptions& options_;
    const std::string source_;
    const bool local_;
    PasswordGate gate_;
    platform::WakeEvent wake_;
    mutable std::mutex outMutex_;
    std::string out_;      // under outMutex_
    bool closed_ = false;  // under outMutex_
    // Bytes wait in out_: read without the lock by the connection's thread,
    // which looks again under it before it sends.
    std::atomic<bool> hasOutput_{false};
    std::atomic<bool> dropped_{false};
    std::atomic<int64_t> lastAskedMs_;
    std::atomic<bool> mayIdle_;
    std::atomic<bool> handling_{false};
};

DiagService::DiagService(ServerCore& core, DiagServiceOptions options)
    : core_(core), handler_(core), options_(std::move(options)), pacer_(core.Clock()) {}

DiagService::~DiagService() {
    Deactivate();
}

int DiagService::Activate(uint16_t port) {
    Deactivate();
    const SlotLimits limits{options_.MaxConnections + options_.KeptConnections, options_.MaxConnectionsPerPeer,
                            options_.KeptConnections, options_.KeptPerPeer};
    // Best effort: past the hard limit the service still serves as many as
    // the descriptors allow.
    platform::RaiseDescriptorLimit(DescriptorsFor(limits.Total));
    platform::TcpServer::Options tcp;
    tcp.address = "0.0.0.0";
    tcp.port = port;
    tcp.maxConnections = limits.Total;
    tcp.maxPerPeer = options_.MaxConnectionsPerPeer;
    tcp.admit = [this, limits](const std::string& peer, std::size_t open, std::size_t openFromPeer) {
        if (AdmitConnection(limits, open, openFromPeer, options_.IsLocalPeer(peer) || pacer_.Proven(peer))) {
            return true;
        }
        return open < limits.Total && openFromPeer < limits.PerPeer && RegularSlotsFull(limits, open) &&
               MakeRoomFor(openFromPeer);
    };
    tcp.threadFailed = [this](const std::string& peer, int error) { core_.NoteRefusedThread(peer, error); };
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
    auto connection = std::make_shared<Connection>(tcp, nextConnection_++, options_, pacer_, core_.Clock());
    // Best effort: without the probes a dead peer holds its slot until its
    // idle time is over or, for a connection that may idle, until the stop.
    tcp.Socket().EnableKeepAlive(kKeepAlive);
    {
        std::lock_guard lock(connectionsMutex_);
        connections_[connection->Source()] = connection;
    }
    Run(*connection);
    {
        std::lock_guard lock(connectionsMutex_);
        connections_.erase(connection->Source());
    }
    // Requests nobody is left to read the replies of do not hold the UPS.
    core_.DropRequestsOf(connection->Source());
    connection->Close();
}

void DiagService::Run(Connection& connection) {
    platform::Clock& clock = core_.Clock();
    platform::TcpLineReader& reader = connection.Reader();
    // Deadlines are monotonic milliseconds of the clock.
    constexpr int64_t kNoDeadline = INT64_MAX;
    int64_t lineDeadline = kNoDeadline;
    // The idle time runs from the end of the last request handled.
    std::string line;
    size_t knownPending = 0;
    size_t linesSinceCount = options_.MaxQueuedPerConnection;  // ask at the first line
    for (;;) {
        // The lines already here, as long as the connection's requests for
        // the UPS stay within their bound.
        bool full = false;
        while (!connection.Dropped()) {
            // Only this thread adds requests of the connection, one a line at
            // most: the count is asked again (under the server lock) only
            // once the lines since the last answer could have reached the
            // bound.
            if (knownPending + linesSinceCount >= options_.MaxQueuedPerConnection) {
                knownPending = core_.PendingRequests(connection.Source());
                linesSinceCount = 0;
                if (knownPending >= options_.MaxQueuedPerConnection) {
                    full = true;
                    break;
                }
            }
            const platform::LineStatus taken = reader.TakeLine(line);
            if (taken == platform::LineStatus::TooLong) return;
            if (taken != platform::LineStatus::Line) break;
            lineDeadline = kNoDeadline;
            ++linesSinceCount;
            // Only a request the server takes renews the idle time: empty
            // lines or refused ones now and then must not keep a slot.
            connection.NoteHandling(true);
            const bool served = handler_.HandleClientRequest(UnscrambleText(line), &connection, false);
            connection.NoteHandling(false);
            if (served) {
                connection.NoteAsked(clock.MonotonicMs());
            } else {
                connection.SendReplyLine("<|" + std::to_string(protocol::MsgUnknownRequest) + "|>", false);
            }
        }
        if (connection.Dropped()) return;
        // The deadline of a line runs from its first byte, and only while
        // the connection is read.
        if (full || !reader.HasPartialLine()) {
            lineDeadline = kNoDeadline;
        } else if (lineDeadline == kNoDeadline) {
            lineDeadline = clock.MonotonicMs() + options_.LineTimeoutMs;
        }
        // A connection whose requests wait for the UPS is not idle.
        if (full) connection.NoteAsked(clock.MonotonicMs());
        int64_t deadline = lineDeadline;
        if (options_.IdleTimeoutMs > 0 && !full && !connection.MayIdle()) {
            deadline = std::min(deadline, connection.LastAskedMs() + options_.IdleTimeoutMs);
        }
        int timeoutMs = -1;
        if (deadline != kNoDeadline) {
            const int64_t left = deadline - clock.MonotonicMs();
            if (left <= 0) return;
            timeoutMs = WaitMs(left);
        }
        const platform::SocketReadiness ready =
            platform::WaitSocket(connection.Socket(), !full, connection.HasOutput(), connection.WakeEvent(), timeoutMs);
        if (ready.timedOut && deadline != kNoDeadline && clock.MonotonicMs() >= deadline) return;
        if (ready.writable && !connection.FlushNow()) return;
        if (ready.readable) {
            if (reader.ReceiveWaiting() != platform::LineStatus::Line) return;
        } else if (ready.hungUp) {
            return;
        }
    }
}

bool DiagService::MakeRoomFor(std::size_t newcomerHolds) {
    std::vector<std::shared_ptr<Connection>> served;
    std::vector<SlotHolder> holders;
    const int64_t now = core_.Clock().MonotonicMs();
    {
        std::lock_guard lock(connectionsMutex_);
        served.reserve(connections_.size());
        holders.reserve(connections_.size());
        for (const auto& [source, connection] : connections_) {
            // One already closed for a place is on its way out.
            if (connection->Dropped()) continue;
            served.push_back(connection);
            holders.push_back({connection->PeerAddress(), connection->Handling() ? now : connection->LastAskedMs(),
                               !connection->MayIdle()});
        }
    }
    const std::optional<std::size_t> chosen = ChooseEviction(holders, newcomerHolds);
    if (!chosen) return false;
    served[*chosen]->Drop();
    return true;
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

bool DiagService::SendReplyBeforeSettle(const std::string& source, std::string_view value, int code) {
    std::shared_ptr<Connection> connection = Find(source);
    if (!connection) return false;
    std::string bytes = ScrambleText(handler_.BuildReplyFor(code, value, connection.get()));
    bytes += "\r\n";
    return connection->Post(bytes, false);
}

void DiagService::RequestSettled(const std::string& source) {
    if (std::shared_ptr<Connection> connection = Find(source)) connection->Wake();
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
    std::string bytes = ScrambleText(line);
    bytes += "\r\n";
    for (const std::shared_ptr<Connection>& connection : all) connection->Post(bytes);
}

}  // namespace ondalink::server

/*
 * Implements a TCP client connection with a polling reader thread. DoOpen finds the target,
 * connects, stores the socket and starts the reader, which calls DoRxChar when bytes are waiting;
 * ReadBuf then fetches them. The reader shares ownership of its socket, so DoClose can let go of
 * both without waiting, and the destructor joins the threads. socketLock_ guards socket_ and keeps
 * reads, writes and purges apart.
 */
#include "server/link/ScktConnect.h"

#include <optional>

#include <fmt/format.h>

namespace ondalink::server {

TClientSocketConnection::~TClientSocketConnection() {
    CloseOnDestroy();
    retired_.Retire(std::move(reader_));
    // The reader's function uses this object, so no reader may outlive the destructor.
    retired_.JoinAll();
}

void TClientSocketConnection::SetAddress(const std::string& v) {
    CheckInactive();
    address_ = v;
}

void TClientSocketConnection::SetHost(const std::string& v) {
    CheckInactive();
    host_ = v;
}

void TClientSocketConnection::SetPort(int v) {
    CheckInactive();
    port_ = v;
}

void TClientSocketConnection::SetService(const std::string& v) {
    CheckInactive();
    service_ = v;
}

std::shared_ptr<platform::TcpSocket> TClientSocketConnection::Socket() const {
    std::lock_guard lock(socketLock_);
    return socket_;
}

void TClientSocketConnection::DoOpen() {
    std::string dotted;
    if (!host_.empty()) {
        if (!platform::ResolveIpv4(host_, dotted)) {
            throw EConnectError(SCannotOpenSocket);
        }
    } else if (!platform::ParseIpv4(address_, dotted)) {
        throw EConnectError(SCannotOpenSocket);
    }
    int port = port_;
    if (!service_.empty()) {
        // A service name that is not found leaves port_ in force.
        if (const std::optional<uint16_t> listed = platform::TcpServicePort(service_)) port = *listed;
    }
    // Checked before the cast to uint16_t, which would turn 65537 into port 1.
    if (port <= 0 || port > 65535) {
        throw EConnectError(SCannotOpenSocket);
    }
    int err = 0;
    auto socket = std::make_shared<platform::TcpSocket>(
        platform::TcpSocket::Connect(dotted, static_cast<uint16_t>(port), kConnectTimeoutMs, err));
    if (!socket->Valid()) {
        throw EConnectError(SCannotOpenSocket);
    }
    {
        std::lock_guard lock(socketLock_);
        socket_ = socket;
    }
    retired_.Retire(std::move(reader_));
    // The socket is captured by value, so it outlives DoClose for as long as this thread polls it.
    reader_ = platform::WorkerThread([this, socket](std::stop_token st) {
        for (;;) {
            if (!platform::PauseUnlessStopped(st, kPollIntervalMs)) {
                return;
            }
            int count = socket->BytesAvailable();
            if (count > 0) {
                try {
                    DoRxChar(count);
                } catch (const std::exception&) {
                    // A handler error must not end the reader.
                }
            }
        }
    });
}

void TClientSocketConnection::DoClose() {
    // Not joined here: the received-data handler runs in the reader thread, and a close from there
    // would wait for itself.
    retired_.Retire(std::move(reader_));
    reader_ = platform::WorkerThread();
    // PurgeIn takes socketLock_ itself and std::mutex is not recursive, so it has to run before
    // the lock below.
    PurgeIn();
    std::lock_guard lock(socketLock_);
    socket_.reset();  // the fd closes when the reader has let go of it too
}

int TClientSocketConnection::InQueCount() {
    if (!Active()) {
        return -1;
    }
    auto s = Socket();
    return s ? s->BytesAvailable() : -1;
}

void TClientSocketConnection::PurgeIn() {
    std::lock_guard lock(socketLock_);
    if (!socket_) {
        return;
    }
    char buf[512];
    // The second condition ends the loop when Receive fails or gets nothing, even if bytes are
    // still reported.
    while (socket_->BytesAvailable() > 0 && socket_->Receive(buf, sizeof buf) > 0) {
    }
}

int TClientSocketConnection::WriteBuf(const char* buffer, int count) {
    if (count <= 0) {
        return 0;
    }
    std::lock_guard lock(socketLock_);
    if (!socket_) {
        throw EConnectError(SConnectionInactive);
    }
    // The lock is held during the send, so a read, purge or close in another thread may wait up to
    // kSendTimeoutMs.
    long n = socket_->Send(std::string_view(buffer, static_cast<size_t>(count)), kSendTimeoutMs);
    // A failed send returns the negated error number, hence -n for the text.
    if (n < 0) {
        throw EConnectError(
            fmt::format("cannot send to the device server: {}", platform::SocketErrorText(static_cast<int>(-n))));
    }
    return static_cast<int>(n);
}

int TClientSocketConnection::ReadBuf(char* buffer, int count) {
    if (count <= 0) {
        return 0;
    }
    std::lock_guard lock(socketLock_);
    if (!socket_) {
        return 0;
    }
    long n = socket_->Receive(buffer, static_cast<size_t>(count));
    // Nothing waiting and a failed receive look alike to the caller: 0 bytes.
    return n > 0 ? static_cast<int>(n) : 0;
}

}  // namespace ondalink::server

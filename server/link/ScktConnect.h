#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/Socket.h"
#include "platform/WorkerThread.h"
#include "server/link/Connect.h"

namespace ondalink::server {

inline constexpr const char* SCannotOpenSocket = "Cannot open socket";

// A TCP client connection whose reader thread polls every 100 ms and raises
// OnRxChar, in its own thread, with the number of bytes waiting (so bytes
// that arrive between two polls are announced together).
class TClientSocketConnection : public TCommunicationConnection {
public:
    static constexpr int kPollIntervalMs = 100;
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kSendTimeoutMs = 5000;

    TClientSocketConnection() = default;
    // Closes and waits for the reader thread: never destroy the connection
    // while holding a lock its received-data handler takes.
    ~TClientSocketConnection() override;

    // Each setter is refused while active ("Connection is active").
    const std::string& Address() const { return address_; }
    void SetAddress(const std::string& v);  // dotted IPv4, used when Host is empty
    const std::string& Host() const { return host_; }
    void SetHost(const std::string& v);  // a name to look up
    int Port() const { return port_; }
    void SetPort(int v);
    const std::string& Service() const { return service_; }
    void SetService(const std::string& v);  // a service name, used before Port

    int InQueCount() override;
    // Drops the bytes waiting.
    void PurgeIn() override;
    void PurgeOut() override {}
    // Sends within kSendTimeoutMs; the bytes sent. EConnectError on a
    // socket error.
    int WriteBuf(const char* buffer, int count) override;
    // Receives what is waiting, without waiting.
    int ReadBuf(char* buffer, int count) override;

protected:
    // Connects (time-out kConnectTimeoutMs) and starts the reader;
    // EConnectError "Cannot open socket" when no connection results.
    void DoOpen() override;
    // Stops the reader without waiting for it, drops the input, closes.
    void DoClose() override;

private:
    std::shared_ptr<platform::TcpSocket> Socket() const;

    std::string address_;
    std::string host_;
    int port_ = 0;
    std::string service_;
    mutable std::mutex socketLock_;  // guards socket_, serializes reads and writes
    std::shared_ptr<platform::TcpSocket> socket_;
    platform::WorkerThread reader_;
    platform::RetiredThreads retired_;
};

}  // namespace ondalink::server

#pragma once

#include <memory>
#include <string>

#include "server/link/ConnectionUpsLink.h"
#include "server/link/ScktConnect.h"
#include "server/link/UpsLink.h"

namespace ondalink::server {

// The server's TCP client to the serial device server.
class TDigiTcpClient final : public TClientSocketConnection {};

// The server's link to a UPS behind a serial device server: raw protocol
// bytes over TCP to UpsNetCardAddress, port 2101.
class TcpUpsLink final : public ConnectionUpsLink {
public:
    TcpUpsLink(UpsLinkConfig config, Receiver receiver);

    // Debug log first (with Debug); the client is created once and closed
    // when active; Address := UpsNetCardAddress (never looked up as a name).
    // 0, the debug log's error, kLinkErrCreate or kLinkErrSettings.
    int OpenTcpLink() { return OpenConnection(); }
    // Closes when active, then opens; a device server that cannot be reached
    // leaves the link closed. Always 0.
    int ConnectTcpLink();
    // Writes (logged on channel 1) when connected.
    void WriteTcpLink(const std::string& bytes) { WriteWhenActive(bytes); }
    void CloseTcpLink() { CloseConnection(); }

    int Open() override { return OpenTcpLink(); }
    int Connect() override { return ConnectTcpLink(); }
    void Write(const std::string& frame) override { WriteTcpLink(frame); }
    // Reconnects first when commLost; then writes byte by byte.
    void WriteResync(const std::string& text, bool commLost) override;
    void Close() override { CloseTcpLink(); }

    // The client, for tests; null before the first open.
    TDigiTcpClient* Client() { return static_cast<TDigiTcpClient*>(Connection()); }

protected:
    std::unique_ptr<TCommunicationConnection> MakeConnection() override;
    int Configure(TCommunicationConnection& connection) override;
};

}  // namespace ondalink::server

#pragma once

#include <memory>
#include <string>

#include "server/link/DebugLog.h"
#include "server/link/ScktConnect.h"
#include "server/link/UpsLink.h"

namespace ondalink::server {

// The server's TCP client to the serial device server.
class TDigiTcpClient final : public TClientSocketConnection {};

// The server's link to a UPS behind a serial device server: raw protocol
// bytes over TCP to UpsNetCardAddress, port 2101.
class TcpUpsLink final : public UpsLink {
public:
    TcpUpsLink(UpsLinkConfig config, Receiver receiver);
    ~TcpUpsLink() override;

    // Debug log first (with Debug); the client is created once and closed
    // when active; Address := UpsNetCardAddress (never looked up as a name).
    // 0, the debug log's error, kLinkErrCreate or kLinkErrSettings.
    int OpenTcpLink();
    // Closes when active, then opens; a device server that cannot be reached
    // leaves the link closed. Always 0.
    int ConnectTcpLink();
    // Writes (logged on channel 1) when connected.
    void WriteTcpLink(const std::string& bytes);
    void CloseTcpLink();

    int Open() override { return OpenTcpLink(); }
    int Connect() override { return ConnectTcpLink(); }
    void Write(const std::string& frame) override { WriteTcpLink(frame); }
    // Reconnects first when commLost; then writes byte by byte.
    void WriteResync(const std::string& text, bool commLost) override;
    void Close() override { CloseTcpLink(); }
    bool IsOpen() const override;

    TDigiTcpClient* Client() { return client_.get(); }

private:
    // Received-data handler of the client, in its reader thread.
    void RxChar(TCommunicationConnection& sender, int count);

    UpsLinkConfig config_;
    Receiver receiver_;
    DebugLog debugLog_;
    std::unique_ptr<TDigiTcpClient> client_;  // after debugLog_: destroyed first
};

}  // namespace ondalink::server

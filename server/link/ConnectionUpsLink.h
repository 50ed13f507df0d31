#pragma once

#include <memory>
#include <string>

#include "server/link/Connect.h"
#include "server/link/DebugLog.h"
#include "server/link/UpsLink.h"

namespace ondalink::server {

// What the serial and device-server links share: one byte connection,
// created at the first open and kept until the link goes; the traffic log
// of "/DEBUG"; and the received-data handler that reads the announced bytes
// (logged on channel 2) and hands them to the receiver.
class ConnectionUpsLink : public UpsLink {
public:
    bool IsOpen() const override;

protected:
    ConnectionUpsLink(UpsLinkConfig config, Receiver receiver);
    // Destroys the connection first: it waits for its reader thread.
    ~ConnectionUpsLink() override;

    // The connection of the link's kind.
    virtual std::unique_ptr<TCommunicationConnection> MakeConnection() = 0;
    // Puts the settings into the closed connection: 0 or an error number;
    // an exception counts as kLinkErrSettings.
    virtual int Configure(TCommunicationConnection& connection) = 0;

    // Debug log first (with Debug); the connection is created once and
    // closed when active, configured, and given the handler and the logger.
    // 0, the debug log's error, kLinkErrCreate or Configure's error.
    int OpenConnection();
    // Writes (logged on channel 1) when the connection is active; a failed
    // write shows as a missing reply.
    void WriteWhenActive(const std::string& bytes);
    // Closes, drops the handler and the logger, ends the debug log.
    void CloseConnection();

    TCommunicationConnection* Connection() { return connection_.get(); }
    const UpsLinkConfig& Config() const { return config_; }

private:
    void RxChar(TCommunicationConnection& sender, int count);

    UpsLinkConfig config_;
    Receiver receiver_;
    DebugLog debugLog_;
    std::unique_ptr<TCommunicationConnection> connection_;  // after debugLog_: destroyed first
};

}  // namespace ondalink::server

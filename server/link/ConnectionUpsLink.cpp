/*
 * Holds the steps that links over a byte connection share, leaving the kind of connection and its
 * settings to MakeConnection and Configure. OpenConnection only prepares a closed connection; the
 * derived link opens it in its own connect step, and until then WriteWhenActive drops what it is
 * given. Received bytes come back through RxChar, which reads them and calls the receiver.
 */
#include "server/link/ConnectionUpsLink.h"

namespace ondalink::server {

ConnectionUpsLink::ConnectionUpsLink(UpsLinkConfig config, Receiver receiver)
    : config_(std::move(config)),
      receiver_(std::move(receiver)),
      debugLog_(config_.Clock ? *config_.Clock : platform::Clock::System()) {}

ConnectionUpsLink::~ConnectionUpsLink() {
    // The handler set in OpenConnection captures this, and the logger belongs to debugLog_, so the
    // connection has to go while both still exist.
    connection_.reset();
}

bool ConnectionUpsLink::IsOpen() const {
    return connection_ && connection_->Active();
}

int ConnectionUpsLink::OpenConnection() {
    if (config_.Debug) {
        int err = debugLog_.Open(config_.InstallPath);
        if (err != 0) {
            return err;
        }
    }
    try {
        if (!connection_) {
            connection_ = MakeConnection();
        }
    } catch (const std::exception&) {
        return kLinkErrCreate;
    }
    if (!connection_) {
        return kLinkErrCreate;
    }
    try {
        // A repeated open finds the connection of the previous one, perhaps still active, and the
        // TCP client's setters refuse changes until it is closed.
        if (connection_->Active()) {
            connection_->Close();
        }
        int err = Configure(*connection_);
        if (err != 0) {
            return err;
        }
        connection_->SetOnRxChar([this](TCommunicationConnection& sender, int count) { RxChar(sender, count); });
        if (config_.Debug) {
            connection_->SetLogger(debugLog_.Logger());
        }
    } catch (const std::exception&) {
        return kLinkErrSettings;
    }
    return 0;
}

void ConnectionUpsLink::WriteWhenActive(const std::string& bytes) {
    if (!connection_ || !connection_->Active()) {
        return;
    }
    try {
        connection_->Write(bytes);
    } catch (const std::exception&) {
        // The reply time-out reports it.
    }
}

void ConnectionUpsLink::CloseConnection() {
    if (connection_) {
        try {
            connection_->Close();
        } catch (const std::exception&) {
            // Closing goes on: the handler and the logger are dropped anyway.
        }
        connection_->SetOnRxChar(nullptr);
        connection_->SetLogger(nullptr);
    }
    debugLog_.Close();
}

void ConnectionUpsLink::RxChar(TCommunicationConnection& sender, int count) {
    std::string bytes;
    try {
        sender.Read(count, bytes);
    } catch (const std::exception&) {
        return;
    }
    // The count was taken before the read, so a close or purge in between can leave nothing; the
    // receiver is not called for that.
    if (!bytes.empty() && receiver_) {
        receiver_(bytes);
    }
}

}  // namespace ondalink::server

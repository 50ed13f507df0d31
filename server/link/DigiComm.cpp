/*
 * Runs the UPS link over a TCP client, where opening only sets address and port, connecting makes
 * the socket, and a reconnect is a close followed by an open.
 */
#include "server/link/DigiComm.h"

namespace ondalink::server {

TcpUpsLink::TcpUpsLink(UpsLinkConfig config, Receiver receiver)
    : ConnectionUpsLink(std::move(config), std::move(receiver)) {}

std::unique_ptr<TCommunicationConnection> TcpUpsLink::MakeConnection() {
    return std::make_unique<TDigiTcpClient>();
}

int TcpUpsLink::Configure(TCommunicationConnection& connection) {
    // The cast holds because MakeConnection above creates the connection passed in here.
    auto& client = static_cast<TDigiTcpClient&>(connection);
    client.SetAddress(Config().UpsNetCardAddress);
    client.SetPort(Config().NetCardPort);
    return 0;
}

int TcpUpsLink::ConnectTcpLink() {
    TDigiTcpClient* client = Client();
    if (!client) {
        return 0;
    }
    if (client->Active()) {
        try {
            client->Close();
        } catch (const std::exception&) {
            return 0;
        }
    }
    try {
        client->Open();
    } catch (const std::exception&) {
        // An unreachable device server shows as the lost UPS link.
    }
    return 0;
}

void TcpUpsLink::WriteResync(const std::string& text, bool commLost) {
    if (text.empty()) {
        return;
    }
    // Even a client that still counts as active gets a new socket here; if that fails, the writes
    // below are dropped.
    if (commLost) {
        ConnectTcpLink();
    }
    for (char c : text) {
        WriteTcpLink(std::string(1, c));
    }
}

}  // namespace ondalink::server

#include "server/link/DigiComm.h"

namespace ondalink::server {

TcpUpsLink::TcpUpsLink(UpsLinkConfig config, Receiver receiver)
    : config_(std::move(config)),
      receiver_(std::move(receiver)),
      debugLog_(config_.Clock ? *config_.Clock : platform::Clock::System()) {}

TcpUpsLink::~TcpUpsLink() { client_.reset(); }

int TcpUpsLink::OpenTcpLink() {
    if (config_.Debug) {
        int err = debugLog_.Open(config_.InstallPath);
        if (err != 0) {
            return err;
        }
    }
    try {
        if (!client_) {
            client_ = std::make_unique<TDigiTcpClient>();
        }
    } catch (const std::exception&) {
        return kLinkErrCreate;
    }
    try {
        if (client_->Active()) {
            client_->Close();
        }
        client_->SetAddress(config_.UpsNetCardAddress);
        client_->SetPort(config_.NetCardPort);
        client_->SetOnRxChar([this](TCommunicationConnection& sender, int count) { RxChar(sender, count); });
        if (config_.Debug) {
            client_->SetLogger(debugLog_.Logger());
        }
    } catch (const std::exception&) {
        return kLinkErrSettings;
    }
    return 0;
}

int TcpUpsLink::ConnectTcpLink() {
    if (!client_) {
        return 0;
    }
    if (client_->Active()) {
        try {
            client_->Close();
        } catch (const std::exception&) {
            return 0;
        }
    }
    try {
        client_->Open();
    } catch (const std::exception&) {
        // An unreachable device server shows as the lost UPS link.
    }
    return 0;
}

void TcpUpsLink::WriteTcpLink(const std::string& bytes) {
    if (!client_ || !client_->Active()) {
        return;
    }
    try {
        client_->Write(bytes);
    } catch (const std::exception&) {
        // A failed write shows as a missing reply.
    }
}

void TcpUpsLink::WriteResync(const std::string& text, bool commLost) {
    if (text.empty()) {
        return;
    }
    if (commLost) {
        ConnectTcpLink();
    }
    for (char c : text) {
        WriteTcpLink(std::string(1, c));
    }
}

void TcpUpsLink::CloseTcpLink() {
    if (client_) {
        try {
            client_->Close();
        } catch (const std::exception&) {
        }
        client_->SetOnRxChar(nullptr);
        client_->SetLogger(nullptr);
    }
    debugLog_.Close();
}

bool TcpUpsLink::IsOpen() const { return client_ && client_->Active(); }

void TcpUpsLink::RxChar(TCommunicationConnection& sender, int count) {
    std::string bytes;
    try {
        sender.Read(count, bytes);
    } catch (const std::exception&) {
        return;
    }
    if (!bytes.empty() && receiver_) {
        receiver_(bytes);
    }
}

}  // namespace ondalink::server

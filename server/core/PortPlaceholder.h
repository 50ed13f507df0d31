#pragma once

// A listening port without a protocol behind it: it holds the port (so a
// port in use is found at start, as with the real service) and closes every
// connection at once. It stands in for a TCP service that this build of the
// server does not carry.

#include <cstdint>
#include <string>

#include "platform/Socket.h"
#include "platform/UniqueFd.h"
#include "platform/WorkerThread.h"
#include "server/core/ListeningService.h"

namespace ondalink::server {

class PortPlaceholder : public DiagnosticService {
public:
    PortPlaceholder() = default;
    ~PortPlaceholder() override { Deactivate(); }

    int Activate(uint16_t port) override;
    void Deactivate() override;
    bool SendReplyToPeer(const std::string&, std::string_view, int) override { return false; }
    void BroadcastReply(int, std::string_view) override {}
    // The port listened on (0 while inactive).
    uint16_t Port() const { return listener_.Valid() ? listener_.Port() : 0; }

private:
    platform::TcpListener listener_;
    platform::UniqueFd stopRead_;
    platform::UniqueFd stopWrite_;
    platform::WorkerThread thread_;
};

}  // namespace ondalink::server

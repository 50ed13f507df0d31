#pragma once

// The server's TCP services as the start and stop see them: the diagnostic
// service on SrvListenPort (which also carries the replies and broadcasts of
// the core) and the alive service on RsAlivePort.

#include <cstdint>

#include "server/core/ReplySink.h"

namespace ondalink::server {

class ListeningService {
public:
    virtual ~ListeningService() = default;
    // Starts listening on every IPv4 interface. 0, or the failure: the
    // Windows socket number (10044 socket kind not supported, 10048 port in
    // use) or, for any other cause, the errno.
    virtual int Activate(uint16_t port) = 0;
    // Stops listening and ends every connection's thread; waits for them.
    // Called without the server lock. Safe when never activated.
    virtual void Deactivate() = 0;
};

// The diagnostic service: a listening service whose connections receive the
// core's replies and broadcasts.
class DiagnosticService : public ListeningService, public ReplySink {};

}  // namespace ondalink::server

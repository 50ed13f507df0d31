#pragma once

// The seam between the host's core and its server connection: the core
// writes request bytes (already scrambled) through it and never touches a
// socket. What comes back (the outcome of a connect, the unscrambled lines
// and the loss of the connection) reaches the core as calls of
// HostCore::ConnectionOpened, HostCore::HandleLine and
// HostCore::ConnectionLost on the user-interface thread, always later than
// the call that caused it.

#include <string>
#include <string_view>

namespace ondalink::host {

class LineConnection {
public:
    virtual ~LineConnection() = default;
    // Starts connecting to host:port (closing any former connection) within
    // timeoutMs; the outcome comes later. Once connected it reads.
    virtual void Open(const std::string& host, int port, int timeoutMs) = 0;
    // True from a successful Open until Close or a lost connection.
    virtual bool Connected() const = 0;
    // Writes bytes as they are; false when the connection is gone.
    virtual bool WriteRaw(std::string_view bytes) = 0;
    // Ends the connection, or abandons a connect under way, without waiting
    // for either; a stopped reader hands nothing more over, not even the
    // loss, and an abandoned connect reports no outcome.
    virtual void Close() = 0;
};

}  // namespace ondalink::host

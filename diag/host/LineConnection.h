#pragma once

// The seam between the host's core and its server connection: the core
// writes request bytes (already scrambled) through it and never touches a
// socket. The reader side (the unscrambled lines and the loss of the
// connection) comes back to the core as calls of HostCore::HandleLine and
// HostCore::ConnectionLost on the user-interface thread.

#include <string>
#include <string_view>

namespace ondalink::host {

class LineConnection {
public:
    virtual ~LineConnection() = default;
    // Connects to host:port (closing any former connection) within
    // timeoutMs and starts reading; false with error set when it fails.
    virtual bool Open(const std::string& host, int port, int timeoutMs, std::string& error) = 0;
    // True from a successful Open until Close or a lost connection.
    virtual bool Connected() const = 0;
    // Writes bytes as they are; false when the connection is gone.
    virtual bool WriteRaw(std::string_view bytes) = 0;
    // Ends the connection without waiting for its reader; a reader that is
    // stopped hands nothing more over, not even the loss.
    virtual void Close() = 0;
};

}  // namespace ondalink::host

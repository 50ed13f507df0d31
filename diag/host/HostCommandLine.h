#pragma once

// The host's command line: "C<server>" and "P<port>", first letter in any
// case, the later of the same letter winning; anything else is ignored.

#include <string>
#include <vector>

namespace ondalink::host {

struct HostCommandLine {
    bool hasServer = false;
    std::string server;
    int port = 5769;  // 0 when a "P" argument is not a number

    // True when the command line names a server and a usable port: the
    // host then connects quietly; otherwise it shows the connect dialog.
    bool ConnectsQuietly() const { return hasServer && !server.empty() && port != 0; }
    // The local server is meant exactly when the server text is "127.0.0.1".
    bool LocalHost() const { return server == "127.0.0.1"; }
};

// args without the program name.
HostCommandLine ParseHostCommandLine(const std::vector<std::string>& args);

}  // namespace ondalink::host

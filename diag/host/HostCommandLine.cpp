#include "diag/host/HostCommandLine.h"

#include "common/GlobalUtils.h"

namespace ondalink::host {

HostCommandLine ParseHostCommandLine(const std::vector<std::string>& args) {
    HostCommandLine line;
    for (const std::string& arg : args) {
        if (arg.empty()) continue;
        const char letter = arg[0];
        if (letter == 'C' || letter == 'c') {
            line.hasServer = true;
            line.server = arg.substr(1);
        } else if (letter == 'P' || letter == 'p') {
            // A number outside the TCP ports counts as no number: the
            // connect dialog then asks for one.
            const std::optional<int32_t> port = TryParseInt32(arg.substr(1));
            line.port = port && *port >= 1 && *port <= 65535 ? *port : 0;
        }
    }
    return line;
}

}  // namespace ondalink::host

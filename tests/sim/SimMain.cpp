// ups-sim: a simulated UPS for the tests. See SimLoop.h and SimScript.h.
//
//   ups-sim [--protocol NAME] [--transport pty|tcp|hid] [--port N]
//           [--hid-socket PATH] [--usb-id VVVV:PPPP] [--record FILE]
//           [--control PATH] [--no-stdin] [--split-delay MS]
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "tests/sim/SimLoop.h"

namespace {

bool ParseInt(std::string_view s, int base, long max, long& v) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return ec == std::errc() && end == s.data() + s.size() && v >= 0 && v <= max;
}

int Usage(const char* why) {
    std::fprintf(stderr, "ups-sim: %s\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ondalink::sim;
    SimOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--no-stdin") {
            o.readStdin = false;
            continue;
        }
        const char* v = value();
        if (!v) {
            return Usage("missing value after an option");
        }
        long n = 0;
        if (a == "--protocol") {
            o.protocol = v;
        } else if (a == "--transport") {
            std::string_view t = v;
            if (t == "pty")
                o.transport = SimTransport::Pty;
            else if (t == "tcp")
                o.transport = SimTransport::Tcp;
            else if (t == "hid")
                o.transport = SimTransport::Hid;
            else
                return Usage("transport is pty, tcp or hid");
        } else if (a == "--port") {
            if (!ParseInt(v, 10, 65535, n)) return Usage("bad port");
            o.port = static_cast<uint16_t>(n);
        } else if (a == "--hid-socket") {
            o.hidSocket = v;
        } else if (a == "--usb-id") {
            std::string_view id = v;
            long vid = 0, pid = 0;
            if (id.size() != 9 || id[4] != ':' || !ParseInt(id.substr(0, 4), 16, 0xFFFF, vid) ||
                !ParseInt(id.substr(5), 16, 0xFFFF, pid)) {
                return Usage("usb id is VVVV:PPPP in hex");
            }
            o.usbVendor = static_cast<uint16_t>(vid);
            o.usbProduct = static_cast<uint16_t>(pid);
        } else if (a == "--record") {
            o.recordFile = v;
        } else if (a == "--control") {
            o.controlSocket = v;
        } else if (a == "--split-delay") {
            if (!ParseInt(v, 10, 60000, n)) return Usage("bad split delay");
            o.splitDelayMs = static_cast<int>(n);
        } else {
            return Usage("unknown option");
        }
    }
    auto protocol = MakeSimProtocol(o.protocol);
    if (!protocol) {
        return Usage("unknown protocol");
    }
    SimLoop loop(o, std::move(protocol));
    if (!loop.Start()) {
        return 1;
    }
    return loop.Run();
}

// ups-sim: a simulated UPS for the tests. See SimLoop.h and SimScript.h.
//
//   ups-sim [--protocol NAME] [--transport pty|tcp|hid] [--port N]
//           [--hid-socket PATH] [--usb-id VVVV:PPPP] [--record FILE]
//           [--control PATH] [--no-stdin] [--split-delay MS]
//           [--reply-delay MS] [--help]
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "tests/sim/SimLoop.h"

namespace {

// Accepts text that is a number from its first to its last character, from 0 to max. Empty text,
// "12x", "-1" and a leading space all fail, and so does "0x10" in base 16, as from_chars takes no
// prefix. Use v only after a true result, because a number out of range may already be stored in
// it.
bool ParseInt(std::string_view s, int base, long max, long& v) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return ec == std::errc() && end == s.data() + s.size() && v >= 0 && v <= max;
}

// Goes to stdout with exit code 0. The command line tests look for pieces of this text, such as
// "--transport KIND", so rewording it can fail them.
constexpr const char kHelp[] =
    "Usage: ups-sim [OPTION]...\n"
    "A simulated UPS for the tests: it answers a device protocol on a pty, a TCP\n"
    "port or the fake HID backend, and takes script lines on stdin and the\n"
    "control socket.\n"
    "\n"
    "  --protocol NAME      korvane, megatec1, megatec3, megatec7, pantor, echo or\n"
    "                       null (default echo)\n"
    "  --transport KIND     pty, tcp or hid (default pty)\n"
    "  --port N             tcp: the loopback port to listen on (0: any free one)\n"
    "  --hid-socket PATH    hid: the Unix socket of the fake HID backend\n"
    "  --usb-id VVVV:PPPP   hid: the device's vendor and product id, in hex\n"
    "  --record FILE        one line per received chunk: milliseconds since the\n"
    "                       start, kind (rx, out, feature), hex pairs\n"
    "  --control PATH       a Unix socket that takes script lines as stdin does\n"
    "  --no-stdin           ignore stdin (its end does not stop the simulator)\n"
    "  --split-delay MS     the pause between the halves of a split reply\n"
    "                       (default 100)\n"
    "  --reply-delay MS     the time before each reply, as on a slow line\n"
    "                       (default 0)\n"
    "  -h, --help           show this help and end\n"
    "\n"
    "The first line on stdout is \"PTY <path>\", \"PORT <n>\" or \"HID <path>\".\n"
    "Script lines are answered \"ok ...\" or \"error <why>\": mains on|off,\n"
    "battery N, load N, fault on|off, silence on|off, corrupt [on|off], split on|off,\n"
    "noise on|off, refuse, set FIELD N (input, output, frequency, batteryvoltage,\n"
    "temperature, secondsleft), extra KEY VALUE, get KEY, send HEX..., server on|off,\n"
    "disconnect, clients (tcp), unplug, plug (hid), quit, and the personality's own:\n"
    "  korvane  event add CODE, event clear, autonomy own|none\n"
    "  pantor   config BYTE, module N ok|fault|absent, module N phase P,\n"
    "           alarm add MODULE CODE, alarm clear, event add CODE [SECONDS],\n"
    "           event clear, param N VALUE, text alarm|event I TEXT...\n"
    "It ends on quit, the end of stdin, SIGTERM or SIGINT.\n";

// Returns the exit code so that main can end with one statement. Code 2 means a bad command line,
// while a simulator that cannot start ends with 1.
int Usage(const char* why) {
    std::fprintf(stderr, "ups-sim: %s (ups-sim --help lists the options)\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ondalink::sim;
    SimOptions o;
    // Options are taken from left to right, and a repeated one overrides the earlier value. Help
    // ends the program as soon as it is reached, so "--protocol korvane --help" prints it, while a
    // bad option in front of it is reported instead.
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Moves i on to the value, so the loop does not read it as an option. The next argument is
        // taken whatever it looks like: "--port --help" ends with "bad port".
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "-h" || a == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--no-stdin") {
            o.readStdin = false;
            continue;
        }
        // Known names are checked before the value is fetched, so a lone "--bogus" is called
        // unknown and not short of a value. A new option with a value needs its name here and a
        // branch below; with the name alone it would be accepted and do nothing.
        static constexpr std::string_view kWithValue[] = {"--protocol",   "--transport",   "--port",
                                                          "--hid-socket", "--usb-id",      "--record",
                                                          "--control",    "--split-delay", "--reply-delay"};
        if (std::find(std::begin(kWithValue), std::end(kWithValue), a) == std::end(kWithValue)) {
            return Usage("unknown option");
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
            // The length is tested first, which makes id[4] and both cuts valid. "0665:5161" has 9
            // characters with the colon at index 4, while "665:5161" is refused, so leading zeros
            // must be written.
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
            // A minute at most, which also fits the int the option is stored in.
            if (!ParseInt(v, 10, 60000, n)) return Usage("bad split delay");
            o.splitDelayMs = static_cast<int>(n);
        } else if (a == "--reply-delay") {
            if (!ParseInt(v, 10, 60000, n)) return Usage("bad reply delay");
            o.replyDelayMs = static_cast<int>(n);
        }
    }
    // The protocol name is checked once all options are read, so an option error or a help request
    // after it comes first.
    auto protocol = MakeSimProtocol(o.protocol);
    if (!protocol) {
        return Usage("unknown protocol");
    }
    // The loop takes over the protocol and gets its own copy of the options, so later changes to o
    // would not reach it.
    SimLoop loop(o, std::move(protocol));
    // Start has its own messages for most failures, so main adds none. Leaving main destroys loop,
    // which removes its socket files.
    if (!loop.Start()) {
        return 1;
    }
    return loop.Run();
}

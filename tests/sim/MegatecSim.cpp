/*
 * Plays a UPS that speaks a short text protocol, with the type number choosing small differences
 * in framing and content. OnBytes gathers input, cuts it into commands at carriage returns or, for
 * type 7, by the length byte of a report, and joins the replies from Answer. Answer either changes
 * SimUpsState or returns a line of text, and StatusReply builds the one that reflects the current
 * state. The on-line mode and a received shutdown command live in the state's extras, where
 * OnScript and Answer put them and StatusReply looks them up.
 */
#include "tests/sim/MegatecSim.h"

#include <fmt/format.h>

#include <cmath>

namespace ondalink::sim {
namespace {

constexpr char kCr = '\r';
constexpr char kUsbReportId = 0x05;

// Strips control characters as well as blanks, so a carriage return or NUL inside a report's
// length goes too. The cast to unsigned char keeps bytes above 127 from counting as negative and
// being stripped.
std::string Trim(std::string_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') {
        ++b;
    }
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') {
        --e;
    }
    return std::string(s.substr(b, e - b));
}

bool IsShutdownCommand(const std::string& c) {
    // "S01R0002" matches, while "S01" has no R and is left without effect or reply.
    return c.size() >= 3 && c[0] == 'S' && c.find('R') != std::string::npos;
}

bool Online(const SimUpsState& state) {
    auto it = state.extras.find("megatec.online");
    return it != state.extras.end() && it->second == "1";
}

}  // namespace

MegatecSim::MegatecSim(int type) : type_(type) {}

std::string MegatecSim::Name() const {
    return fmt::format("megatec{}", type_);
}

std::string MegatecSim::OnBytes(std::string_view bytes, SimUpsState& state) {
    pending_.append(bytes);
    std::string out;
    for (;;) {
        // NUL bytes are report padding, never part of a command.
        while (!pending_.empty() && pending_[0] == '\0') {
            pending_.erase(0, 1);
        }
        if (pending_.empty()) {
            break;
        }
        if (type_ == 7 && pending_[0] == kUsbReportId) {
            // The length is in the third byte, so nothing can be decided before three bytes are
            // here.
            if (pending_.size() < 3) {
                break;
            }
            size_t len = static_cast<unsigned char>(pending_[2]);
            // An impossible length means this byte does not start a report. Only that one byte is
            // dropped, so a real start among the following bytes can still be found. With the
            // three leading bytes, 61 makes a report of at most 64 bytes.
            if (len == 0 || len > 61) {
                pending_.erase(0, 1);
                continue;
            }
            if (pending_.size() < 3 + len) {
                break;
            }
            std::string command = Trim(std::string_view(pending_).substr(3, len));
            pending_.erase(0, 3 + len);
            out += Answer(command, state);
            continue;
        }
        size_t cr = pending_.find(kCr);
        if (cr == std::string::npos) {
            // Input that grows past the limit without a carriage return is discarded, which keeps
            // the buffer bounded; shorter input waits for the next call.
            if (pending_.size() > kMaxCommandLength) {
                pending_.clear();
            }
            break;
        }
        std::string command = Trim(std::string_view(pending_).substr(0, cr));
        pending_.erase(0, cr + 1);
        // A bare carriage return gets no reply and leaves a pending refuseNext for the next real
        // command.
        if (!command.empty()) {
            out += Answer(command, state);
        }
    }
    return out;
}

bool MegatecSim::OnScript(const std::vector<std::string>& words, SimUpsState& state) {
    if (words.size() == 2 && words[0] == "online" && (words[1] == "on" || words[1] == "off")) {
        state.extras["megatec.online"] = words[1] == "on" ? "1" : "0";
        return true;
    }
    return false;
}

std::string MegatecSim::Answer(const std::string& command, SimUpsState& state) {
    // A refusal sends the command back, "Q1" as "Q1" and a carriage return, and returns before the
    // command can take effect.
    if (state.refuseNext) {
        state.refuseNext = false;
        return command + kCr;
    }
    std::string reply;
    if (command == "Q1") {
        reply = StatusReply(state);
    } else if (command == "I") {
        reply = fmt::format("#{:<15} {:<10} {:<10}\r", "ONDASIM", "SIM-1000", "2.14");
    } else if (command == "F") {
        reply = fmt::format("#{:05.1f} {:03d} {:05.1f} {:04.1f}\r", 230.0, 4, kMegatecSimBatteryRating, 50.0);
    } else if (command == "T") {
        state.testRunning = true;
    } else if (command == "Q") {
        state.buzzerOn = !state.buzzerOn;
    } else if (IsShutdownCommand(command)) {
        // The entry is kept, and its mere presence sets bit b1 in later status replies.
        state.extras["shutdown"] = command;
    }
    // These replies carry no checksum, so the flag doubles the first blank instead, which spoils
    // the field layout. Commands without a reply leave the flag set for the next one that has one.
    if (!reply.empty() && state.corruptChecksum) {
        state.corruptChecksum = false;
        size_t blank = reply.find(' ');
        if (blank != std::string::npos) {
            reply.insert(blank, " ");
        }
    }
    return reply;
}

std::string MegatecSim::StatusReply(SimUpsState& state) const {
    const bool online = Online(state);
    const double in = state.mainsOk ? state.inputVoltage : 0.0;
    // An on-line UPS reports the voltage of one cell of its 12 V blocks.
    const double battery =
        online ? state.batteryVoltage / (6.0 * kMegatecSimBatteryRating / 12.0) : state.batteryVoltage;
    // Type 1 models put a frequency code where the others put the temperature.
    const double seventh = type_ == 1 ? state.frequency : state.temperature;
    // The characters are appended from b7 down to b0, so the order of these lines is the bit
    // order. A healthy standby UPS on mains with a charged battery, no test, no shutdown and the
    // beeper off gives "00001000".
    std::string bits;
    bits += state.mainsOk ? '0' : '1';                   // b7 utility fail
    bits += state.batteryPercent < 20 ? '1' : '0';       // b6 battery low
    bits += '0';                                         // b5 boost or buck
    bits += state.fault ? '1' : '0';                     // b4 UPS failed
    bits += online ? '0' : '1';                          // b3 standby UPS
    bits += state.testRunning ? '1' : '0';               // b2 test in progress
    bits += state.extras.count("shutdown") ? '1' : '0';  // b1 shutdown active
    bits += state.buzzerOn ? '1' : '0';                  // b0 beeper on
    // A cell voltage needs the second decimal, as it moves by only fractions of a volt.
    std::string batteryText = online ? fmt::format("{:.2f}", battery) : fmt::format("{:04.1f}", battery);
    std::string reply =
        fmt::format("({:05.1f} {:05.1f} {:05.1f} {:03d} {:04.1f} {} {:04.1f} {}\r", in, in, state.outputVoltage,
                    static_cast<int>(std::lround(state.loadPercent)), state.frequency, batteryText, seventh, bits);
    // A test shows in one status reply; the simulated test is over after it.
    state.testRunning = false;
    return reply;
}

}  // namespace ondalink::sim

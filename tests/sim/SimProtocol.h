#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ondalink::sim {

// The physical state of the simulated UPS, shared by every protocol
// personality. Scripting commands change it while the simulator runs.
struct SimUpsState {
    bool mainsOk = true;          // false: running on battery
    double batteryPercent = 100;  // charge 0..100
    double loadPercent = 30;      // output load 0..150
    bool fault = false;           // general UPS fault
    bool buzzerOn = true;
    bool testRunning = false;  // battery test in progress
    double inputVoltage = 230;
    double outputVoltage = 230;
    double frequency = 50;
    double batteryVoltage = 27.4;
    double temperature = 30;
    int secondsLeft = 1200;  // autonomy the UPS reports, where it reports one
    // Faults injected into the replies.
    bool silent = false;            // answer nothing
    bool corruptChecksum = false;   // next reply frame gets a wrong checksum
    bool splitReplies = false;      // each reply is written in two chunks
    bool noiseBeforeReply = false;  // junk bytes before each reply
    bool refuseNext = false;        // next command is refused ("Ko" / NAK form of the protocol)
    // Protocol-specific extras ("modules", "event.1", ...), free-form.
    std::map<std::string, std::string> extras;
};

// One device protocol as the UPS speaks it. The simulator feeds it every
// byte it receives and writes back whatever it returns.
class SimProtocol {
public:
    virtual ~SimProtocol() = default;

    // Short name used on the command line ("korvane", "megatec1", "megatec3",
    // "megatec7", "pantor").
    virtual std::string Name() const = 0;
    // Takes received bytes (any chunking) and returns the reply bytes of every
    // complete command they finish (may be empty). Honors the injected
    // faults of the state that concern the reply content (refusal, checksum);
    // silence, splitting and noise are applied by the transport.
    virtual std::string OnBytes(std::string_view bytes, SimUpsState& state) = 0;
    // Handles a protocol-specific scripting command ("event add 5", "module 2 fault");
    // false when the command is unknown to this personality.
    virtual bool OnScript(const std::vector<std::string>& words, SimUpsState& state) {
        (void)words;
        (void)state;
        return false;
    }
};

// Factory of the personalities built into the simulator; nullptr for an
// unknown name.
std::unique_ptr<SimProtocol> MakeSimProtocol(std::string_view name);

}  // namespace ondalink::sim

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/sim/SimProtocol.h"

namespace ondalink::sim {

// A UPS that speaks the public Megatec ASCII protocol, in the flavour of
// protocol type 1, 3 or 7. It answers "Q1", "I" and "F"; "T" starts a battery
// test (shown in the next status reply, then over), "Q" toggles the beeper and
// a shutdown command "S..R.." is recorded in state.extras["shutdown"] exactly
// as received (say "S03R0060"), so tests can check what the server asked for.
//
// Type 7 also accepts the USB form of a command: 0x05, a kind byte, the length
// of the text with its CR, the text and CR, padded with NUL bytes to the
// report size. Replies are plain text ending in CR in every flavour.
//
// Injected faults: state.corruptChecksum makes the next reply undecodable (two
// blanks in a row); state.refuseNext answers the next command with its own
// text, as these UPSes do for a command they do not support.
class MegatecSim final : public SimProtocol {
public:
    // type: 1, 3 or 7.
    explicit MegatecSim(int type);

    std::string Name() const override;
    std::string OnBytes(std::string_view bytes, SimUpsState& state) override;
    // "online on|off": report an on-line UPS (battery voltage per cell, b3 = 0)
    // instead of a standby one.
    bool OnScript(const std::vector<std::string>& words, SimUpsState& state) override;

    // Longest command the simulator buffers before it drops unterminated bytes.
    static constexpr size_t kMaxCommandLength = 128;

private:
    std::string Answer(const std::string& command, SimUpsState& state);
    std::string StatusReply(SimUpsState& state) const;

    int type_;
    std::string pending_;
};

// The nominal battery voltage the simulated UPS reports in its "F" reply.
inline constexpr double kMegatecSimBatteryRating = 24.0;

}  // namespace ondalink::sim

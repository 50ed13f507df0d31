#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/sim/SimProtocol.h"

namespace ondalink::sim {

// The answer to one scripting line: "ok", "ok <value>" or "error <why>".
struct ScriptReply {
    std::string text;
    bool quit = false;
};

// Interprets the scripting commands of the simulator:
//   mains on|off            battery <0..100>       load <0..150>
//   fault on|off            silence on|off         corrupt [on|off]
//   split on|off            noise on|off           refuse
//   set <field> <number>    (input, output, frequency, batteryvoltage,
//                            temperature, secondsleft)
//   extra <key> <value>     get <key>              quit
// then the transport's own commands, then the personality's OnScript.
class SimScript {
public:
    // Handles a transport command; returns the reply, or "" when the command
    // is not one of the transport's.
    using TransportCommands = std::function<std::string(const std::vector<std::string>& words)>;

    SimScript(SimProtocol& protocol, SimUpsState& state, TransportCommands transport = nullptr);

    // An empty line gives an empty reply (nothing to answer).
    ScriptReply Execute(std::string_view line);

    static std::vector<std::string> SplitWords(std::string_view line);

private:
    SimProtocol& protocol_;
    SimUpsState& state_;
    TransportCommands transport_;
};

}  // namespace ondalink::sim

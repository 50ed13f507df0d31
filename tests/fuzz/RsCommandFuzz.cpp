// libFuzzer harness: the command line of the remote-shutdown server as it
// arrives from an allowed peer, through the unscrambler (or already clear)
// and the decision of what to run. The first byte chooses whether the rest is
// a scrambled line (as on the wire) or a clear one (so the decision is
// reached with any text). Traps when a decision is not one the server can
// carry out, or when the sender's form of the decided command is decided
// differently.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/DeCrypt.h"
#include "common/protocol/RsProtocol.h"

namespace {

using namespace ondalink;
using Action = protocol::RsCommandDecision::Action;

// The log key of each script number (0 the shutdown, 1 to 3 the custom ones).
constexpr std::string_view kScriptKeys[] = {"LogShutdown", "LogCustom_1", "LogCustom_2", "LogCustom_3"};
// The command number the senders use for each script number.
constexpr int kScriptCommands[] = {protocol::RsCmdShutdown, protocol::RsCmdCustom1, protocol::RsCmdCustom2,
                                   protocol::RsCmdCustom3};

bool Framed(std::string_view line) {
    return line.size() >= 2 && line.front() == '<' && line.back() == '>';
}

bool SameDecision(const protocol::RsCommandDecision& a, const protocol::RsCommandDecision& b) {
    return a.action == b.action && a.logKey == b.logKey && a.script == b.script && a.message == b.message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The server reads at most 16384 bytes of a line.
    if (size < 1 || size > 16385) return 0;
    std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string line = (data[0] & 1) ? std::string(raw) : UnscrambleText(raw);

    const protocol::RsCommandDecision decision = protocol::DecideRsCommand(line);
    switch (decision.action) {
        case Action::None:
            if (decision.logKey != "LogUnknown" || !decision.message.empty()) __builtin_trap();
            return 0;
        case Action::ShowMessage: {
            if (!Framed(line) || decision.logKey != "LogMessage" || decision.message.empty() ||
                decision.message.find('|') != std::string::npos) {
                __builtin_trap();
            }
            const std::string sent =
                UnscrambleText(protocol::BuildRsCommandLine(protocol::RsCmdMessage, decision.message));
            if (!SameDecision(protocol::DecideRsCommand(sent), decision)) __builtin_trap();
            return 0;
        }
        case Action::RunScript: {
            if (!Framed(line) || decision.script < 0 || decision.script > 3 ||
                decision.logKey != kScriptKeys[decision.script] || !decision.message.empty()) {
                __builtin_trap();
            }
            const std::string sent = UnscrambleText(protocol::BuildRsCommandLine(kScriptCommands[decision.script]));
            if (!SameDecision(protocol::DecideRsCommand(sent), decision)) __builtin_trap();
            return 0;
        }
    }
    __builtin_trap();
}

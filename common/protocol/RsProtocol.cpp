/*
 * Builds and reads the scrambled lines of the remote-shutdown exchange without touching a
 * connection. The senders compose clear text and scramble it last; the greeting check unscrambles
 * for itself, while the command decision expects a line that its caller has already unscrambled.
 * No state is kept between calls.
 */
#include "common/protocol/RsProtocol.h"

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"

namespace ondalink::protocol {

std::string RsGreeting(bool allowed) {
    return ScrambleText(FrameMessage(allowed ? "ok" : "KO"));
}

bool IsRsGreetingOk(std::string_view scrambledLine) {
    StringList items;
    SplitString("|", UnscrambleText(scrambledLine), items, true);
    return items.size() == 3 && items[0] == "<" && items[1] == "ok" && items[2] == ">";
}

std::string BuildRsCommandLine(int command, std::optional<std::string_view> text) {
    std::string line = "<|" + std::to_string(kRsCommandCode) + "|" + std::to_string(command) + "|";
    if (text) {
        line.append(*text);
        line += '|';
    }
    line += '>';
    return ScrambleText(line);
}

RsCommandDecision DecideRsCommand(std::string_view clearLine) {
    RsCommandDecision decision;
    // The test for an empty line comes first because front() and back() are undefined on an empty
    // view.
    if (clearLine.empty() || clearLine.front() != '<' || clearLine.back() != '>') {
        return decision;
    }
    StringList items;
    SplitString("|", clearLine, items, true);
    // "<|3|0|>" splits into "<", "3", "0" and ">", so four pieces are the least that leave a code
    // and a command.
    if (items.size() < 4) {
        return decision;
    }
    items.erase(items.begin());
    items.pop_back();
    // The first item is only checked to be an integer: senders write 3, but
    // what a command may do is decided by the allowed list at the greeting,
    // not by this number.
    const auto code = TryParseInt32(items[0]);
    const auto command = TryParseInt32(items[1]);
    if (!code || !command) {
        return decision;
    }
    using Action = RsCommandDecision::Action;
    struct Command {
        int number;
        Action action;
        std::string_view logKey;
        int script;
    };
    static constexpr Command kCommands[] = {
        {RsCmdShutdown, Action::RunScript, "LogShutdown", 0}, {RsCmdMessage, Action::ShowMessage, "LogMessage", 0},
        {RsCmdCustom1, Action::RunScript, "LogCustom_1", 1},  {RsCmdCustom2, Action::RunScript, "LogCustom_2", 2},
        {RsCmdCustom3, Action::RunScript, "LogCustom_3", 3},
    };
    for (const Command& c : kCommands) {
        if (c.number != *command) {
            continue;
        }
        if (c.action == Action::ShowMessage) {
            // A message command without text shows nothing.
            if (items.size() < 3 || items[2].empty()) {
                // Nothing has been written to the decision yet, so leaving here returns its
                // defaults.
                break;
            }
            // Only the third item is taken: "<|3|1|a|b|>" shows "a".
            decision.message = items[2];
        }
        decision.action = c.action;
        decision.logKey = c.logKey;
        decision.script = c.script;
        break;
    }
    return decision;
}

}  // namespace ondalink::protocol

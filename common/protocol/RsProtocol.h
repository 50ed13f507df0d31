#pragma once

// The remote-shutdown protocol. On accept the server sends a greeting line
// (<|ok|> for an allowed peer, <|KO|> otherwise, then it closes); an allowed
// peer sends one command line <|3|n|> or <|3|1|text|> and the server closes
// after handling it. Every line travels scrambled and ends with CR LF.

#include <optional>
#include <string>
#include <string_view>

namespace ondalink::protocol {

// Command numbers of the command line.
enum RsCommandNumber : int {
    RsCmdShutdown = 0,
    RsCmdMessage = 1,
    RsCmdCustom1 = 2,
    RsCmdCustom2 = 3,
    RsCmdCustom3 = 4,
};

// The code the senders put first in a command line.
inline constexpr int kRsCommandCode = 3;

// RsGreeting: the scrambled <|ok|> (allowed) or <|KO|> line, without line end.
std::string RsGreeting(bool allowed);
// True when the scrambled line splits at "|" into exactly "<", "ok", ">".
bool IsRsGreetingOk(std::string_view scrambledLine);
// The scrambled command line <|3|command|> or, with a text, <|3|command|text|>
// (without line end). The text is sent as it is: a "|" in it ends it for the
// server.
std::string BuildRsCommandLine(int command, std::optional<std::string_view> text = std::nullopt);

// What a server makes of one clear command line.
struct RsCommandDecision {
    enum class Action { None, RunScript, ShowMessage };
    Action action = Action::None;
    // The language key that logs the command.
    std::string_view logKey = "LogUnknown";
    // For RunScript: 0 the shutdown script, 1 to 3 the custom scripts.
    int script = 0;
    // For ShowMessage: the text to show.
    std::string message;
};

// Checks a clear command line and decides what it asks for. A line that does
// not start with "<" and end with ">", that keeps fewer than two items once
// the first and last pieces of its split at "|" are dropped, or whose first or
// second item is not an integer, asks for nothing ("LogUnknown"); so does an
// unknown command and a message command without text. The first item's value
// is not checked (senders write kRsCommandCode): the allowed list is the gate.
RsCommandDecision DecideRsCommand(std::string_view clearLine);

}  // namespace ondalink::protocol

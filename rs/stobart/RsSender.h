#pragma once

// The console sender: sends one remote-shutdown command to one
// remote-shutdown server, as a UPS server does, and reports each step.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ondalink::rs {

// What the switches ask for.
struct SenderArgs {
    std::string address;
    uint16_t port = 6005;
    int timeoutSeconds = 5;
    int command = 0;      // RsCmdShutdown, RsCmdMessage or RsCmdCustom1..3
    std::string message;  // the text of the message command
};

// Receives each console line, without its line end.
using LinePrinter = std::function<void(const std::string& line)>;

// True when parameter, upper-cased, begins with switchText (upper case);
// value is then the rest of the parameter as typed, trimmed, otherwise empty.
bool MatchSwitch(std::string_view parameter, std::string_view switchText, std::string& value);
// Reads the switches ("-A:", "-P:", "-T:", "-S", "-M:", "-C:", "-?", any
// case). False (the usage is due) without parameters, for a switch with an
// invalid value, for "-?", without an address, or unless exactly one command
// kind is given. Unknown parameters are ignored; a later value of a switch
// replaces an earlier one; of several custom commands the lowest is sent.
bool ParseSenderArgs(const std::vector<std::string>& parameters, SenderArgs& args);
// The usage lines.
void PrintSenderUsage(const LinePrinter& print);
// The banner lines shown at every run.
void PrintSenderBanner(const LinePrinter& print);
// The credits line of "-cr".
std::string SenderCreditsLine();

// Banner, then either the usage or the exchange with the server: connect
// within the time-out, wait at most as long for the greeting, send the
// command line on an "ok" greeting. Every outcome is printed; nothing is
// returned, as the program's exit code is always 0.
void RunRsSender(const std::vector<std::string>& parameters, const LinePrinter& print);

}  // namespace ondalink::rs

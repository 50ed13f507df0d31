#pragma once

// The shutdown program's command line and what it asks of the machine.

#include <cstdint>
#include <string>
#include <vector>

namespace ondalink::tools {

struct ShutdownOptions {
    bool force = false;            // "/F"
    bool powerOff = false;         // "/O"
    bool reboot = false;           // "/R"
    int32_t countdown = 0;         // "/T:<seconds>"
    bool countdownWanted = false;  // the last "/T:" that converted was above 0

    bool operator==(const ShutdownOptions&) const = default;
};

// Reads the arguments in order, each compared in upper case: "/F", "/O" and
// "/R" must be the whole argument; "/T:" starts one whose rest, when it is an
// integer, sets the countdown (a later one replaces it). Anything else is
// ignored. Reboot clears power off.
ShutdownOptions ParseShutdownOptions(const std::vector<std::string>& args);

// The session-end flags of the options (ExitWindowsFlags).
uint32_t ShutdownFlags(const ShutdownOptions& options);

// Ends the machine's session as the options say: on the NT family through
// ShutdownWindows, on 9x by closing the pop-up window first and calling
// ExitWindowsDirect. The result is not reported.
void RunShutdown(const ShutdownOptions& options, bool isWinNT);

}  // namespace ondalink::tools

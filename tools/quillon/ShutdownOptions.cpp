/*
 * Turns the arguments into options and passes the three flags on to the shutdown call of the
 * platform family. The countdown fields play no part in RunShutdown, which acts at once, so any
 * waiting must be done before it.
 */
#include "tools/quillon/ShutdownOptions.h"

#include <string_view>

#include "common/GlobalUtils.h"
#include "common/NtUtils.h"
#include "common/SwitchText.h"
#include "common/WinUtils.h"

namespace ondalink::tools {
namespace {

constexpr std::string_view kCountdownSwitch = "/T:";

}  // namespace

ShutdownOptions ParseShutdownOptions(const std::vector<std::string>& args) {
    ShutdownOptions options;
    for (const std::string& arg : args) {
        const std::string upper = UpperAscii(arg);
        if (upper == "/F") {
            options.force = true;
        } else if (upper == "/O") {
            options.powerOff = true;
        } else if (upper == "/R") {
            options.reboot = true;
        } else if (upper.starts_with(kCountdownSwitch)) {
            // Text that is no integer leaves the earlier values: "/T:30 /T:x" keeps 30, while
            // "/T:30 /T:0" ends with 0 and no countdown wanted.
            if (auto seconds = TryParseInt32(std::string_view(upper).substr(kCountdownSwitch.size()))) {
                options.countdown = *seconds;
                options.countdownWanted = *seconds > 0;
            }
        }
    }
    // Done after the loop, so "/R /O" and "/O /R" give the same result.
    if (options.reboot) options.powerOff = false;
    return options;
}

uint32_t ShutdownFlags(const ShutdownOptions& options) {
    return ExitWindowsFlags(options.force, options.powerOff, options.reboot);
}

void RunShutdown(const ShutdownOptions& options, bool isWinNT) {
    if (isWinNT) {
        ShutdownWindows(options.force, options.powerOff, options.reboot);
    } else {
        CloseWinPopup();
        ExitWindowsDirect(options.force, options.powerOff, options.reboot);
    }
}

}  // namespace ondalink::tools

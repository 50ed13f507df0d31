/*
 * Chooses which service manager this process talks to and holds the name rules for services. The
 * environment variable is asked first; with no recognised value, the presence of systemd's runtime
 * directory decides.
 */
#include "platform/ServiceManager.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/BuiltinServiceManager.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/SystemdServiceManager.h"

namespace ondalink::platform {
namespace {

bool UseSystemd() {
    const char* forced = std::getenv("ONDALINK_SERVICE_BACKEND");
    const std::string backend = forced ? forced : "";
    if (backend == "builtin") return false;
    if (backend == "systemd") return true;
    // With ec passed, a path that cannot be examined counts as no directory instead of throwing,
    // and the built-in manager is used.
    std::error_code ec;
    return std::filesystem::is_directory("/run/systemd/system", ec);
}

}  // namespace

std::unique_ptr<ServiceManager> OpenServiceManager() {
    if (UseSystemd()) return MakeSystemdServiceManager("/etc/systemd/system", nullptr);
    return MakeBuiltinServiceManager(MachineRegistry(), Clock::System());
}

bool IsUsableServiceName(std::string_view name) {
    if (name.empty() || name.size() > 256 || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // The cast matters where char is signed: bytes of UTF-8 letters would be negative and
        // count as control characters.
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '/' || c == '\\';
    });
}

std::string FoldServiceName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

}  // namespace ondalink::platform

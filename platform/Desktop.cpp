/*
 * Decides from environment variables and socket files whether a Qt program can reach a display,
 * and extends Qt's platform list so that it can start without one. The rules work on a
 * DesktopEnvironment and a socket test passed in, so they run without touching the real system;
 * HasDesktop and AddOffscreenFallback feed them the process's own values.
 */
#include "platform/Desktop.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace ondalink::platform {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool IsDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool RealSocketExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

DesktopEnvironment DesktopEnvironment::FromProcess() {
    return {Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"), Variable("XDG_RUNTIME_DIR"), Variable("QT_QPA_PLATFORM")};
}

bool X11Reachable(const DesktopEnvironment& env, const SocketExists& exists) {
    const std::string& display = env.display;
    // Splits at the last colon, since a host may contain colons itself. "localhost:10.0" gives
    // host "localhost" and number "10"; the screen after the dot is dropped.
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = display.substr(0, colon);
    std::string number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (!IsDigits(number)) return false;
    // A display on another host has no local socket to look for, so it counts as reachable
    // untested.
    if (!host.empty() && host != "unix") return true;
    return exists("/tmp/.X11-unix/X" + number);
}

bool WaylandReachable(const DesktopEnvironment& env, const SocketExists& exists) {
    const std::string& name = env.waylandDisplay;
    if (name.empty()) return false;
    // An absolute path names the socket itself and needs no runtime folder.
    if (name.front() == '/') return exists(name);
    if (env.runtimeDir.empty()) return false;
    return exists(env.runtimeDir + "/" + name);
}

bool DesktopReachable(const DesktopEnvironment& env, const SocketExists& exists) {
    if (env.qtPlatform.empty()) return X11Reachable(env, exists) || WaylandReachable(env, exists);
    std::string_view rest = env.qtPlatform;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        std::string_view platform = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        platform = platform.substr(0, platform.find(':'));  // "name:option=value"
        if (platform.empty()) continue;
        if (platform == "xcb") {
            if (X11Reachable(env, exists)) return true;
        } else if (platform.starts_with("wayland")) {
            if (WaylandReachable(env, exists)) return true;
        } else {
            // Any other platform, "offscreen" included, needs neither socket and counts as
            // reachable.
            return true;
        }
    }
    return false;
}

bool HasDesktop() {
    return DesktopReachable(DesktopEnvironment::FromProcess(), RealSocketExists);
}

std::string PlatformsWithOffscreenFallback(const DesktopEnvironment& env, const SocketExists& exists) {
    std::string list = env.qtPlatform;
    // With no list set, one is built from what answers: both displays give "xcb;wayland", and the
    // last line makes that "xcb;wayland;offscreen".
    if (list.empty()) {
        if (X11Reachable(env, exists)) list = "xcb";
        if (WaylandReachable(env, exists)) list += list.empty() ? "wayland" : ";wayland";
    }
    std::string_view rest = list;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view platform = rest.substr(0, end);
        // A list that already names offscreen, with or without options, comes back unchanged, so a
        // repeated call adds nothing.
        if (platform.substr(0, platform.find(':')) == "offscreen") return list;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return list.empty() ? "offscreen" : list + ";offscreen";
}

void AddOffscreenFallback() {
    // Once this is set, HasDesktop returns true whatever the sockets say, because the list then
    // names offscreen; a caller that wants the real answer has to ask first.
    const std::string list = PlatformsWithOffscreenFallback(DesktopEnvironment::FromProcess(), RealSocketExists);
    ::setenv("QT_QPA_PLATFORM", list.c_str(), 1);
}

}  // namespace ondalink::platform

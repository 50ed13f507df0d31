#pragma once

// Whether this process has a desktop to open windows on: the one rule of
// every windowed program and of the UPS server's tray. It is decided before
// the toolkit is loaded, because the toolkit ends the program when it finds
// no display. Qt-free: the server, which never links the toolkit, asks it
// too.

#include <functional>
#include <string>

namespace ondalink::platform {

// The variables the decision reads.
struct DesktopEnvironment {
    std::string display;         // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string runtimeDir;      // XDG_RUNTIME_DIR, where a relative Wayland name lives
    std::string qtPlatform;      // QT_QPA_PLATFORM

    static DesktopEnvironment FromProcess();
};

// True when a local socket (a filesystem path) exists.
using SocketExists = std::function<bool(const std::string& path)>;

// The X display of DISPLAY is reachable: a local ":n", ":n.s" or "unix:n"
// whose socket /tmp/.X11-unix/Xn exists, or a remote "host:n" (nothing to
// look at before connecting).
bool X11Reachable(const DesktopEnvironment& env, const SocketExists& exists);
// The Wayland socket of WAYLAND_DISPLAY exists (an absolute path, or a name
// under XDG_RUNTIME_DIR).
bool WaylandReachable(const DesktopEnvironment& env, const SocketExists& exists);

// True when windows can be opened. When QT_QPA_PLATFORM chooses platforms
// (a ";"-separated list, as the toolkit reads it), one of them must work:
// "xcb" needs a reachable X display, "wayland..." a reachable Wayland
// socket, any other (offscreen in tests, vnc, eglfs...) draws without one.
// Otherwise an X display or a Wayland socket must be reachable; a variable
// that names a display whose socket is gone (a closed session) is no
// desktop.
bool DesktopReachable(const DesktopEnvironment& env, const SocketExists& exists);

// DesktopReachable for this process's environment and filesystem.
bool HasDesktop();

// For a program that must run on even when the display it found does not
// answer after all (a stale socket, a refused connection, no
// authorisation), which the toolkit would end the program for: the
// platforms the toolkit would try (QT_QPA_PLATFORM, or else those of the
// reachable X display and Wayland socket), then "offscreen", which always
// starts. A list that has "offscreen" already stays as it is.
std::string PlatformsWithOffscreenFallback(const DesktopEnvironment& env, const SocketExists& exists);
// Sets QT_QPA_PLATFORM to PlatformsWithOffscreenFallback for this process.
// Call it before any thread exists: it changes the environment.
void AddOffscreenFallback();

}  // namespace ondalink::platform

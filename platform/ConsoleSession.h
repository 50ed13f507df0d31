#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace ondalink::platform {

// The session of the user at the machine's console: the active graphical
// session on seat0. Servers run outside any desktop session; what they show
// to a person (message boxes) is started there, as that user.
class ConsoleSession {
public:
    virtual ~ConsoleSession() = default;

    // True when a user is logged on at the console and this process may start
    // programs as that user (it runs as root or as that user).
    virtual bool IsUserLoggedOn() = 0;
    // Starts argv as the console user in that session, without waiting, with
    // the user's identity only (no privilege of the caller kept). False when
    // there is no such user or the start failed.
    virtual bool Launch(const std::vector<std::string>& argv) = 0;
};

// The process-wide backend. ONDALINK_CONSOLE_SESSION=fake selects the fake
// (every test sets it): it reports a user present when
// ONDALINK_CONSOLE_SESSION_USER=present and, for each launch while a user is
// present, appends EncodeArgv(argv) and a LF to the file named by
// ONDALINK_CONSOLE_SESSION_LOG (when set) instead of starting anything. Both
// variables are read at every call. Otherwise the backend asks logind.
ConsoleSession& CurrentConsoleSession();

// The soname of the library that answers the logind lookups.
inline constexpr char kSdLoginLibrary[] = "libsystemd.so.0";

// A backend that asks logind through libraryName (a soname or a path), loaded
// at its first lookup rather than at program start. When the library or a
// function of it is missing, that is told once on stderr and no console user
// counts as logged on.
std::unique_ptr<ConsoleSession> MakeLogindConsoleSession(std::string libraryName = kSdLoginLibrary);

// What logind and the user database tell about the console session.
struct ConsoleSessionFacts {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string userName;
    std::string home;
    std::string shell;
    std::string type;           // "x11", "wayland", "tty", ...
    std::string display;        // X11 display of the session, may be empty
    std::string runtimeDir;     // the user's XDG_RUNTIME_DIR, empty when absent
    std::string waylandSocket;  // name of the compositor's socket in runtimeDir, may be empty
    bool hasBusSocket = false;  // runtimeDir holds the user's D-Bus socket "bus"
};

// True for a session a person sees on a screen (x11, wayland, mir).
bool IsGraphicalSessionType(const std::string& type);

// The environment of a program started in the console session: HOME, USER,
// LOGNAME, SHELL, a fixed PATH, and from the session DISPLAY,
// WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS and
// XDG_SESSION_TYPE (toolkits choose X11 or Wayland by it) when known.
// LANG of the caller is passed on when given. Nothing else of the caller's.
std::vector<std::string> ConsoleSessionEnvironment(const ConsoleSessionFacts& facts, const std::string& callerLang);

// The socket name to use for WAYLAND_DISPLAY among the entries of the
// runtime folder: "wayland-0" when present, else the lowest "wayland-<n>";
// empty when there is none. Lock files ("wayland-0.lock") do not count.
std::string PickWaylandSocket(const std::vector<std::string>& runtimeEntries);

}  // namespace ondalink::platform

/*
 * Checks how the code decides whether a graphical session can be reached and which toolkit
 * platforms to try. The first two tests are pure: they pass in a DesktopEnvironment and a
 * SocketExists callback backed by a fixed set of paths, so the machine they run on has no
 * influence. The last test calls HasDesktop, which reads the process environment and looks at real
 * sockets, so it sets up both in a temporary folder.
 */
#include "platform/Desktop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "platform/UniqueFd.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

TEST(DesktopTest, OnlyAReachableDisplayOrAPlatformThatNeedsNoneIsADesktop) {
    const std::set<std::string> sockets = {"/tmp/.X11-unix/X0", "/run/user/1000/wayland-0", "/srv/wl"};
    // Stands in for the file system: a display counts as alive when its socket path is in the set.
    // ":0.1" passes through X0 because the screen number after the dot is not part of the socket's
    // name, while ":5" fails for want of X5. "localhost:10.0" passes although no X10 is listed, so
    // a display with a host name is accepted without a local socket.
    const SocketExists exists = [&](const std::string& path) { return sockets.count(path) > 0; };
    struct Case {
        const char* display;
        const char* wayland;
        const char* runtime;
        const char* qtPlatform;
        bool desktop;
    } cases[] = {
        {"", "", "", "", false},
        {":0", "", "", "", true},
        {":0.1", "", "", "", true},
        {"unix:0", "", "", "", true},
        {":5", "", "", "", false},  // a display whose session is gone
        {"localhost:10.0", "", "", "", true},
        {"example:0", "", "", "", true},
        {":", "", "", "", false},
        {":x", "", "", "", false},
        {"", "wayland-0", "/run/user/1000", "", true},
        {"", "wayland-1", "/run/user/1000", "", false},
        {"", "wayland-0", "", "", false},
        {"", "/srv/wl", "", "", true},
        {":5", "wayland-0", "/run/user/1000", "", true},
        {"", "", "", "offscreen", true},
        {":4711", "", "", "offscreen", true},
        {"", "", "", "xcb", false},
        {":0", "", "", "xcb", true},
        {":5", "wayland-0", "/run/user/1000", "xcb", false},
        {":5", "wayland-0", "/run/user/1000", "wayland", true},
        {":5", "wayland-0", "/run/user/1000", "wayland-egl", true},
        {":0", "", "", "wayland;xcb", true},
        {":5", "", "", "wayland;xcb", false},
        {"", "", "", "xcb;offscreen", true},
        {"", "", "", "vnc:size=800x600", true},
        {"", "", "", ";", false},
    };
    // A platform list narrows what counts. With "xcb" alone, a live Wayland socket does not help a
    // dead ":5", yet "wayland" with the same sockets gives a desktop. One usable entry in the list
    // is enough, and options after a colon, as in "vnc:size=800x600", do not hide the platform's
    // name.
    for (const Case& c : cases) {
        const DesktopEnvironment env{c.display, c.wayland, c.runtime, c.qtPlatform};
        EXPECT_EQ(DesktopReachable(env, exists), c.desktop)
            << "DISPLAY=" << c.display << " WAYLAND_DISPLAY=" << c.wayland << " XDG_RUNTIME_DIR=" << c.runtime
            << " QT_QPA_PLATFORM=" << c.qtPlatform;
    }
}

TEST(DesktopTest, TheOffscreenFallbackFollowsThePlatformsTheToolkitWouldTry) {
    const std::set<std::string> sockets = {"/tmp/.X11-unix/X0", "/run/user/1000/wayland-0"};
    const SocketExists exists = [&](const std::string& path) { return sockets.count(path) > 0; };
    struct Case {
        const char* display;
        const char* wayland;
        const char* qtPlatform;
        const char* list;
    } cases[] = {
        {":0", "", "", "xcb;offscreen"},
        {"127.0.0.1:4711", "", "", "xcb;offscreen"},
        {"", "wayland-0", "", "wayland;offscreen"},
        {":0", "wayland-0", "", "xcb;wayland;offscreen"},
        {"", "", "", "offscreen"},
        {":0", "", "wayland;xcb", "wayland;xcb;offscreen"},
        {":0", "", "xcb;offscreen", "xcb;offscreen"},
        {":0", "", "offscreen:size=800x600", "offscreen:size=800x600"},
    };
    // An empty platform setting is filled from the displays that are set, xcb before wayland, and
    // offscreen goes last so that the real displays are tried first. A list that is set keeps its
    // order and gains offscreen only if it lacks it: "offscreen:size=800x600" already names it and
    // comes back unchanged.
    for (const Case& c : cases) {
        const DesktopEnvironment env{c.display, c.wayland, "/run/user/1000", c.qtPlatform};
        EXPECT_EQ(PlatformsWithOffscreenFallback(env, exists), c.list)
            << "DISPLAY=" << c.display << " WAYLAND_DISPLAY=" << c.wayland << " QT_QPA_PLATFORM=" << c.qtPlatform;
    }
}

// The process's own environment and a real listening socket: a plain file
// of the socket's name is no display.
TEST(DesktopTest, TheProcessLooksAtItsEnvironmentAndRealSockets) {
    test::TempDir dir;
    const std::string socketPath = dir.File("wayland-7");
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_TRUE(listener.Valid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below leaves out the terminating NUL and relies on the
    // zeroed address to supply it.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    // bind is what creates the socket's entry in the folder, under the name that WAYLAND_DISPLAY
    // gives further down.
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    {
        std::FILE* plain = std::fopen(dir.File("wayland-8").c_str(), "w");
        ASSERT_NE(plain, nullptr);
        std::fclose(plain);
    }

    // DISPLAY and the platform setting are cleared first, since a value inherited from the session
    // running the tests could decide the answer instead of the Wayland socket.
    test::ScopedEnv display("DISPLAY", std::nullopt);
    test::ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    {
        test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-7");
        EXPECT_TRUE(HasDesktop());
    }
    {
        test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-8");
        EXPECT_FALSE(HasDesktop());
    }
    {
        test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
        EXPECT_FALSE(HasDesktop());
        // Shadows the cleared setting for the rest of this block: the same environment that had no
        // desktop a line earlier now has one, as offscreen needs no display.
        test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
        EXPECT_TRUE(HasDesktop());
    }
}

}  // namespace
}  // namespace ondalink::platform

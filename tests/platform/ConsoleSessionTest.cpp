/*
 * Checks how programs are started in the desktop session of the user at the console. The first
 * tests turn given session facts into environment entries and choose a Wayland socket, with no
 * real session involved. The later ones use a fake session steered by environment variables, and
 * the logind one, which must load its library late and cope when that library is of no use.
 */
#include "platform/ConsoleSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/Process.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

bool Has(const std::vector<std::string>& env, const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
}

bool HasName(const std::vector<std::string>& env, const std::string& name) {
    // The "=" belongs to the prefix, so LANG does not match LANGUAGE. A variable set to an empty
    // value still counts as present.
    return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
}

TEST(ConsoleSessionEnvironmentTest, WaylandSessionGetsItsSocketsAndUser) {
    ConsoleSessionFacts facts;
    facts.uid = 1000;
    facts.userName = "ada";
    facts.home = "/home/ada";
    facts.shell = "/bin/bash";
    facts.type = "wayland";
    facts.display = ":0";
    facts.runtimeDir = "/run/user/1000";
    facts.waylandSocket = "wayland-0";
    // Only a flag: the bus address expected below is the runtime folder with "/bus" added.
    facts.hasBusSocket = true;
    auto env = ConsoleSessionEnvironment(facts, "en_GB.UTF-8");
    for (const char* entry : {"HOME=/home/ada", "USER=ada", "LOGNAME=ada", "SHELL=/bin/bash", "DISPLAY=:0",
                              "XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-0",
                              "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "XDG_SESSION_TYPE=wayland",
                              "LANG=en_GB.UTF-8", "PATH=/usr/local/bin:/usr/bin:/bin"}) {
        EXPECT_TRUE(Has(env, entry)) << entry;
    }
}

TEST(ConsoleSessionEnvironmentTest, UnknownPartsAreLeftOutNotInvented) {
    ConsoleSessionFacts facts;
    facts.userName = "bob";
    facts.type = "x11";
    facts.display = ":1";
    auto env = ConsoleSessionEnvironment(facts, "");
    EXPECT_TRUE(Has(env, "DISPLAY=:1"));
    // The home folder is the exception: left unknown it falls back to "/", while the names below
    // must be missing entirely.
    EXPECT_TRUE(Has(env, "HOME=/"));
    for (const char* name :
         {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "LANG", "ONDALINK_REGISTRY_DIR"}) {
        EXPECT_FALSE(HasName(env, name)) << name;
    }
}

// Numbers are compared as numbers: of wayland-2 and wayland-10 the first wins, though text order
// would put 10 before 2. Lock files do not count even when their number is lower, nor do suffixes
// that are empty, not numeric or seven digits long. With no candidate the result is empty.
TEST(ConsoleSessionEnvironmentTest, PicksTheLowestWaylandSocket) {
    struct Case {
        std::vector<std::string> entries;
        const char* chosen;
    } cases[] = {
        {{"bus", "wayland-1", "wayland-0", "wayland-0.lock"}, "wayland-0"},
        {{"wayland-2", "wayland-10", "wayland-1.lock"}, "wayland-2"},
        {{"wayland-x", "wayland-", "pulse", "wayland-1234567"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PickWaylandSocket(c.entries), c.chosen);
    }
}

TEST(ConsoleSessionTest, GraphicalTypesOnly) {
    EXPECT_TRUE(IsGraphicalSessionType("x11"));
    EXPECT_TRUE(IsGraphicalSessionType("wayland"));
    EXPECT_FALSE(IsGraphicalSessionType("tty"));
    EXPECT_FALSE(IsGraphicalSessionType("unspecified"));
    EXPECT_FALSE(IsGraphicalSessionType(""));
}

TEST(ConsoleSessionTest, FakeRecordsLaunchesOnlyWhileAUserIsPresent) {
    test::TempDir dir;
    std::string log = dir.File("launches.log");
    setenv("ONDALINK_CONSOLE_SESSION_LOG", log.c_str(), 1);
    unsetenv("ONDALINK_CONSOLE_SESSION_USER");
    // Fetched while no user is set. The same object must notice the variable set further down, so
    // presence is looked up again and not fixed here.
    ConsoleSession& session = CurrentConsoleSession();
    EXPECT_FALSE(session.IsUserLoggedOn());
    EXPECT_FALSE(session.Launch({"/bin/prog", "a"}));

    setenv("ONDALINK_CONSOLE_SESSION_USER", "present", 1);
    EXPECT_TRUE(session.IsUserLoggedOn());
    std::vector<std::string> first = {"/opt/x/bin/Tolliver", "/M:two\nlines \"q\"", "/I:64"};
    std::vector<std::string> second = {"/bin/true"};
    EXPECT_TRUE(session.Launch(first));
    EXPECT_TRUE(session.Launch(second));
    // Only two lines: the launch tried before a user was present left no trace. The first command
    // has a line end and quotes in an argument, so the log must hold the encoded form and not the
    // raw text.
    EXPECT_EQ(test::ReadFile(log), EncodeArgv(first) + "\n" + EncodeArgv(second) + "\n");
}

bool MapsSdLogin() {
    // A library loaded at run time appears by its path in the process's own memory map.
    return test::ReadFile("/proc/self/maps").find("libsystemd") != std::string::npos;
}

TEST(LogindConsoleSessionTest, LoadsTheLibraryAtTheFirstLookupOnly) {
    // Has to hold first: if the library were mapped from the start, the checks below would prove
    // nothing about when it is loaded.
    ASSERT_FALSE(MapsSdLogin()) << "this test program must not link libsystemd";
    auto session = MakeLogindConsoleSession();
    EXPECT_FALSE(MapsSdLogin());
    session->IsUserLoggedOn();  // whatever logind says on this machine
    EXPECT_TRUE(MapsSdLogin());
}

class UnusableSdLoginTest : public testing::TestWithParam<const char*> {};

TEST_P(UnusableSdLoginTest, NoConsoleUserAndNothingStartedSaidOnce) {
    auto session = MakeLogindConsoleSession(GetParam());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(session->IsUserLoggedOn());
    EXPECT_FALSE(session->Launch({"/bin/true"}));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(GetParam()), std::string::npos) << said;
    // The first line end must be the last character, so the two failed calls together wrote a
    // single line.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "told more than once: " << said;
}

// Missing, and present without the sd-login functions.
INSTANTIATE_TEST_SUITE_P(Cases, UnusableSdLoginTest, testing::Values("libsystemd-missing.so.0", "libm.so.6"));

}  // namespace
}  // namespace ondalink::platform

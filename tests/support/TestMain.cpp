// Shared main of every test binary. Before any test runs it points every
// machine-wide resource the suite touches at a private temp folder, so that
// no test can reach /var/lib/ondalink, /run/ondalink, /etc, the system log or
// a real shutdown, even when a test forgets to set them itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    static ondalink::test::TempDir root("ondalink-test");
    auto sub = [](const char* name) {
        fs::path p = root.path() / name;
        fs::create_directories(p);
        return p.string();
    };
    setenv("ONDALINK_REGISTRY_DIR", sub("registry").c_str(), 1);
    setenv("ONDALINK_RUNTIME_DIR", sub("run").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", sub("xdg-run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", sub("xdg-config").c_str(), 1);
    setenv("ONDALINK_SHUTDOWN_DRYRUN", (root.path() / "shutdown-dryrun.log").c_str(), 1);
    setenv("ONDALINK_EVENTLOG_FILE", (root.path() / "eventlog.txt").c_str(), 1);
    setenv("ONDALINK_SERVICE_BACKEND", "builtin", 1);
    setenv("ONDALINK_CONSOLE_SESSION", "fake", 1);
    setenv("TZ", "UTC", 0);
    setenv("ONDALINK_STAGE_DIR", ONDALINK_TEST_STAGE_DIR, 0);
    setenv("ONDALINK_SOURCE_DIR", ONDALINK_TEST_SOURCE_DIR, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

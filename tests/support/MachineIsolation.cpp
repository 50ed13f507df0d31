/*
 * Points the environment variables for state folders, logs and backends at a test's own root or at
 * substitutes, replacing values already set.
 */
#include "tests/support/MachineIsolation.h"

#include <cstdlib>
#include <string>

namespace ondalink::test {

void IsolateFromMachine(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    auto sub = [&root](const char* name) {
        fs::path p = root / name;
        fs::create_directories(p);
        return p.string();
    };
    setenv("ONDALINK_REGISTRY_DIR", sub("registry").c_str(), 1);
    setenv("ONDALINK_RUNTIME_DIR", sub("run").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", sub("xdg-run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", sub("xdg-config").c_str(), 1);
    // The two log files are only named here; their folder exists because the sub calls above
    // created root along the way.
    setenv("ONDALINK_SHUTDOWN_DRYRUN", (root / "shutdown-dryrun.log").c_str(), 1);
    setenv("ONDALINK_EVENTLOG_FILE", (root / "eventlog.txt").c_str(), 1);
    setenv("ONDALINK_SERVICE_BACKEND", "builtin", 1);
    setenv("ONDALINK_CONSOLE_SESSION", "fake", 1);
}

}  // namespace ondalink::test

// ondalink-setup: makes an installed (or staged) tree usable. It writes the
// Globals key into the registry store and creates the folders the programs
// write into.
//
//   ondalink-setup [--registry DIR] INSTALL_DIR
//
// DIR defaults to the machine's store (ONDALINK_REGISTRY_DIR, or
// /var/lib/ondalink/registry). Exit code 0 on success, 1 on failure, 2 on a
// usage error.

#include <fmt/core.h>

#include <string>
#include <vector>

#include "install/SetupSteps.h"
#include "platform/FileRegistry.h"
#include "platform/Paths.h"

namespace {

int Usage() {
    fmt::print(stderr, "usage: ondalink-setup [--registry DIR] INSTALL_DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ondalink;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string registryDir = platform::RegistryDir();
    std::string installDir;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--registry" && i + 1 < args.size()) {
            registryDir = args[++i];
        } else if (!args[i].empty() && args[i][0] != '-' && installDir.empty()) {
            installDir = args[i];
        } else {
            return Usage();
        }
    }
    if (installDir.empty() || registryDir.empty()) return Usage();

    std::string error;
    if (!install::CreateTreeFolders(installDir, &error)) {
        fmt::print(stderr, "ondalink-setup: {}\n", error);
        return 1;
    }
    const std::string installPath = install::InstallPathOf(installDir);
    try {
        platform::FileRegistry reg(registryDir);
        install::WriteGlobals(reg, installPath);
    } catch (const std::exception& e) {
        fmt::print(stderr, "ondalink-setup: {}\n", e.what());
        return 1;
    }
    fmt::print("ondalink-setup: InstallPath {} written to {}\n", installPath, registryDir);
    return 0;
}

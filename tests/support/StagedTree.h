#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileRegistry.h"
#include "tests/support/TempDir.h"

namespace ondalink::test {

// A complete installation tree in a fresh temp folder, made from the build's
// staged tree ($ONDALINK_STAGE_DIR), with registry and runtime folders of its
// own, for tests that run the real programs:
// - executables (bin/, custom/, the root) are hard links to the staged ones,
//   or copies across file systems: replace one by unlinking it first, never
//   by writing into it;
// - every other file (languages/, bin/upsdb.ups, ...) is a copy, free to edit;
// - symlinks (bin/drennel) are recreated as they are;
// - data/, srvtemp/ and script/system/ are created empty;
// - the registry folder holds the Globals key: InstallPath = InstallPath(),
//   LanguageFile "English.lng" and the product version.
// Everything is removed with the object.
class StagedTree {
public:
    // Raises std::runtime_error when the staged tree is missing or cannot be
    // copied.
    StagedTree();

    // The installation folder, without and with the trailing '/'.
    const std::filesystem::path& Root() const { return root_; }
    std::string InstallPath() const { return root_.string() + "/"; }
    // InstallPath() + relative ("bin/Varrow", "data/ups_log.txt").
    std::string Path(const std::string& relative) const { return InstallPath() + relative; }

    const std::filesystem::path& RegistryDir() const { return registryDir_; }
    const std::filesystem::path& RuntimeDir() const { return runtimeDir_; }
    const std::filesystem::path& SessionRuntimeDir() const { return sessionRuntimeDir_; }
    // The tree's registry store.
    platform::FileRegistry& Registry() { return *registry_; }

    // The environment for the tree's programs: this process's environment
    // with ONDALINK_REGISTRY_DIR, ONDALINK_RUNTIME_DIR, XDG_RUNTIME_DIR and
    // XDG_CONFIG_HOME pointing into the tree's own folders.
    std::vector<std::string> Environment() const;

private:
    TempDir tmp_{"staged"};
    std::filesystem::path root_;
    std::filesystem::path registryDir_;
    std::filesystem::path runtimeDir_;
    std::filesystem::path sessionRuntimeDir_;
    std::filesystem::path configDir_;
    std::unique_ptr<platform::FileRegistry> registry_;
};

}  // namespace ondalink::test

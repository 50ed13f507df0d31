/*
 * Builds a private installation for one test: it walks the staged tree, links or copies each entry
 * into a temp folder, then has the install steps create the tree's folders and write the globals
 * to a registry of its own. Environment() hands the same folders to child programs, so they and
 * the test share one registry.
 */
#include "tests/support/StagedTree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "install/SetupSteps.h"
#include "tests/support/ChildProcess.h"

namespace ondalink::test {
namespace {

namespace fs = std::filesystem;

// Folders whose content is the programs' own output: a tree starts with
// them empty.
bool IsOutputFolder(const fs::path& relative) {
    // Compares the whole relative path, so a "data" folder at the top matches and "bin/data" does
    // not.
    return relative == "data" || relative == "srvtemp" || relative == "script/system";
}

void LinkOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    // Reached on any link failure, such as a temp folder on another file system; a failing copy
    // throws.
    if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void CopyStage(const fs::path& stage, const fs::path& root) {
    fs::create_directories(root);
    for (auto it = fs::recursive_directory_iterator(stage); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: fs::relative would follow a symlink (bin/drennel) to its target.
        const fs::path relative = it->path().lexically_relative(stage);
        const fs::path target = root / relative;
        // Symlinks are tested first because is_directory() and is_regular_file() follow a link and
        // would answer for its target.
        if (it->is_symlink()) {
            fs::copy_symlink(it->path(), target);
        } else if (it->is_directory()) {
            fs::create_directories(target);
            // The folder itself has been created; this keeps the walk from going into it.
            if (IsOutputFolder(relative)) it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            const bool executable = (it->status().permissions() & fs::perms::owner_exec) != fs::perms::none;
            if (executable) {
                LinkOrCopy(it->path(), target);
            } else {
                fs::copy_file(it->path(), target);
            }
        }
    }
}

}  // namespace

StagedTree::StagedTree() {
    const char* stage = std::getenv("ONDALINK_STAGE_DIR");
    if (!stage || !*stage || !fs::is_directory(stage)) {
        throw std::runtime_error(std::string("no staged tree at ONDALINK_STAGE_DIR=") + (stage ? stage : "(unset)"));
    }
    // The folders lie side by side, so the tree holds nothing but the installation and tmp_
    // removes them all together.
    root_ = tmp_.path() / "tree";
    registryDir_ = tmp_.path() / "registry";
    runtimeDir_ = tmp_.path() / "run";
    sessionRuntimeDir_ = tmp_.path() / "xdg-run";
    configDir_ = tmp_.path() / "xdg-config";

    CopyStage(stage, root_);
    std::string error;
    if (!install::CreateTreeFolders(root_, &error)) throw std::runtime_error(error);
    fs::create_directories(runtimeDir_);
    fs::create_directories(sessionRuntimeDir_);
    fs::create_directories(configDir_);
    fs::permissions(runtimeDir_, fs::perms(0755));
    // The XDG base directory rules want the session's runtime folder open to its owner alone.
    fs::permissions(sessionRuntimeDir_, fs::perms(0700));

    registry_ = std::make_unique<platform::FileRegistry>(registryDir_.string());
    install::WriteGlobals(*registry_, InstallPath());
}

std::vector<std::string> StagedTree::Environment() const {
    return EnvironmentWith(ProcessEnvironment(), {
                                                     {"ONDALINK_REGISTRY_DIR", registryDir_.string()},
                                                     {"ONDALINK_RUNTIME_DIR", runtimeDir_.string()},
                                                     {"XDG_RUNTIME_DIR", sessionRuntimeDir_.string()},
                                                     {"XDG_CONFIG_HOME", configDir_.string()},
                                                 });
}

}  // namespace ondalink::test

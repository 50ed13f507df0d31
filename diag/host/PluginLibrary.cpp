/*
 * Resolves a library name to a checked path, loads the library with its exports, and holds back
 * unloading while calls run. Call objects raise and lower calls_; Free either unloads at once or
 * sets freePending_, which FreeIfIdle acts on later. Both paths, and the destructor, end in
 * Unload.
 */
#include "diag/host/PluginLibrary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/LockFile.h"

namespace ondalink::host {

PluginLibrary::~PluginLibrary() {
    if (library_) Unload();
}

std::optional<std::string> PluginLibrary::Resolve(const std::string& customFolder, const std::string& name,
                                                  std::string& why) {
    namespace fs = std::filesystem;
    if (!platform::IsValidObjectName(name)) {
        why = "not a bare library name: \"" + name + "\"";
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path folder = fs::canonical(customFolder, ec);
    if (ec) {
        why = "no plug-in folder " + customFolder;
        return std::nullopt;
    }
    const fs::path path = fs::canonical(folder / name, ec);
    // Both paths are canonical, so links are already followed: a link in the folder that points to
    // a file elsewhere has another parent and is refused.
    if (ec || path.parent_path() != folder) {
        why = "no library " + (folder / name).string() + " inside " + folder.string();
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path.string() + " is not a regular file";
        return std::nullopt;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        why = path.string() + " belongs to another user";
        return std::nullopt;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        why = path.string() + " may be written by other users";
        return std::nullopt;
    }
    return path.string();
}

bool PluginLibrary::Load(const std::string& path, std::string& error) {
    if (library_) return true;
    // The library stays in a local until its exports are resolved, so a failed load leaves
    // library_ empty and the next call starts afresh.
    platform::SharedLibrary library(path);
    if (!library.Loaded()) {
        error = library.Error();
        return false;
    }
    std::optional<pluginapi::PluginExports> exports =
        pluginapi::ResolveExports([&library](const char* name) { return library.Function<void*>(name); }, error);
    if (!exports) {
        error = path + ": " + error;
        return false;
    }
    exports_ = *exports;
    library_.emplace(std::move(library));
    freePending_ = false;
    return true;
}

bool PluginLibrary::Free() {
    if (!library_) {
        freePending_ = false;
        return true;
    }
    // With a dialog's call still open calls_ is 1, so this only marks the request. After that call
    // returns the count is 0, and the next FreeIfIdle unloads.
    if (calls_ > 0) {
        freePending_ = true;
        return false;
    }
    Unload();
    return true;
}

bool PluginLibrary::FreeIfIdle() {
    if (freePending_ && calls_ == 0) Unload();
    return !library_;
}

void PluginLibrary::Unload() {
    // The hook must run first, while the library's code is still loaded, because destructors of
    // plug-in objects may lie in it.
    if (beforeUnload_) beforeUnload_();
    library_.reset();
    exports_ = {};
    freePending_ = false;
}

}  // namespace ondalink::host

/*
 * Works out where the registry store, its per-user overlay and the named objects live, from
 * environment variables with fallbacks. The path functions only build strings and read the
 * environment on each call, so a changed variable takes effect at the next one. ScopeOfObject maps
 * an object's name to a scope, and PrepareObjectDir turns a scope into a folder that exists and
 * has passed ObjectDirIsSafe.
 */
#include "platform/Paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/RegistryPath.h"
#include "platform/UniqueFd.h"

namespace ondalink::platform {
namespace {

// A variable set to the empty string counts as unset.
std::string EnvOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string(fallback);
}

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// HOME wins over the passwd entry of the effective user. That entry's strings point into buf, so
// pw_dir is copied into the returned string; an entry too big for buf yields an empty result.
std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::array<char, 4096> buf{};
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

}  // namespace

std::string RegistryDir() {
    return EnvOr("ONDALINK_REGISTRY_DIR", "/var/lib/ondalink/registry");
}

std::string VirtualStoreDir() {
    std::string base = EnvOr("XDG_CONFIG_HOME", "");
    if (base.empty()) {
        const std::string home = HomeDir();
        if (home.empty()) return {};
        base = home + "/.config";
    }
    return base + "/ondalink/VirtualStore";
}

std::string RuntimeDir() {
    return EnvOr("ONDALINK_RUNTIME_DIR", "/run/ondalink");
}

std::string SessionRuntimeDir() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is ignored as if unset.
    if (xdg && *xdg == '/') return xdg;
    if (::geteuid() == 0) return RuntimeDir();
    return "/tmp/ondalink-" + std::to_string(::geteuid());
}

// Both sides go through FoldName, so spellings that fold alike match.
ObjectScope ScopeOfObject(std::string_view objectName) {
    static constexpr std::array<std::string_view, 2> kSessionObjects = {"QorUpsBinder", "TFrmBinder"};
    const std::string folded = FoldName(objectName);
    for (std::string_view name : kSessionObjects) {
        if (FoldName(name) == folded) return ObjectScope::Session;
    }
    return ObjectScope::Machine;
}

// Mode 0755 passes; 0775 leaves the group write bit and is refused, as is 01777 despite its sticky
// bit.
bool ObjectDirIsSafe(uid_t dirOwner, mode_t dirMode, uid_t processUid) {
    if (dirOwner != 0 && dirOwner != processUid) return false;
    return (dirMode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> PrepareObjectDir(ObjectScope scope, std::string* error) {
    const std::string path = scope == ObjectScope::Machine ? RuntimeDir() : SessionRuntimeDir();
    const mode_t mode = scope == ObjectScope::Machine ? 0755 : 0700;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

    // Set only when this call made the folder: an existing folder's mode is judged, not changed.
    bool created = false;
    UniqueFd fd(::open(path.c_str(), kFlags));
    if (!fd && errno == ENOENT) {
        // Makes the last path component only; a missing parent is an error.
        if (::mkdir(path.c_str(), mode) == 0) {
            // EEXIST means another process made the folder meanwhile, so it is opened and checked
            // like any existing one.
            created = true;
        } else if (errno != EEXIST) {
            SetError(error, "cannot create folder " + path + ": " + std::strerror(errno));
            return std::nullopt;
        }
        fd.Reset(::open(path.c_str(), kFlags));
    }
    if (!fd) {
        SetError(error, "cannot open folder " + path + ": " + std::strerror(errno) +
                            (errno == ELOOP || errno == ENOTDIR ? " (not a real directory)" : ""));
        return std::nullopt;
    }
    // mkdir honours the umask; the folder must be exactly what others expect.
    if (created && ::fchmod(fd.Get(), mode) != 0) {
        SetError(error, "cannot set the mode of folder " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    // Inspects the opened descriptor, not the path, so the check covers the same directory that
    // fchmod changed.
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        SetError(error, "cannot inspect folder " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    if (!ObjectDirIsSafe(st.st_uid, st.st_mode, ::geteuid())) {
        SetError(error, "folder " + path + " is unsafe (owned by uid " + std::to_string(st.st_uid) +
                            " or writable by others); refusing to use it");
        return std::nullopt;
    }
    return path;
}

}  // namespace ondalink::platform

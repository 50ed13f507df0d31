/*
 * Opens files that serve as flock targets, makes single lock attempts on them, and checks names
 * meant to become part of such a path. The caller of TryFlock must keep the descriptor open, since
 * closing its last copy drops the lock.
 */
#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace ondalink::platform {
namespace {

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::string Errno(int err) {
    return std::strerror(err);
}

}  // namespace

UniqueFd OpenLockFile(const std::string& path, mode_t mode, std::string* error) {
    constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | kFlags, mode));
    // The second open has no O_CREAT, so it helps only when the file is already there.
    if (!fd && (errno == EACCES || errno == EROFS)) {
        fd.Reset(::open(path.c_str(), O_RDONLY | kFlags));
    }
    if (!fd) {
        SetError(error, "cannot open lock file " + path + ": " + Errno(errno));
        return {};
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetError(error, "lock file " + path + " is not a regular file");
        return {};
    }
    return fd;
}

LockAttempt TryFlock(int fd, bool exclusive, std::string* error) {
    const int op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (;;) {
        if (::flock(fd, op) == 0) return LockAttempt::Locked;
        // An interrupted call says nothing about the lock, so it is tried again. Busy leaves
        // *error as it was.
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return LockAttempt::Busy;
        SetError(error, "flock failed: " + Errno(errno));
        return LockAttempt::Failed;
    }
}

bool IsValidObjectName(const std::string& name) {
    // With '/' refused below, a valid name stays a single path component.
    if (name.empty() || name.size() > 100 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace ondalink::platform

#include "platform/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/UniqueFd.h"

namespace ondalink::platform {

namespace {

// Writes all of content and syncs it: 0, or the errno of what failed.
int WriteAllAndSync(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        content.remove_prefix(static_cast<size_t>(n));
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode) {
    const std::string temp = path + ".tmp";
    // Whatever was left at the temp name (a crash's half file, a link, a
    // FIFO) goes first; the new temp file is our own regular file, so the
    // open never waits and never writes through anything.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return false;
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode));
    if (!fd) return false;
    bool ok = ::fchmod(fd.Get(), mode) == 0 && WriteAllAndSync(fd.Get(), content) == 0;
    fd.Reset();
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool SaveWholeFile(const std::string& path, std::string_view content, std::string& error) {
    std::string target = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
        if (!ec) target = resolved.string();
    }
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    // A name of its own beside the target, made afresh: the folder may be
    // one that others can write to (a mail's temporary file).
    std::string temp = target + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    const bool created = static_cast<bool>(fd);
    int reason = created ? 0 : errno;
    if (created && ::fchmod(fd.Get(), mode) != 0) reason = errno;
    if (reason == 0) reason = WriteAllAndSync(fd.Get(), content);
    if (created && ::close(fd.Release()) != 0 && reason == 0) reason = errno;
    if (reason == 0 && std::rename(temp.c_str(), target.c_str()) != 0) reason = errno;
    if (reason == 0) return true;
    if (created) ::unlink(temp.c_str());
    error = "cannot write " + path + ": " + std::strerror(reason);
    return false;
}

}  // namespace ondalink::platform

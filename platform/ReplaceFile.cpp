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

bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode) {
    const std::string temp = path + ".tmp";
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return false;
    bool ok = ::fchmod(fd.Get(), mode) == 0;
    while (ok && !content.empty()) {
        const ssize_t n = ::write(fd.Get(), content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
    ok = ok && ::fsync(fd.Get()) == 0;
    fd.Reset();
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int reason = errno;
        ::unlink(temp.c_str());
        errno = reason;
    }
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
    errno = 0;
    if (ReplaceFile(target, content, mode)) return true;
    const int reason = errno;
    error = "cannot write " + path + (reason != 0 ? ": " + std::string(std::strerror(reason)) : std::string());
    return false;
}

}  // namespace ondalink::platform

#include "platform/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/UniqueFd.h"

namespace ondalink::platform {

bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode) {
    const std::string temp = path + ".tmp";
    // Whatever was left at the temp name (a crash's half file, a link, a
    // FIFO) goes first; the new temp file is our own regular file, so the
    // open never waits and never writes through anything.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return false;
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode));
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
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace ondalink::platform

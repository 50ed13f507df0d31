#include "server/services/FileSnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ondalink::server {

bool FileSnapshot::Open(const std::string& path) {
    // O_NOFOLLOW: a link planted in data/ must not hand out another file;
    // O_NONBLOCK: a FIFO there must not hang the connection (it is then
    // refused as no regular file).
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return false;
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    fd_ = std::move(fd);
    size_ = st.st_size;
    return true;
}

int64_t FileSnapshot::CountLines() const {
    if (!fd_) return -1;
    int64_t count = 0;
    unsigned char last = '\n';  // the byte before the chunk; none yet: no open line
    unsigned char chunk[65536];
    for (int64_t offset = 0; offset < size_;) {
        size_t want = static_cast<size_t>(std::min<int64_t>(sizeof chunk, size_ - offset));
        ssize_t n = ::pread(fd_.Get(), chunk, want, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;  // a file cut short ends the snapshot
        offset += n;
        // No line is built: a CR ends a line, and so does an LF that does not
        // follow a CR (the rules of ForEachLine). memchr finds the next of
        // either in whole vectors, so the scan costs little next to the
        // sending of the lines.
        const unsigned char* const begin = chunk;
        const unsigned char* const end = chunk + n;
        int64_t ends = 0;
        for (const unsigned char* p = begin; (p = static_cast<const unsigned char*>(std::memchr(p, '\r', end - p)));
             ++p) {
            ++ends;
        }
        for (const unsigned char* p = begin; (p = static_cast<const unsigned char*>(std::memchr(p, '\n', end - p)));
             ++p) {
            if ((p == begin ? last : p[-1]) != '\r') ++ends;
        }
        count += ends;
        last = chunk[n - 1];
    }
    // A last line without a line end counts.
    return count + (last != '\r' && last != '\n' ? 1 : 0);
}

int64_t FileSnapshot::ForEachLine(std::size_t maxLineBytes,
                                  const std::function<bool(const std::string&)>& onLine) const {
    if (!fd_) return -1;
    int64_t count = 0;
    std::string line;
    bool afterCr = false;
    char chunk[65536];
    for (int64_t offset = 0; offset < size_;) {
        size_t want = static_cast<size_t>(std::min<int64_t>(sizeof chunk, size_ - offset));
        ssize_t n = ::pread(fd_.Get(), chunk, want, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? count : -1;  // a file cut short ends the snapshot
        offset += n;
        for (ssize_t i = 0; i < n; ++i) {
            char c = chunk[i];
            if (c == '\n' && afterCr) {
                afterCr = false;  // the LF of a CR LF
                continue;
            }
            afterCr = c == '\r';
            if (c == '\r' || c == '\n') {
                ++count;
                if (!onLine(line)) return count;
                line.clear();
            } else if (line.size() < maxLineBytes) {
                line.push_back(c);
            }
        }
    }
    if (!line.empty()) {
        ++count;
        onLine(line);
    }
    return count;
}

}  // namespace ondalink::server

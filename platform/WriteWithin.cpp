/*
 * Alternates between writing what is left and polling for room until the bytes are out, the time
 * is up or a call fails. One deadline, fixed at entry, covers all the waits, so partial progress
 * never extends the time.
 */
#include "platform/WriteWithin.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/Clock.h"

namespace ondalink::platform {

long WriteWithin(int fd, std::string_view bytes, int timeoutMs, WriteKind kind) {
    Clock& clock = Clock::System();
    const int64_t deadline = clock.MonotonicMs() + std::max(0, timeoutMs);
    size_t done = 0;
    while (done < bytes.size()) {
        const char* data = bytes.data() + done;
        const size_t size = bytes.size() - done;
        const ssize_t n =
            kind == WriteKind::Socket ? ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, data, size);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return -errno;
        }
        // Checked only after an attempt found no room, so even a timeout of 0 writes whatever fits
        // at once.
        const int64_t leftMs = deadline - clock.MonotonicMs();
        if (leftMs <= 0) {
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        // An interrupted poll just leads to another write attempt, and the next wait is computed
        // from the time still left.
        if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(leftMs, INT_MAX))) < 0 && errno != EINTR) {
            return -errno;
        }
    }
    return static_cast<long>(done);
}

}  // namespace ondalink::platform

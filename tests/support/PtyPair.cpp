/*
 * Opens a raw pseudo-terminal pair and moves bytes over its master end. The master is
 * non-blocking, so Write and Read wait in poll and go on after a partial transfer until the bytes
 * are through or, for Read, the deadline has passed.
 */
#include "tests/support/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace ondalink::test {

PtyPair::PtyPair() {
    char name[256] = {};
    termios tio{};
    cfmakeraw(&tio);
    if (openpty(&master_, &slave_, name, &tio, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = name;
}

PtyPair::~PtyPair() {
    close(master_);
    close(slave_);
}

void PtyPair::Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            throw std::runtime_error("pty write failed");
        } else {
            // The terminal's buffer is full or a signal interrupted the call: wait up to 100 ms
            // for room, then try the rest again.
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

std::string PtyPair::Read(size_t want, int timeoutMs) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < want) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buf[4096];
        // Asking for no more than is still wanted leaves later bytes for the next call: with want
        // 5000, a full first read of 4096 is followed by one for at most 904.
        ssize_t n = read(master_, buf, sizeof buf < want - out.size() ? sizeof buf : want - out.size());
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        }
    }
    return out;
}

}  // namespace ondalink::test

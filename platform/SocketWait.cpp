/*
 * Puts a thread to sleep in poll until a descriptor has something to report, then turns the poll
 * result into flags or an FdWait value. WaitSocket polls a connection together with the eventfd
 * inside a WakeEvent, so another thread ends the wait by writing to that eventfd. The remaining
 * waits watch descriptors alone, and the one for a single descriptor passes spans of length one to
 * the one for several.
 */
#include "platform/SocketWait.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

namespace ondalink::platform {

WakeEvent::WakeEvent() {
    // Non-blocking, so Clear returns at once when the counter is zero, and Signal fails instead of
    // waiting when it is full.
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd for a wake event");
    fd_.Reset(fd);
}

void WakeEvent::Signal() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_.Get(), &one, sizeof one);
}

void WakeEvent::Clear() {
    uint64_t value = 0;
    // One read takes the whole counter and resets it: three signals need one Clear.
    [[maybe_unused]] ssize_t n = ::read(fd_.Get(), &value, sizeof value);
}

SocketReadiness WaitSocket(const TcpSocket& socket, bool read, bool write, WakeEvent& wake, int timeoutMs) {
    SocketReadiness ready;
    const short events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    pollfd fds[2] = {{socket.Fd(), events, 0}, {wake.Fd(), POLLIN, 0}};
    const int r = ::poll(fds, 2, timeoutMs);
    if (r < 0) {
        // With EINTR every flag stays false, so the caller can simply wait again; any other poll
        // failure counts as a lost connection.
        ready.hungUp = errno != EINTR;
        return ready;
    }
    if (r == 0) {
        ready.timedOut = true;
        return ready;
    }
    if (fds[1].revents != 0) {
        wake.Clear();
        ready.woken = true;
    }
    const short got = fds[0].revents;
    // A hang-up or error also counts as readable, so a reading caller goes on to Receive and
    // learns the outcome there.
    ready.readable = read && (got & (POLLIN | POLLHUP | POLLERR)) != 0;
    ready.writable = write && (got & POLLOUT) != 0;
    ready.hungUp = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return ready;
}

FdWait WaitHangUp(const TcpSocket& socket, int timeoutMs) {
    // Bytes waiting are not asked for: poll reports hang-ups, errors and the
    // peer's end of the stream (its FIN), however many bytes precede it.
    pollfd hangUp{socket.Fd(), POLLRDHUP, 0};
    const int r = ::poll(&hangUp, 1, timeoutMs);
    if (r < 0) return errno == EINTR ? FdWait::Interrupted : FdWait::Failed;
    return r == 0 ? FdWait::TimedOut : FdWait::Ready;
}

FdWait WaitReadable(int fd, int timeoutMs) {
    bool ready = false;
    return WaitAnyReadable(std::span<const int>(&fd, 1), std::span<bool>(&ready, 1), timeoutMs);
}

FdWait WaitAnyReadable(std::span<const int> fds, std::span<bool> ready, int timeoutMs) {
    std::vector<pollfd> polled;
    polled.reserve(fds.size());
    for (int fd : fds) polled.push_back({fd, POLLIN, 0});
    const int r = ::poll(polled.data(), static_cast<nfds_t>(polled.size()), timeoutMs);
    if (r < 0) return errno == EINTR ? FdWait::Interrupted : FdWait::Failed;
    if (r == 0) return FdWait::TimedOut;
    for (size_t i = 0; i < polled.size() && i < ready.size(); ++i) ready[i] = polled[i].revents != 0;
    return FdWait::Ready;
}

}  // namespace ondalink::platform

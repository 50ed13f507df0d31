#pragma once

// The waits of a thread on descriptors: a connection thread's one wait on its
// socket (for reading, for writing, or neither) and a wake event other threads
// signal, with no time-out unless the caller has a deadline, so an idle
// connection costs no wake-up at all; and a program loop's wait for input on
// a descriptor or a few.

#include <span>

#include "platform/Socket.h"
#include "platform/UniqueFd.h"

namespace ondalink::platform {

// An event one thread waits on and any thread signals; signals before the
// wait are kept until it. Signal never blocks.
class WakeEvent {
public:
    // Throws std::system_error when the system has no event to give.
    WakeEvent();
    void Signal();
    int Fd() const { return fd_.Get(); }
    // Forgets the signals received so far.
    void Clear();

private:
    UniqueFd fd_;
};

struct SocketReadiness {
    bool readable = false;  // bytes or the end of the stream wait (only when asked for)
    bool writable = false;  // room to send (only when asked for)
    bool hungUp = false;    // the connection is over (shut down here or failed)
    bool woken = false;     // the event was signalled (and is cleared)
    bool timedOut = false;
};

// Waits until one of the asked conditions holds, the socket hangs up, the
// event is signalled, or timeoutMs passes (-1: no time limit). A signal cut
// short by a signal handler returns with nothing set.
SocketReadiness WaitSocket(const TcpSocket& socket, bool read, bool write, WakeEvent& wake, int timeoutMs);

enum class FdWait {
    Ready,
    TimedOut,
    Interrupted,  // a signal handler cut the wait short
    Failed,       // the wait itself failed
};

// Waits until the socket hangs up (shut down here, reset, failed, or closed
// by the peer: its end of the stream; Ready) or timeoutMs passes (-1: no
// time limit). Bytes the peer sends meanwhile do not end the wait: they stay
// in the socket for the next read.
FdWait WaitHangUp(const TcpSocket& socket, int timeoutMs);

// Waits until fd can be read, has hung up or failed (also: is not open), or
// timeoutMs passes (-1: no time limit).
FdWait WaitReadable(int fd, int timeoutMs);

// The same for several descriptors; when Ready, ready[i] (as many as fds) is
// set for each descriptor that can be read, has hung up or failed.
FdWait WaitAnyReadable(std::span<const int> fds, std::span<bool> ready, int timeoutMs);

}  // namespace ondalink::platform

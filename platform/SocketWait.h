#pragma once

// A connection thread's one wait: its socket (for reading, for writing, or
// neither) and a wake event other threads signal, with no time-out unless the
// caller has a deadline, so an idle connection costs no wake-up at all.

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

}  // namespace ondalink::platform

/*
 * One worker thread polls the listener together with the read end of a pipe. Activate starts it;
 * Deactivate writes to the pipe, joins the thread and then closes what it used.
 */
#include "server/core/PortPlaceholder.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace ondalink::server {

int PortPlaceholder::Activate(uint16_t port) {
    Deactivate();
    int error = 0;
    listener_ = platform::TcpListener::Listen("0.0.0.0", port, error);
    if (!listener_.Valid()) {
        int windows = platform::WindowsSocketError(error);
        // Must not be 0, which means success, so an error of 0 becomes EINVAL.
        return windows != 0 ? windows : (error != 0 ? error : EINVAL);
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        int err = errno;
        listener_.Close();
        return err;
    }
    stopRead_.Reset(fds[0]);
    stopWrite_.Reset(fds[1]);
    int listenFd = listener_.Fd();
    int stopFd = stopRead_.Get();
    thread_ = platform::WorkerThread([this, listenFd, stopFd](std::stop_token stop) {
        while (!stop.stop_requested()) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            // Without a time-out, a stop request alone would not end this wait. After EINTR both
            // revents are still 0, so the loop polls again.
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
            if (fds[0].revents & POLLIN) {
                // Accepted and closed at once: nobody serves this port.
                platform::TcpSocket peer = listener_.Accept();
            }
        }
    });
    return 0;
}

void PortPlaceholder::Deactivate() {
    if (stopWrite_.Valid()) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = write(stopWrite_.Get(), &byte, 1);
    }
    // The thread uses plain copies of the descriptors, so they must stay open until it ends.
    thread_.Join();
    thread_ = platform::WorkerThread();
    listener_.Close();
    stopRead_.Reset();
    stopWrite_.Reset();
}

}  // namespace ondalink::server

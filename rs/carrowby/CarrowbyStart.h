#pragma once

// The remote-shutdown server as a service: SIGTERM from the service manager
// is the stop, and the service thread runs the core's alive timer.

#include <memory>

#include "platform/NamedLock.h"
#include "rs/core/RsServer.h"

namespace ondalink::rs {

// The service object (service name QorRsSrv, display name "RS System").
class TQorRsSrv {
public:
    explicit TQorRsSrv(RsServerConfig config);

    // Takes the machine's one remote-shutdown server mutex (QorRsServer; a
    // second server gets "RS System already running !") and starts the core.
    // False when the service must not run.
    bool ServiceStart();
    // Runs the core's alive timer until stopFd becomes readable (a signalfd
    // of the stop signals). Returns at once when the start failed.
    void ServiceExecute(int stopFd);
    // Stops the core and releases the mutex.
    void ServiceStop();

    bool Started() const { return started_; }
    RsServer& Server() { return *server_; }

private:
    std::unique_ptr<RsServer> server_;
    platform::NamedMutex mutex_;
    bool started_ = false;
};

}  // namespace ondalink::rs

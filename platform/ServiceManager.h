#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ondalink::platform {

// Service states, numbered as the service programs and their callers know them.
enum ServiceStateCode : int {
    kServiceUnknown = 0,  // the manager, the service or its state cannot be reached
    kServiceStopped = 1,
    kServiceStartPending = 2,
    kServiceStopPending = 3,
    kServiceRunning = 4,
    kServiceContinuePending = 5,
    kServicePausePending = 6,
    kServicePaused = 7,
};

// What a new service is made of. It runs as root, its own process, and is
// started at boot.
struct ServiceConfig {
    std::string name;                       // compared without regard to case
    std::string displayName;                // shown by the manager's tools
    std::string programPath;                // the daemon, started without arguments
    std::vector<std::string> dependencies;  // names of services it needs, in order
};

// The machine's service manager. Names compare without regard to case. Every
// call stands on its own (no handles kept between calls); none raises.
class ServiceManager {
public:
    virtual ~ServiceManager() = default;

    // The service's current state, kServiceUnknown when it does not exist or
    // its state cannot be read.
    virtual int State(std::string_view name) = 0;
    // Creates the service. False when the name is not usable, the service
    // exists already or the manager refuses.
    virtual bool Create(const ServiceConfig& config) = 0;
    // Deletes the service; a running one keeps running. False when missing.
    virtual bool Delete(std::string_view name) = 0;
    // Starts a stopped service. False when it is missing, not stopped, or its
    // start failed; returns once the daemon reported ready (or gave up), so the
    // caller may still see it pending only in rare races.
    virtual bool Start(std::string_view name) = 0;
    // Asks a service that is not stopped to stop; it may still be stopping
    // when this returns. False when it is missing or stopped.
    virtual bool Stop(std::string_view name) = 0;
};

// The machine's manager: systemd when /run/systemd/system exists, otherwise
// the built-in one. ONDALINK_SERVICE_BACKEND=builtin or =systemd forces one.
std::unique_ptr<ServiceManager> OpenServiceManager();

// True for a name that both managers can store: 1 to 256 characters, no
// control characters, no '/' or '\\', not "." or "..".
bool IsUsableServiceName(std::string_view name);
// The name in lower case (ASCII), the form names are compared and filed in.
std::string FoldServiceName(std::string_view name);

}  // namespace ondalink::platform

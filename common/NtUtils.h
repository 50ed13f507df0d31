#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/ServiceManager.h"

namespace ondalink {

// Service helpers over the machine's service manager (platform/ServiceManager).
// Each call opens the manager afresh; none raises; failures give 0 or false.

// The service's state 1..7; 0 when it is not installed or cannot be reached.
int ServiceState(std::string_view serviceName);
// ServiceState is 4 (running).
bool IsServiceRunning(std::string_view serviceName);
// ServiceState is not 0.
bool ServiceExists(std::string_view serviceName);

// Creates a service that runs programPath as root, started at boot, needing
// the given services in that order. True when it was created.
bool InstallService(const std::string& programPath, const std::string& serviceName, const std::string& displayName,
                    const std::vector<std::string>& dependencies = {});
// Deletes the service; true on success.
bool RemoveService(std::string_view serviceName);

// Starts the service and waits while it is start pending; true when it ends
// up running. False at once when the start is refused (missing, not stopped,
// the daemon failed). The wait polls every 100 ms and gives up after 30 s.
bool StartServiceAndWait(std::string_view serviceName);
// Asks the service to stop and waits while it is stop pending; true when it
// ends up stopped. False at once when it is already stopped or missing.
bool StopServiceAndWait(std::string_view serviceName);
// The same on a given manager and clock.
bool StartServiceAndWait(platform::ServiceManager& manager, platform::Clock& clock, std::string_view serviceName);
bool StopServiceAndWait(platform::ServiceManager& manager, platform::Clock& clock, std::string_view serviceName);

// Empties the list and adds the services the UPS server's service needs.
void GetServiceDependencies(std::vector<std::string>& list);

// There is no messenger service on Linux: always false, so the server shows
// its popups through the message box program instead.
bool IsMessengerRunning();
// There is no messenger service on Linux: nothing is sent.
void SendNetMessage(std::string_view recipient, std::string_view sender, std::string_view text);
// The machine's domain: the NIS domain name when one is set, otherwise the
// DNS domain of the host name; empty when neither is known. No name lookups.
std::string GetWorkstationDomain();
// The decision of GetWorkstationDomain: nisDomain unless empty or "(none)",
// otherwise what follows the first '.' of hostName.
std::string WorkstationDomainFrom(std::string_view nisDomain, std::string_view hostName);

// Privileges of the calling process. Linux has no per-process token to adjust:
// root and the system's policy (logind, polkit) decide what a process may do.
// True for the privileges the suite uses ("SeShutdownPrivilege"), whatever
// the flag, as adjusting them changes nothing; false for any other name (it
// cannot be looked up).
bool SetPrivilege(std::string_view privilegeName, bool enable);

// Ends the machine's session with ExitWindowsFlags of the three flags through
// the shutdown layer (dry run and CI guard included), switching
// "SeShutdownPrivilege" around it. True when the request was accepted.
bool ShutdownWindows(bool force, bool powerOff, bool reboot);

}  // namespace ondalink

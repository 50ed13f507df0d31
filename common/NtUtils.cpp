#include "common/NtUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "common/Constants.h"
#include "common/WinUtils.h"
#include "platform/Shutdown.h"

namespace ondalink {
namespace {

constexpr int64_t kServiceWaitLimitMs = 30000;
constexpr int64_t kServiceWaitPollMs = 100;

// Waits while the service stays in `pending`, at most kServiceWaitLimitMs;
// true when it ends in `wanted`. A state other than the pending one ends the
// wait at once, so a daemon that died is not waited for.
bool WaitWhilePending(platform::ServiceManager& manager, platform::Clock& clock,
                      std::string_view serviceName, int pending, int wanted) {
    const int64_t deadline = clock.MonotonicMs() + kServiceWaitLimitMs;
    int state = manager.State(serviceName);
    while (state == pending) {
        const int64_t left = deadline - clock.MonotonicMs();
        if (left <= 0) break;
        clock.SleepMs(std::min(left, kServiceWaitPollMs));
        state = manager.State(serviceName);
    }
    return state == wanted;
}

}  // namespace

int ServiceState(std::string_view serviceName) {
    return platform::OpenServiceManager()->State(serviceName);
}

bool IsServiceRunning(std::string_view serviceName) {
    return ServiceState(serviceName) == platform::kServiceRunning;
}

bool ServiceExists(std::string_view serviceName) {
    return ServiceState(serviceName) != platform::kServiceUnknown;
}

bool InstallService(const std::string& programPath, const std::string& serviceName,
                    const std::string& displayName, const std::vector<std::string>& dependencies) {
    return platform::OpenServiceManager()->Create(
        {serviceName, displayName, programPath, dependencies});
}

bool RemoveService(std::string_view serviceName) {
    return platform::OpenServiceManager()->Delete(serviceName);
}

bool StartServiceAndWait(platform::ServiceManager& manager, platform::Clock& clock,
                         std::string_view serviceName) {
    if (!manager.Start(serviceName)) return false;
    return WaitWhilePending(manager, clock, serviceName, platform::kServiceStartPending,
                            platform::kServiceRunning);
}

bool StopServiceAndWait(platform::ServiceManager& manager, platform::Clock& clock,
                        std::string_view serviceName) {
    if (!manager.Stop(serviceName)) return false;
    return WaitWhilePending(manager, clock, serviceName, platform::kServiceStopPending,
                            platform::kServiceStopped);
}

bool StartServiceAndWait(std::string_view serviceName) {
    return StartServiceAndWait(*platform::OpenServiceManager(), platform::Clock::System(),
                               serviceName);
}

bool StopServiceAndWait(std::string_view serviceName) {
    return StopServiceAndWait(*platform::OpenServiceManager(), platform::Clock::System(),
                              serviceName);
}

void GetServiceDependencies(std::vector<std::string>& list) {
    list.assign(ServiceDependencyNames.begin(), ServiceDependencyNames.end());
}

bool IsMessengerRunning() { return false; }

void SendNetMessage(std::string_view, std::string_view, std::string_view) {}

std::string WorkstationDomainFrom(std::string_view nisDomain, std::string_view hostName) {
    if (!nisDomain.empty() && nisDomain != "(none)") return std::string(nisDomain);
    const size_t dot = hostName.find('.');
    return dot == std::string_view::npos ? std::string() : std::string(hostName.substr(dot + 1));
}

std::string GetWorkstationDomain() {
    char nis[256] = {};
    char host[256] = {};
    if (::getdomainname(nis, sizeof nis - 1) != 0) nis[0] = '\0';
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return WorkstationDomainFrom(nis, host);
}

bool SetPrivilege(std::string_view privilegeName, bool /*enable*/) {
    // Privilege names are looked up without regard to case.
    constexpr std::string_view kShutdown = "seshutdownprivilege";
    return std::equal(privilegeName.begin(), privilegeName.end(), kShutdown.begin(), kShutdown.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool ShutdownWindows(bool force, bool powerOff, bool reboot) {
    constexpr std::string_view kShutdownPrivilege = "SeShutdownPrivilege";
    if (!SetPrivilege(kShutdownPrivilege, true)) return false;
    const bool accepted = platform::ExitSession(ExitWindowsFlags(force, powerOff, reboot));
    SetPrivilege(kShutdownPrivilege, false);
    return accepted;
}

}  // namespace ondalink

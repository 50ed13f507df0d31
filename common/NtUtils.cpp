/*
 * Answers questions about services, the workstation's domain and session shutdown with plain
 * values. The service calls run inside Guarded, which turns a standard exception into the failure
 * value. Starting and stopping also poll the state through WaitWhilePending, and the overloads
 * that take only a name supply the manager and the system clock to those that take both.
 * ShutdownWindows has no such guard, so an exception from the platform layer would reach its
 * caller.
 */
#include "common/NtUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>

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
bool WaitWhilePending(platform::ServiceManager& manager, platform::Clock& clock, std::string_view serviceName,
                      int pending, int wanted) {
    // The deadline is taken from the monotonic clock, so setting the system time neither shortens
    // nor stretches the wait.
    const int64_t deadline = clock.MonotonicMs() + kServiceWaitLimitMs;
    int state = manager.State(serviceName);
    while (state == pending) {
        const int64_t left = deadline - clock.MonotonicMs();
        if (left <= 0) break;
        // The last sleep is cut to the time left: with 40 ms remaining it sleeps 40, not 100. The
        // state is then read once more before the loop gives up.
        clock.SleepMs(std::min(left, kServiceWaitPollMs));
        state = manager.State(serviceName);
    }
    // After a timeout the state is still the pending one, so this comparison also gives false for
    // that case.
    return state == wanted;
}

// The manager's answer, or `failed` when the call raises (a store that
// cannot be read): the service helpers answer, they never raise.
template <typename Call, typename Result>
Result Guarded(Call&& call, Result failed) {
    // Result is deduced from the failed argument alone, so that argument's type decides what the
    // caller gets back.
    try {
        return call();
    } catch (const std::exception&) {
        return failed;
    }
}

}  // namespace

int ServiceState(std::string_view serviceName) {
    return Guarded([&] { return platform::OpenServiceManager()->State(serviceName); }, int{platform::kServiceUnknown});
}

bool IsServiceRunning(std::string_view serviceName) {
    return ServiceState(serviceName) == platform::kServiceRunning;
}

bool ServiceExists(std::string_view serviceName) {
    // An unreachable manager also gives the unknown state, so false does not prove that the
    // service is absent.
    return ServiceState(serviceName) != platform::kServiceUnknown;
}

bool InstallService(const std::string& programPath, const std::string& serviceName, const std::string& displayName,
                    const std::vector<std::string>& dependencies) {
    return Guarded(
        [&] {
            return platform::OpenServiceManager()->Create({serviceName, displayName, programPath, dependencies});
        },
        false);
}

bool RemoveService(std::string_view serviceName) {
    return Guarded([&] { return platform::OpenServiceManager()->Delete(serviceName); }, false);
}

bool StartServiceAndWait(platform::ServiceManager& manager, platform::Clock& clock, std::string_view serviceName) {
    return Guarded(
        [&] {
            // A refused start skips the wait altogether. A service that has already left the
            // pending state at the first reading is judged at once, without a sleep.
            return manager.Start(serviceName) &&
                   WaitWhilePending(manager, clock, serviceName, platform::kServiceStartPending,
                                    platform::kServiceRunning);
        },
        false);
}

bool StopServiceAndWait(platform::ServiceManager& manager, platform::Clock& clock, std::string_view serviceName) {
    return Guarded(
        [&] {
            return manager.Stop(serviceName) &&
                   WaitWhilePending(manager, clock, serviceName, platform::kServiceStopPending,
                                    platform::kServiceStopped);
        },
        false);
}

bool StartServiceAndWait(std::string_view serviceName) {
    // This outer guard covers opening the manager, which happens before the guard inside the
    // called overload is in force.
    return Guarded(
        [&] { return StartServiceAndWait(*platform::OpenServiceManager(), platform::Clock::System(), serviceName); },
        false);
}

bool StopServiceAndWait(std::string_view serviceName) {
    return Guarded(
        [&] { return StopServiceAndWait(*platform::OpenServiceManager(), platform::Clock::System(), serviceName); },
        false);
}

void GetServiceDependencies(std::vector<std::string>& list) {
    list.assign(ServiceDependencyNames.begin(), ServiceDependencyNames.end());
}

bool IsMessengerRunning() {
    return false;
}

void SendNetMessage(std::string_view, std::string_view, std::string_view) {}

// With "(none)", which Linux reports for an unset NIS domain, the host name decides:
// "ups1.plant.example" gives "plant.example" and "ups1" gives the empty text.
std::string WorkstationDomainFrom(std::string_view nisDomain, std::string_view hostName) {
    if (!nisDomain.empty() && nisDomain != "(none)") return std::string(nisDomain);
    const size_t dot = hostName.find('.');
    return dot == std::string_view::npos ? std::string() : std::string(hostName.substr(dot + 1));
}

std::string GetWorkstationDomain() {
    char nis[256] = {};
    char host[256] = {};
    // The buffers start zeroed and the calls get one byte less than their size, so the text stays
    // terminated even when a name fills the space offered. A failed call is treated as an empty
    // name.
    if (::getdomainname(nis, sizeof nis - 1) != 0) nis[0] = '\0';
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return WorkstationDomainFrom(nis, host);
}

bool SetPrivilege(std::string_view privilegeName, bool /*enable*/) {
    // Privilege names are looked up without regard to case.
    constexpr std::string_view kShutdown = "seshutdownprivilege";
    // Only the caller's characters are lowered, so the constant must stay in lower case. The
    // four-iterator form also rejects names of another length, and the unsigned char cast keeps
    // tolower defined for negative char values.
    return std::equal(privilegeName.begin(), privilegeName.end(), kShutdown.begin(), kShutdown.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool ShutdownWindows(bool force, bool powerOff, bool reboot) {
    constexpr std::string_view kShutdownPrivilege = "SeShutdownPrivilege";
    if (!SetPrivilege(kShutdownPrivilege, true)) return false;
    // The answer is kept before the privilege is switched back, so the result reflects only the
    // shutdown request.
    const bool accepted = platform::ExitSession(ExitWindowsFlags(force, powerOff, reboot));
    SetPrivilege(kShutdownPrivilege, false);
    return accepted;
}

}  // namespace ondalink

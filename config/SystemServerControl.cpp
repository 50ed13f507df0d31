/*
 * Drives the UPS server in either of its two forms, as a service or as a windowed program, with
 * the names taken from one kUpsServer record. No running state is kept, so each query asks the
 * system again. Stopping and starting are separate: RestartUpsServer stops nothing itself, so a
 * running server needs StopUpsServer first.
 */
#include "config/SystemServerControl.h"

#include <vector>

#include "common/NtUtils.h"
#include "common/Registrar.h"
#include "common/WinUtils.h"

namespace ondalink::config {
namespace {

const RegisteredServer& Server() {
    return kUpsServer;
}

}  // namespace

SystemServerControl::SystemServerControl(std::string installPath, platform::Clock& clock)
    : installPath_(std::move(installPath)), clock_(clock) {}

bool SystemServerControl::IsUpsServerRunning() {
    // Either form counts as running; the window is looked up when the service is not running.
    return IsServiceRunning(Server().serviceName) || FindWindowByClass(std::string(Server().windowClass)) != 0;
}

bool SystemServerControl::ServiceExists() {
    return ondalink::ServiceExists(Server().serviceName);
}

void SystemServerControl::StopUpsServer(bool asService) {
    if (asService) {
        StopServiceAndWait(Server().serviceName);
    } else {
        CloseWindowByClass(std::string(Server().windowClass));
    }
    // Both forms wait here, blocking the caller for two seconds.
    clock_.SleepMs(kStopPauseMs);
}

bool SystemServerControl::SetServerAutostart(bool on) {
    if (!on) return RemoveService(Server().serviceName);
    std::vector<std::string> dependencies;
    if (Server().withDependencies) GetServiceDependencies(dependencies);
    return InstallService(installPath_ + std::string(Server().serviceProgram), std::string(Server().serviceName),
                          std::string(Server().displayName), dependencies);
}

bool SystemServerControl::RestartUpsServer(bool asService) {
    if (asService) return StartServiceAndWait(Server().serviceName);
    const std::string program = installPath_ + std::string(Server().trayProgram);
    if (IsBatchScript(program)) return ShellOpen(program, "", kSwShowNormal);
    return RunProcess(program, "", false, false);
}

}  // namespace ondalink::config

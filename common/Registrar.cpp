/*
 * Turns command-line switches into registering or unregistering up to two servers with the
 * operating system. Run parses the arguments and hands each chosen server's constant record to
 * Register or Unregister, which look for the program file under the base folder before calling
 * InstallServer or RemoveServer. Progress goes to the caller's stream, flushed at each step so
 * that it shows while the work goes on. A failed install appears only in that text, since the exit
 * code stays 0.
 */
#include "common/Registrar.h"

#include <fmt/format.h>

#include <filesystem>

#include "common/NtUtils.h"
#include "common/RegUtils.h"
#include "common/SwitchText.h"

namespace ondalink {
namespace {

constexpr std::string_view kBannerTitle = "Marrish - 1.4.2.5";
constexpr std::string_view kBannerSubtitle = "Registers and unregisters the Ondalink servers";
constexpr std::string_view kCredits = "Marrish - the register program of Ondalink";

// The folder a path names, ending in '/'.
std::string WithTrailingSlash(std::string folder) {
    // The empty test must come first, because back() on an empty string is undefined.
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

}  // namespace

RegistrarSwitches ParseRegistrarSwitches(const std::vector<std::string>& args) {
    RegistrarSwitches switches;
    for (const std::string& arg : args) {
        if (IsSwitch(arg, "/S")) switches.upsServer = true;
        if (IsSwitch(arg, "/R")) switches.rsServer = true;
        if (IsSwitch(arg, "/U")) switches.unregister = true;
        if (arg == "-cr") switches.credits = true;
    }
    return switches;
}

// Machine holds references and out_ is one too, so the services, registry, clock and stream must
// outlive the registrar.
Registrar::Registrar(std::string baseFolder, Machine machine, std::ostream& out)
    : base_(WithTrailingSlash(std::move(baseFolder))), machine_(std::move(machine)), out_(out) {}

int Registrar::Run(const std::vector<std::string>& args) {
    const RegistrarSwitches switches = ParseRegistrarSwitches(args);
    // Credits win over the other switches: "/S" with "-cr" registers nothing.
    if (switches.credits) {
        out_ << kCredits << "\n\n";
        out_.flush();
        return 0;
    }
    out_ << kBannerTitle << '\n' << kBannerSubtitle << "\n\n";
    out_.flush();
    // "/U" turns the direction for both servers: "/S /R /U" unregisters both, while "/U" alone
    // prints the banner and touches neither.
    if (!switches.unregister) {
        if (switches.upsServer) Register(kUpsServer);
        if (switches.rsServer) Register(kRsServer);
    } else {
        if (switches.upsServer) Unregister(kUpsServer);
        if (switches.rsServer) Unregister(kRsServer);
    }
    return 0;
}

void Registrar::Register(const RegisteredServer& server) {
    const std::string_view program = machine_.isWinNT ? server.serviceProgram : server.trayProgram;
    // A missing program file skips the server without any output.
    if (!ProgramExists(program)) return;
    std::vector<std::string> dependencies;
    if (machine_.isWinNT && server.withDependencies) GetServiceDependencies(dependencies);
    // The service name doubles as the name of the RunServices value. Unregister passes the same
    // pair, so removal finds what was written here.
    InstallServer(base_ + std::string(program), server.displayName, server.serviceName, kRunServicesKey,
                  server.serviceName, dependencies);
}

void Registrar::Unregister(const RegisteredServer& server) {
    // Either program file tells that the server is installed here.
    if (!ProgramExists(server.serviceProgram) && !ProgramExists(server.trayProgram)) return;
    RemoveServer(server.displayName, server.serviceName, server.windowClass, kRunServicesKey, server.serviceName);
}

void Registrar::InstallServer(const std::string& programPath, std::string_view displayName,
                              std::string_view serviceName, std::string_view runServicesKey,
                              std::string_view runServicesValue, const std::vector<std::string>& dependencies) {
    WriteStep(fmt::format("Wait while installing \"{}\" service...", displayName));
    // Off NT the service manager is not asked and exists stays false, so a repeated install writes
    // the RunServices value again instead of reporting an error.
    const bool exists = machine_.isWinNT && machine_.services.State(serviceName) != platform::kServiceUnknown;
    if (exists) {
        WriteStep(fmt::format("ERROR: \"{}\" service is already installed\n", displayName));
        return;
    }
    bool installed = false;
    if (machine_.isWinNT) {
        installed =
            machine_.services.Create({std::string(serviceName), std::string(displayName), programPath, dependencies});
    } else {
        try {
            WriteRegString(runServicesKey, runServicesValue, programPath, machine_.registry);
            installed = true;
        } catch (const platform::RegistryError&) {
            installed = false;
        }
    }
    if (installed) {
        WriteDone();
    } else {
        WriteStep(fmt::format("ERROR while installing \"{}\" service...\n", displayName));
    }
}

void Registrar::RemoveServer(std::string_view displayName, std::string_view serviceName, std::string_view windowClass,
                             std::string_view runServicesKey, std::string_view runServicesValue) {
    WriteStep(fmt::format("Wait while stopping \"{}\" service...", displayName));
    const bool serviceExists = machine_.isWinNT && machine_.services.State(serviceName) != platform::kServiceUnknown;
    // An NT machine without the service takes the else branch too, closing the window and deleting
    // the RunServices value.
    if (serviceExists) {
        // Stopping comes before Delete, so the service is not removed while it is still being told
        // to stop.
        StopServiceAndWait(machine_.services, machine_.clock, serviceName);
        WriteDone();
        WriteStep(fmt::format("Wait while removing \"{}\" service...", displayName));
        machine_.services.Delete(serviceName);
    } else {
        // Calling an empty std::function would throw, so a machine without this callback skips the
        // closing.
        if (machine_.closeWindowByClass) machine_.closeWindowByClass(std::string(windowClass));
        WriteDone();
        WriteStep(fmt::format("Wait while removing \"{}\" service...", displayName));
        DeleteRegValue(runServicesKey, runServicesValue, machine_.registry);
    }
    WriteDone();
}

bool Registrar::ProgramExists(std::string_view relative) const {
    // With the error code overload, a path that cannot be examined answers false instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(base_ + std::string(relative), ec);
}

void Registrar::WriteStep(const std::string& text) {
    out_ << '\n' << text;
    out_.flush();
}

// A removal comes here twice and so asks the clock for 2000 ms in all.
void Registrar::WriteDone() {
    out_ << " Done.\n";
    out_.flush();
    machine_.clock.SleepMs(1000);
}

}  // namespace ondalink

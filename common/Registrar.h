#pragma once

// The registrar of the register program (Marrish), whose servers' names the
// configuration program shares: registers the UPS server and the remote-shutdown
// server to start with the machine, or stops and unregisters them. On the NT
// family (always, on Linux) they are the services QorVarrow (Haldane) and
// QorRsSrv (Carrowby); the 9x road writes RunServices values instead. It works
// from its own folder: a server counts as installed when its program file is
// there.

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/ServiceManager.h"

namespace ondalink {

struct RegistrarSwitches {
    bool upsServer = false;   // "/S", any case
    bool rsServer = false;    // "/R", any case
    bool unregister = false;  // "/U", any case
    bool credits = false;     // "-cr", exact case

    bool operator==(const RegistrarSwitches&) const = default;
};

// Every argument is tested against all four switches, each compared whole;
// others are ignored.
RegistrarSwitches ParseRegistrarSwitches(const std::vector<std::string>& args);

inline constexpr std::string_view kRunServicesKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

// One of the two servers.
struct RegisteredServer {
    std::string_view displayName;
    std::string_view serviceName;
    std::string_view serviceProgram;  // NT: the service's program
    std::string_view trayProgram;     // 9x: the program of the RunServices value
    std::string_view windowClass;     // closed when there is no service to stop
    bool withDependencies;            // the UPS server needs GetServiceDependencies
};

inline constexpr RegisteredServer kUpsServer = {"UPS Server", "QorVarrow",   "bin/Haldane",
                                                "bin/Varrow", "TFrmStart9x", true};
inline constexpr RegisteredServer kRsServer = {"RS System",    "QorRsSrv",     "bin/Carrowby",
                                               "bin/Fennwick", "TFrmFennwick", false};

class Registrar {
public:
    // What the program works on; the production main passes the machine's.
    struct Machine {
        platform::ServiceManager& services;
        platform::Registry& registry;
        platform::Clock& clock;
        // Asks the window of a class to close and waits until it is gone.
        std::function<void(const std::string& windowClass)> closeWindowByClass;
        bool isWinNT = true;
    };

    // baseFolder: the folder of the program file (a '/' is appended when missing).
    Registrar(std::string baseFolder, Machine machine, std::ostream& out);

    // The whole program for these arguments; the exit code, 0 in every case.
    int Run(const std::vector<std::string>& args);

    // Registers one server: a service on the NT family, a RunServices value
    // on 9x. An existing service is reported and left as it is.
    void InstallServer(const std::string& programPath, std::string_view displayName, std::string_view serviceName,
                       std::string_view runServicesKey, std::string_view runServicesValue,
                       const std::vector<std::string>& dependencies);
    // Stops and unregisters one server: the service when it exists, otherwise
    // its window and RunServices value. Results are not reported.
    void RemoveServer(std::string_view displayName, std::string_view serviceName, std::string_view windowClass,
                      std::string_view runServicesKey, std::string_view runServicesValue);

private:
    void Register(const RegisteredServer& server);
    void Unregister(const RegisteredServer& server);
    bool ProgramExists(std::string_view relative) const;
    // A line break, then the text without a line end, flushed.
    void WriteStep(const std::string& text);
    // " Done." and a line end, then a pause of 1000 ms.
    void WriteDone();

    std::string base_;
    Machine machine_;
    std::ostream& out_;
};

}  // namespace ondalink

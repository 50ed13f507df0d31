// Marrish: registers the Ondalink servers with the service manager, or stops
// and unregisters them ("/U"). "/S" the UPS server (service QorVarrow),
// "/R" the remote-shutdown server (service QorRsSrv). It works from the
// installation tree it lives in and always ends with exit code 0.
#include <iostream>
#include <string>
#include <vector>

#include "common/Registrar.h"
#include "common/WinUtils.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/ServiceManager.h"
#include "tools/ProgramFolder.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto services = platform::OpenServiceManager();
    Registrar::Machine machine{*services, platform::MachineRegistry(), platform::Clock::System(),
                               [](const std::string& windowClass) { CloseWindowByClass(windowClass); }, IsWinNT()};
    Registrar registrar(tools::OwnProgramFolder(), machine, std::cout);
    return registrar.Run(args);
}

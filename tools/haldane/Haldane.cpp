// Haldane: the service that runs the UPS server. Started by the service
// manager (without arguments; "/DEBUG" as an argument adds the server's
// traffic log), it starts bin/Varrow "/SRV", reports ready once the server's
// window is there, and watches it once a second. SIGTERM (or SIGINT) is the
// service stop: the server's window is closed and the program ends with 0.
// When the server goes away by itself the program ends with 1.

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/ServiceNotify.h"
#include "platform/SocketWait.h"
#include "platform/StopSignals.h"
#include "platform/UniqueFd.h"
#include "tools/haldane/QorVarrow.h"
#include "tools/haldane/UpsServerProcess.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    using namespace ondalink::tools;

    // The stop signals are taken from a signalfd between the timer's ticks.
    platform::UniqueFd signals = platform::BlockStopSignals();
    if (!signals) return 1;

    std::vector<std::string> params{std::string(TQorVarrow::kName)};
    params.insert(params.end(), argv + 1, argv + argc);

    UpsServerProcess server;
    TQorVarrow service(server, platform::Clock::System(), platform::MachineRegistry());
    if (!service.ServiceStart(params)) return 1;
    platform::NotifyServiceReady();

    for (;;) {
        const platform::FdWait ready =
            platform::WaitReadable(signals.Get(), static_cast<int>(TQorVarrow::kTimerIntervalMs));
        if (ready == platform::FdWait::Failed) return 1;
        if (ready == platform::FdWait::Ready) {
            service.ServiceStop();
            return 0;
        }
        if (ready == platform::FdWait::TimedOut && !service.TimerTimer()) return 1;
    }
}

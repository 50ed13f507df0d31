// bin/Teskal: the diagnostic host. "C<server>" and "P<port>" connect at once.
#include <string>
#include <vector>

#include "common/RegUtils.h"
#include "diag/host/FrmTeskal.h"
#include "gui/CloseRequests.h"
#include "gui/DesktopApplication.h"
#include "platform/Desktop.h"
#include "platform/StopSignals.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    if (!platform::HasDesktop()) {
        ShowErrorMessage("Teskal Monitor needs a desktop session.", false);
        return 1;
    }
    platform::UniqueFd stopFd = platform::BlockStopSignals(true);
    gui::DesktopApplication app(argc, argv, "Teskal Monitor");
    host::FrmTeskal window(GetInstallPath(false), GetLanguageFile(""), std::vector<std::string>(argv + 1, argv + argc),
                           platform::MachineRegistry());
    // SIGTERM closes the window as its Exit command does.
    gui::CloseRequests requests(window, [&window] { window.close(); });
    requests.WatchStopSignals(stopFd.Get());
    window.show();
    window.Start();
    return app.Exec();
}

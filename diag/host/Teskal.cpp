// bin/Teskal: the diagnostic host.
#include <string>
#include <vector>

#include "common/RegUtils.h"
#include "diag/host/FrmTeskal.h"
#include "gui/DesktopApplication.h"
#include "platform/Desktop.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    if (!platform::HasDesktop()) {
        ShowErrorMessage("Teskal Monitor needs a desktop session.", false);
        return 1;
    }
    gui::DesktopApplication app(argc, argv, "Teskal Monitor");
    const std::string install = GetInstallPath(false);
    host::FrmTeskal window(install, GetLanguageFile(""), std::vector<std::string>(argv + 1, argv + argc),
                           platform::MachineRegistry());
    window.show();
    window.Start();
    return app.Exec();
}

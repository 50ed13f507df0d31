// Binder: the window from which the suite's programs, documents and language
// are reached. One per desktop session; a second one brings the first forward.
#include <memory>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "desktop/binder/FrmBinder.h"
#include "gui/ProgramStart.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    gui::ProgramStart start({.name = binder::kBinderApplicationTitle,
                             .instance = gui::ProgramOptions::Instance::SessionSemaphore,
                             .instanceObject = binder::kBinderSemaphore,
                             .windowClass = binder::kBinderWindowClass,
                             .stopSignals = true});
    if (!start.OpenApplication(argc, argv)) return gui::ProgramStart::kNoDesktopExitCode;
    if (!start.ClaimInstance()) return 0;
    const std::string installPath = GetInstallPath(false);
    const std::string languageFile = GetLanguageFile("");
    if (installPath.empty() || languageFile.empty()) {
        ShowInvalidSetup();
        return 1;
    }
    binder::TFrmBinder window(installPath, languageFile, IsWinNT(), IsVistaOrLater(), binder::DefaultBinderUi(nullptr),
                              std::make_unique<binder::SystemLaunchProbe>());
    // The launcher answers ACTIVATE only: nobody closes it through its class.
    // A stop signal closes the window (after the language dialog or the
    // about box, when one is open).
    return start.Run(window,
                     {.activate = [&window] { gui::BringForward(window); }, .stop = [&window] { window.close(); }});
}

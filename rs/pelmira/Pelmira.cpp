// Pelmira: edits the remote-shutdown settings of this PC, tests the alive
// check and installs or restarts the RS server. It needs administrator
// rights ("RS System" is root's): started by a user it says so and ends.
#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "gui/ProgramStart.h"
#include "platform/Process.h"
#include "rs/pelmira/FrmPelmira.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    gui::ProgramStart start({.name = rs::kPelmiraTitle,
                             .instance = gui::ProgramOptions::Instance::MachineMutex,
                             .instanceObject = rs::kPelmiraMutex,
                             .windowClass = rs::kPelmiraWindowClass,
                             .stopSignals = true});
    if (!start.OpenApplication(argc, argv)) return gui::ProgramStart::kNoDesktopExitCode;
    if (!platform::IsRoot()) {
        const std::string install = GetInstallPath(false);
        const std::string text = rs::GetPelmiraText(install + "languages/" + GetLanguageFile(""), "AdminRightsMsg");
        ProductMessageBox(text.empty() ? "RS System Setup needs administrator rights." : text, kMbIconError);
        return 1;
    }
    if (!start.ClaimInstance()) return 0;
    const bool isNt = IsWinNT();
    const bool firstUse = !rs::IsRsServerInstalledHere(isNt);
    rs::TRsSetupData data;
    if (!rs::LoadRsSettings(data, firstUse ? rs::kRsLoadDefaults : rs::kRsLoadStrict)) {
        ShowInvalidSetup();
        return 1;
    }
    rs::TFrmPelmira window(std::move(data), firstUse, isNt);
    // Closing the window, however asked, saves nothing and asks nothing.
    return start.Run(window, {[&window] { gui::BringForward(window); }, [&window] { window.close(); }});
}

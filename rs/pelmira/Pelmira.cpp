// Pelmira: edits the remote-shutdown settings of this PC, tests the alive
// check and installs or restarts the RS server. It needs administrator
// rights ("RS System" is root's): started by a user it says so and ends.
#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <memory>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "gui/DesktopApplication.h"
#include "platform/Desktop.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/WindowClass.h"
#include "rs/pelmira/FrmPelmira.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    if (!platform::HasDesktop()) {
        std::fputs("This program needs a desktop session.\n", stderr);
        return 1;
    }
    gui::DesktopApplication app(argc, argv, rs::kPelmiraTitle);
    if (!platform::IsRoot()) {
        const std::string install = GetInstallPath(false);
        const std::string text = rs::GetPelmiraText(install + "languages/" + GetLanguageFile(""), "AdminRightsMsg");
        ProductMessageBox(text.empty() ? "RS System Setup needs administrator rights." : text, kMbIconError);
        return 1;
    }
    platform::NamedMutex instance;
    if (!CheckSingleInstance(instance, rs::kPelmiraMutex, "")) {
        ActivatePreviousInstance(rs::kPelmiraWindowClass);
        return 0;
    }
    const bool isNt = IsWinNT();
    const bool firstUse = !rs::IsRsServerInstalledHere(isNt);
    rs::TRsSetupData data;
    if (!rs::LoadRsSettings(data, firstUse ? rs::kRsLoadDefaults : rs::kRsLoadStrict)) {
        ShowInvalidSetup();
        return 1;
    }
    rs::TFrmPelmira window(std::move(data), firstUse, isNt);
    std::unique_ptr<platform::WindowClassOwner> windowClass;
    if (const auto dir = platform::PrepareObjectDir(platform::ScopeOfObject(rs::kPelmiraWindowClass))) {
        windowClass = platform::WindowClassOwner::Create(*dir, rs::kPelmiraWindowClass, [&window](auto command) {
            auto show = [&window] { window.showNormal(), window.raise(), window.activateWindow(); };
            if (command == platform::WindowCommand::Activate) QMetaObject::invokeMethod(&window, show);
            if (command == platform::WindowCommand::Close)
                QMetaObject::invokeMethod(&window, [&window] { window.close(); });
        });
    }
    if (const QScreen* screen = QApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
    window.show();
    const int code = app.Exec();
    windowClass.reset();
    return code;
}

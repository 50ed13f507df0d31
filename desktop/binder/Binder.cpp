// Binder: the window from which the suite's programs, documents and language
// are reached. One per desktop session; a second one brings the first forward.
#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <memory>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "desktop/binder/FrmBinder.h"
#include "gui/DesktopApplication.h"
#include "platform/Desktop.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/WindowClass.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    if (!platform::HasDesktop()) {
        std::fputs("This program needs a desktop session.\n", stderr);
        return 1;
    }
    gui::DesktopApplication app(argc, argv, binder::kBinderApplicationTitle);

    const auto dir = platform::PrepareObjectDir(platform::ScopeOfObject(binder::kBinderSemaphore));
    platform::NamedSemaphore semaphore;
    bool existed = false;
    if (dir && semaphore.Open(*dir, binder::kBinderSemaphore, 1, &existed) && existed) {
        semaphore.Close();
        ActivatePreviousInstance(binder::kBinderWindowClass);
        return 0;
    }
    const std::string installPath = GetInstallPath(false);
    const std::string languageFile = GetLanguageFile("");
    if (installPath.empty() || languageFile.empty()) {
        ShowInvalidSetup();
        return 1;
    }
    binder::TFrmBinder window(installPath, languageFile, IsWinNT(), IsVistaOrLater(), binder::DefaultBinderUi(nullptr),
                              std::make_unique<binder::SystemLaunchProbe>());
    std::unique_ptr<platform::WindowClassOwner> windowClass;
    if (dir) {
        windowClass = platform::WindowClassOwner::Create(*dir, binder::kBinderWindowClass, [&window](auto command) {
            if (command != platform::WindowCommand::Activate) return;
            QMetaObject::invokeMethod(&window,
                                      [&window] { window.showNormal(), window.raise(), window.activateWindow(); });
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

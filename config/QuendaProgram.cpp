#include "config/QuendaProgram.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "config/FrmQuenda.h"
#include "config/QuendaCore.h"
#include "config/SystemServerControl.h"
#include "platform/FileRegistry.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/WindowClass.h"
#include "rs/fennwick/QtDesktopUi.h"

namespace ondalink::config {
namespace {

constexpr const char* kAdminRightsFallback =
    "The UPS Server configuration needs administrator rights.\nStart it from the Ondalink launcher.";

// A display Qt can open, or a platform chosen for it (offscreen in tests).
bool HasDesktop() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// The tray program's boxes, with a help that opens the help page at the
// context's section in the desktop's browser.
class QuendaDesktopUi final : public DesktopUi {
public:
    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
        return boxes_.ShowMessageBox(text, caption, flags);
    }
    void SetCursor(int cursor) override { boxes_.SetCursor(cursor); }
    void ShowHelp(const std::string& helpFile, int context) override {
        QUrl url = QUrl::fromLocalFile(QString::fromStdString(helpFile));
        url.setFragment(QString("context-%1").arg(context));
        QDesktopServices::openUrl(url);
    }
    void Beep() override { boxes_.Beep(); }

private:
    rs::QtDesktopUi boxes_;
};

std::string AdminRightsText(platform::Registry& registry) {
    const std::string install = GetInstallPath(false, registry);
    const std::string language = install.empty() ? std::string() : GetLanguageFile(install, registry);
    const std::string text = language.empty()
                                 ? std::string()
                                 : ReadLangText(install + "languages/" + language, "QUENDA", "AdminRightsNeeded");
    return text.empty() ? kAdminRightsFallback : ExpandLineBreaks(text);
}

}  // namespace

int RunQuenda(int argc, char** argv) {
    if (!HasDesktop()) {
        std::fputs("Quenda: no desktop session to show the window in.\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("UPS Server Configuration");
    DesktopUiHook::Instance().Install(std::make_shared<QuendaDesktopUi>());

    platform::FileRegistry machine(platform::RegistryDir());
    if (!HasAdministratorRights(machine)) {
        ShowErrorMessage(AdminRightsText(machine), false);
        return 1;
    }
    platform::NamedMutex instance;
    if (!CheckSingleInstance(instance, kQuendaMutex, "")) {
        ActivatePreviousInstance(kQuendaWindowClass);
        return 0;
    }

    SystemServerControl server(GetInstallPath(false, machine));
    QuendaCore core({machine, server});
    switch (core.FormCreate()) {
        case QuendaCore::StartResult::InvalidSetup:
            ShowInvalidSetup();
            return 1;
        case QuendaCore::StartResult::ModelDatabase:
            ShowErrorMessage(core.Text(std::to_string(kErrModelDatabase), "ERRORS"), false);
            return 1;
        case QuendaCore::StartResult::Ready:
            break;
    }
    server.SetInstallPath(core.InstallPath());

    TFrmQuenda window(core, QCoreApplication::applicationFilePath().toStdString());
    std::unique_ptr<platform::WindowClassOwner> windowClass;
    if (auto dir = platform::PrepareObjectDir(platform::ScopeOfObject(kQuendaWindowClass))) {
        windowClass =
            platform::WindowClassOwner::Create(*dir, kQuendaWindowClass, [&window](platform::WindowCommand c) {
                QMetaObject::invokeMethod(
                    &window,
                    [&window, c] {
                        if (c == platform::WindowCommand::Activate) {
                            window.BringToFront();
                        } else {
                            window.reject();
                        }
                    },
                    Qt::QueuedConnection);
            });
    }
    if (!window.AskMainPassword()) return 0;
    window.show();
    window.exec();
    // The window class goes before the window its handler posts to.
    windowClass.reset();
    return 0;
}

}  // namespace ondalink::config

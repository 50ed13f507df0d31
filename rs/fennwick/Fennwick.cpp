// Fennwick: the remote-shutdown server as a tray program of the desktop
// session. It runs only with "/DEBUG" (the service Carrowby is the server of
// this platform); the window class TFrmFennwick's close command and SIGTERM
// stop it without asking.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/WinUtils.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"
#include "platform/UniqueFd.h"
#include "platform/WindowClass.h"
#include "rs/core/RsActions.h"
#include "rs/fennwick/FennwickStart.h"
#include "rs/fennwick/FrmFennwick.h"
#include "rs/fennwick/QtDesktopUi.h"

namespace {

// A display Qt can open, or a platform chosen for it (offscreen in tests).
bool HasDesktop() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

void WriteStderr(const std::string& text) {
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ondalink;
    platform::UniqueFd stopFd = platform::BlockStopSignals(true);

    const std::vector<std::string> parameters(argv + 1, argv + argc);
    std::unique_ptr<QApplication> app;
    if (HasDesktop()) {
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName("RS Server");
        QApplication::setQuitOnLastWindowClosed(false);
        DesktopUiHook::Instance().Install(std::make_shared<rs::QtDesktopUi>());
    }

    platform::NamedMutex instance;
    if (!CheckSingleInstance(instance, rs::kRsServerMutex, rs::kRsAlreadyRunning)) {
        return 1;
    }
    const bool runs = rs::IsDebugSwitch(parameters) || !IsWinNT();
    if (runs && !app) {
        WriteStderr("Fennwick: no desktop session to show the tray icon in.\n");
        return 1;
    }

    const bool vista = IsVistaOrLater();
    rs::RsSystemActions actions(vista);
    rs::RsServerConfig config;
    config.actions = &actions;
    config.isNt = IsWinNT();
    config.isVista = vista;
    rs::TFennwick fennwick(config);
    if (!fennwick.FormCreate(parameters)) {
        return 1;
    }

    int exitCode = 0;
    {
        rs::TFrmFennwick window(fennwick);
        std::string error;
        std::unique_ptr<platform::WindowClassOwner> windowClass;
        if (auto dir = platform::PrepareObjectDir(platform::ScopeOfObject(rs::kFennwickWindowClass), &error)) {
            windowClass = platform::WindowClassOwner::Create(
                *dir, rs::kFennwickWindowClass,
                [&window](platform::WindowCommand command) {
                    if (command == platform::WindowCommand::Close) {
                        QMetaObject::invokeMethod(
                            &window, [&window] { window.CloseWithoutAsking(); }, Qt::QueuedConnection);
                    }
                },
                &error);
        }
        if (!windowClass) {
            WriteStderr("Fennwick: window class " + std::string(rs::kFennwickWindowClass) + ": " + error + "\n");
        }
        QSocketNotifier stopNotifier(stopFd.Get(), QSocketNotifier::Read);
        QObject::connect(&stopNotifier, &QSocketNotifier::activated, &window, [&window, &stopFd] {
            signalfd_siginfo info;
            while (::read(stopFd.Get(), &info, sizeof info) == sizeof info) {
            }
            window.CloseWithoutAsking();
        });
        exitCode = app->exec();
        // The window class goes before the window its handler posts to.
        windowClass.reset();
    }
    return exitCode;
}

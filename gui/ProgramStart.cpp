/*
 * Takes a windowed program from its launch to its exit code: OpenApplication, then ClaimInstance,
 * then Run. Two CloseRequests divide the listening: stopRequests_ watches the signals from the
 * opening on, requests_ serves the window class during Run alone. Stop joins them, leaving
 * stopped_ for a Run still to come and calling stop_ while one is active.
 */
#include "gui/ProgramStart.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <cstdio>

#include "common/WinUtils.h"
#include "gui/CloseRequests.h"
#include "gui/DesktopApplication.h"
#include "platform/Desktop.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"

namespace ondalink::gui {

struct ProgramStart::Claims {
    platform::NamedMutex mutex;
    platform::NamedSemaphore semaphore;
};

void BringForward(QWidget& window) {
    window.showNormal();
    window.raise();
    window.activateWindow();
}

ProgramStart::ProgramStart(ProgramOptions options)
    : options_(std::move(options)), claims_(std::make_unique<Claims>()) {}

// Defined here, where Claims and the other types behind the unique_ptr members are complete, which
// deleting them requires.
ProgramStart::~ProgramStart() = default;

bool ProgramStart::OpenApplication(int& argc, char** argv) {
    if (!platform::HasDesktop()) {
        if (options_.errorBoxWithoutDesktop) {
            ShowErrorMessage(options_.noDesktopText, false);
        } else {
            std::fprintf(stderr, "%s\n", options_.noDesktopText.c_str());
        }
        return false;
    }
    // Blocked before the toolkit starts its threads, so that none of them
    // takes the signal instead of the descriptor.
    if (options_.stopSignals) stopFd_ = platform::BlockStopSignals(true);
    app_ = std::make_unique<DesktopApplication>(argc, argv, options_.name);
    if (options_.stopSignals) {
        // Watched from here, not only from Run: a box main shows before the
        // window (a refusal, a damaged setting) must end on a stop too.
        stopRequests_ = std::make_unique<CloseRequests>(*QCoreApplication::instance(), [this] { Stop(); });
        stopRequests_->WatchStopSignals(stopFd_.Get());
    }
    return true;
}

void ProgramStart::Stop() {
    // Recorded even when stop_ is empty, so that a signal taken before Run makes Run return 0
    // without showing the window.
    stopped_ = true;
    if (stop_) stop_();
}

bool ProgramStart::ClaimInstance() {
    switch (options_.instance) {
        case ProgramOptions::Instance::None:
            return true;
        case ProgramOptions::Instance::MachineMutex:
            if (CheckSingleInstance(claims_->mutex, options_.instanceObject, "")) return true;
            break;
        case ProgramOptions::Instance::SessionSemaphore: {
            const auto dir = platform::PrepareObjectDir(platform::ScopeOfObject(options_.instanceObject));
            bool existed = false;
            // This start gives way only when the folder was prepared, the semaphore opened and it
            // had existed before; a failure of either step counts as being the first.
            if (!dir || !claims_->semaphore.Open(*dir, options_.instanceObject, 1, &existed) || !existed) return true;
            claims_->semaphore.Close();
            break;
        }
    }
    if (!options_.windowClass.empty()) ActivatePreviousInstance(options_.windowClass);
    return false;
}

int ProgramStart::Run(QWidget& window, WindowCommands commands, std::function<int()> show) {
    if (stopped_) return 0;
    // The first one set of commands.stop, commands.close and the window's own close. It goes into
    // stop_ and not to requests_, because stopRequests_ already watches the signal descriptor and
    // reaches it through Stop.
    stop_ = commands.stop ? commands.stop : commands.close ? commands.close : [&window] { window.close(); };
    requests_ = std::make_unique<CloseRequests>(window, commands.close);
    if (!options_.windowClass.empty()) {
        std::string ignored;
        requests_->OwnWindowClass(options_.windowClass, &ignored, commands.activate);
    }
    if (!show) {
        show = [this, &window] {
            if (const QScreen* screen = QApplication::primaryScreen(); screen != nullptr && options_.centered) {
                // The window's rect starts at (0, 0), so the difference is its new top left
                // corner: with the screen's centre at (960, 540) and the window's at (200, 150),
                // it moves to (760, 390).
                window.move(screen->availableGeometry().center() - window.rect().center());
            }
            window.show();
            return app_->Exec();
        };
    }
    const int code = show();
    requests_.reset();
    // stop_ may refer to window, which the caller may destroy after this; a later signal then only
    // sets stopped_.
    stop_ = nullptr;
    return code;
}

}  // namespace ondalink::gui

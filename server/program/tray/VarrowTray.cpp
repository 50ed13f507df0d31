// libVarrowTray.so: the desktop face of the UPS server. Loaded by bin/Varrow
// only when a desktop is there and "/SRV" was not given; it shows the tray
// icon and the hidden TFrmStart9x window, and drives the server's two ticks
// with QTimers. Everything the server does stays in the program.
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

#include "gui/DesktopApplication.h"
#include "server/program/ServerFrontEnd.h"
#include "server/program/tray/FrmStart9x.h"

namespace {

using ondalink::server::ServerFrontEnd;

// The two timers of the server on the Qt event loop. A timer is stopped
// while its handler runs and restarted afterwards unless the handler (or
// another tick) disabled it meanwhile.
class QtTimers final : public ondalink::server::TimerControl {
public:
    QtTimers(ServerFrontEnd& program, QObject* context) : program_(program), context_(context) {
        main_.timer.setInterval(ondalink::server::kMainTickMs);
        command_.timer.setInterval(ondalink::server::kCommandTickMs);
        QObject::connect(&main_.timer, &QTimer::timeout, [this] { Run(main_, [this] { program_.MainTick(); }); });
        QObject::connect(&command_.timer, &QTimer::timeout,
                         [this] { Run(command_, [this] { program_.CommandTick(); }); });
    }
    void SetMainTimerEnabled(bool enabled) override { Enable(main_, enabled); }
    void SetCommandTimerEnabled(bool enabled) override { Enable(command_, enabled); }
    void KickCommandTick() override {
        // Any thread: the tick runs in the window's thread.
        QMetaObject::invokeMethod(
            context_,
            [this] {
                if (command_.enabled) Run(command_, [this] { program_.CommandTick(); });
            },
            Qt::QueuedConnection);
    }

private:
    struct Tick {
        QTimer timer;
        bool enabled = false;
        bool running = false;
    };
    static void Enable(Tick& tick, bool enabled) {
        tick.enabled = enabled;
        if (tick.running) return;
        if (enabled && !tick.timer.isActive()) tick.timer.start();
        if (!enabled) tick.timer.stop();
    }
    template <typename F>
    static void Run(Tick& tick, F handler) {
        if (tick.running) return;
        tick.running = true;
        tick.timer.stop();
        handler();
        tick.running = false;
        if (tick.enabled) tick.timer.start();
    }

    ServerFrontEnd& program_;
    QObject* context_;
    Tick main_;
    Tick command_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int VarrowTrayRun(ServerFrontEnd* program, int argc, char** argv) {
    using namespace ondalink;
    static int qtArgc = argc;
    // The boxes of the server's code go through the program's hook, not
    // this library's copy of it.
    gui::DesktopApplication app(qtArgc, argv, "UPS Server",
                                [program](std::shared_ptr<DesktopUi> ui) { program->InstallDesktopUi(std::move(ui)); });
    QtTimers timers(*program, QCoreApplication::instance());
    if (!program->Start(timers)) return 1;
    server::TFrmStart9x window(*program);

    std::unique_ptr<QSocketNotifier> closeSignals;
    if (program->CloseSignalFd() >= 0) {
        closeSignals = std::make_unique<QSocketNotifier>(program->CloseSignalFd(), QSocketNotifier::Read);
        QObject::connect(closeSignals.get(), &QSocketNotifier::activated, [program] { program->ReadCloseSignal(); });
    }
    program->RouteCloseRequests(
        [](ServerFrontEnd::Work work) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
        },
        [&window] { window.CloseWithoutAsking(); });
    const int code = app.Exec();
    program->RouteCloseRequests(nullptr, nullptr);
    return code;
}

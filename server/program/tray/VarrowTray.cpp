// libVarrowTray.so: the desktop face of the UPS server. Loaded by bin/Varrow
// only when a desktop is there and "/SRV" was not given; it shows the tray
// icon and the hidden TFrmStart9x window, and drives the server's two ticks
// with QTimers. Everything the server does stays in the program.
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "server/program/ServerFrontEnd.h"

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

QIcon MakeIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2e, 0x7d, 0x32));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(3, 8, 24, 18, 3, 3);
    p.drawRect(27, 13, 3, 8);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(14);
    p.setFont(font);
    p.drawText(QRect(3, 8, 24, 18), Qt::AlignCenter, "U");
    return QIcon(pixmap);
}

// The server's only window: hidden, shown by About.
class FrmStart9x final : public QWidget {
public:
    explicit FrmStart9x(ServerFrontEnd& program) : program_(program) {
        setObjectName("TFrmStart9x");
        setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                       Qt::WindowCloseButtonHint);
        auto* layout = new QVBoxLayout(this);
        lblServer_ = new QLabel("UPS Server is running...", this);
        QFont bold = lblServer_->font();
        bold.setBold(true);
        lblServer_->setFont(bold);
        lblServer_->setTextFormat(Qt::PlainText);
        lblVersione_ = new QLabel(this);
        lblVersione_->setTextFormat(Qt::PlainText);
        layout->addWidget(lblServer_);
        layout->addWidget(lblVersione_);
    }
    std::function<void()> onExit;

    void About() {
        lblVersione_->setText(QString::fromStdString(program_.VersionText()));
        showNormal();
        raise();
        activateWindow();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The close button is the Exit command; the window itself only hides.
        event->ignore();
        if (onExit) onExit();
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange && isMinimized()) {
            QTimer::singleShot(0, this, [this] { hide(); });
        }
        QWidget::changeEvent(event);
    }

private:
    ServerFrontEnd& program_;
    QLabel* lblServer_ = nullptr;
    QLabel* lblVersione_ = nullptr;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int VarrowTrayRun(ServerFrontEnd* program, int argc, char** argv) {
    static int qtArgc = argc;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName("UPS Server");
    QApplication::setQuitOnLastWindowClosed(false);

    FrmStart9x window(*program);
    QtTimers timers(*program, &app);
    if (!program->Start(timers)) return 1;
    window.setWindowTitle("Ondalink");

    QSystemTrayIcon tray(MakeIcon());
    tray.setToolTip("Ondalink - UPS Server");
    QMenu menu;
    QAction* about = menu.addAction("About...");
    menu.setDefaultAction(about);
    menu.addSeparator();
    QAction* exit = menu.addAction("Exit");
    tray.setContextMenu(&menu);

    // TimerIcona: the icon appears once a tray exists (the panel may start later).
    QTimer timerIcona;
    timerIcona.setInterval(10000);
    auto addIcon = [&] {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
        tray.show();
        timerIcona.stop();
        return true;
    };
    QObject::connect(&timerIcona, &QTimer::timeout, addIcon);
    if (!addIcon()) timerIcona.start();

    bool closing = false;
    auto close = [&] {
        if (closing) return;
        closing = true;
        timerIcona.stop();
        program->Stop();
        tray.hide();
        QApplication::quit();
    };
    auto askExit = [&] {
        QMessageBox box(QMessageBox::Question, "Ondalink", QString::fromStdString(program->StopQuestion()),
                        QMessageBox::Yes | QMessageBox::No);
        box.setTextFormat(Qt::PlainText);
        if (box.exec() == QMessageBox::Yes) close();
    };
    window.onExit = askExit;
    QObject::connect(about, &QAction::triggered, [&] { window.About(); });
    QObject::connect(exit, &QAction::triggered, askExit);
    QObject::connect(&tray, &QSystemTrayIcon::activated, [&](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) window.About();
    });

    std::unique_ptr<QSocketNotifier> closeSignals;
    if (program->CloseSignalFd() >= 0) {
        closeSignals = std::make_unique<QSocketNotifier>(program->CloseSignalFd(), QSocketNotifier::Read);
        QObject::connect(closeSignals.get(), &QSocketNotifier::activated, [&] { program->ReadCloseSignal(); });
    }
    program->RouteCloseRequests(
        [&app](ServerFrontEnd::Work work) { QMetaObject::invokeMethod(&app, std::move(work), Qt::QueuedConnection); },
        close);
    int code = QApplication::exec();
    program->RouteCloseRequests(nullptr, nullptr);
    if (!closing) program->Stop();
    return code;
}

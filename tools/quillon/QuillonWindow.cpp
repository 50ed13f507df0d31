/*
 * Shows the countdown and turns the closing of the window into the shutdown. Start arms the timer,
 * each tick lowers countdown_ and refreshes the label, and the last tick calls close(). That leads
 * to closeEvent, the one place that runs onClose_, just as a close by hand does. The closed_ flag
 * is shared by closeEvent and Stop and decides whether the callback still runs.
 */
#include "tools/quillon/QuillonWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/Widgets.h"

namespace ondalink::tools {

FrmMain::FrmMain(int32_t seconds, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      countdown_(seconds),
      onClose_(std::move(onClose)) {
    setObjectName("TFrmMain");
    setWindowTitle("Ondalink");

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setFixedSize(34, 34);

    lblAdvise_ = new QLabel(kSaveDataText, this);
    lblAdvise_->setObjectName("lblAdvise");
    lblAdvise_->setTextFormat(Qt::PlainText);
    QFont bold = lblAdvise_->font();
    bold.setBold(true);
    lblAdvise_->setFont(bold);

    lblMsg_ = new QLabel(this);
    lblMsg_->setObjectName("lblMsg");
    lblMsg_->setTextFormat(Qt::PlainText);
    lblMsg_->setText(gui::Q(countdown_.Text()));

    auto* texts = new QVBoxLayout;
    texts->addWidget(lblAdvise_);
    texts->addWidget(lblMsg_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 24, 16);
    row->setSpacing(16);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts);

    timerShut_ = new QTimer(this);
    timerShut_->setObjectName("TimerShut");
    timerShut_->setInterval(1000);
    QObject::connect(timerShut_, &QTimer::timeout, this, [this] { TimerShutTimer(); });

    // The first text is already set, so the size hint covers it; the width is at least 320.
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Needs the fixed size set above, because rect() supplies the half width and height to
        // subtract.
        move(screen->availableGeometry().center() - rect().center());
    }
}

void FrmMain::Start() {
    QApplication::beep();
    lblMsg_->setText(gui::Q(countdown_.Text()));
    timerShut_->start();
}

void FrmMain::TimerShutTimer() {
    // Disabled while the handler runs, as every timer of the suite.
    timerShut_->stop();
    const bool due = countdown_.Tick();
    lblMsg_->setText(gui::Q(countdown_.Text()));
    // Tick gives false for a countdown that was at 0 from the start, so Finished is asked too;
    // such a window closes at its first tick.
    if (due || countdown_.Finished()) {
        close();
        return;
    }
    timerShut_->start();
}

void FrmMain::Stop() {
    timerShut_->stop();
    // The shutdown is passed over as if it had run already.
    closed_ = true;
    // closeEvent still runs, but finds closed_ set and skips the callback.
    close();
}

QString FrmMain::MessageText() const {
    return lblMsg_->text();
}

bool FrmMain::TimerActive() const {
    return timerShut_->isActive();
}

void FrmMain::closeEvent(QCloseEvent* event) {
    timerShut_->stop();
    // There is no cancel: however the window closes, the shutdown runs.
    if (!closed_) {
        // Set before the callback, so that another close arriving while it runs cannot start a
        // second shutdown.
        closed_ = true;
        if (onClose_) onClose_();
    }
    event->accept();
}

}  // namespace ondalink::tools

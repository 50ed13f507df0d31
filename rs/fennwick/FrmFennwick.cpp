#include "rs/fennwick/FrmFennwick.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "common/WinUtils.h"

namespace ondalink::rs {
namespace {

constexpr int kTimerIconaMs = 10000;
// How often the loop looks at the core's alive timer, whose period is whole
// seconds.
constexpr int kMainTimerPollMs = 250;

}  // namespace

TFrmFennwick::TFrmFennwick(TFennwick& fennwick, QWidget* parent) : QWidget(parent), fennwick_(fennwick) {
    setWindowTitle(kProductTitle);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* running = new QLabel(kFennwickRunningText, this);
    running->setTextFormat(Qt::PlainText);
    lblRelease_ = new QLabel(this);
    lblRelease_->setTextFormat(Qt::PlainText);
    layout->addWidget(running);
    layout->addWidget(lblRelease_);

    popupMenu_ = new QMenu(this);
    QAction* about = popupMenu_->addAction("About...");
    popupMenu_->setDefaultAction(about);
    popupMenu_->addSeparator();
    QAction* exit = popupMenu_->addAction("Exit");
    connect(about, &QAction::triggered, this, [this] { mnuAboutClick(); });
    connect(exit, &QAction::triggered, this, [this] { mnuExitClick(); });

    trayIcon_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_DriveNetIcon), this);
    trayIcon_->setToolTip(kFennwickTrayTip);
    trayIcon_->setContextMenu(popupMenu_);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) TrayMessage(kMsgTrayCallback, kMouseLeftDoubleClick);
    });

    // The tray may appear after the program (a panel that starts later).
    timerIcona_ = new QTimer(this);
    timerIcona_->setInterval(kTimerIconaMs);
    connect(timerIcona_, &QTimer::timeout, this, [this] { TimerIconaTimer(); });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_->show();
    } else {
        timerIcona_->start();
    }

    mainTimer_ = new QTimer(this);
    mainTimer_->setInterval(kMainTimerPollMs);
    connect(mainTimer_, &QTimer::timeout, this, [this] { fennwick_.Server().PollMainTimer(); });
    mainTimer_->start();
}

TFrmFennwick::~TFrmFennwick() {
    FormClose();
}

void TFrmFennwick::mnuAboutClick() {
    lblRelease_->setText(QString::fromStdString(GetFileVersionText("/proc/self/exe")));
    showNormal();
    raise();
    activateWindow();
}

void TFrmFennwick::mnuExitClick() {
    if (fennwick_.ConfirmExit()) {
        CloseWithoutAsking();
    }
}

void TFrmFennwick::CloseWithoutAsking() {
    closeConfirmed_ = true;
    close();
    FormClose();
    QApplication::quit();
}

void TFrmFennwick::TrayMessage(unsigned message, long mouseCode) {
    switch (FennwickMessageActionOf(message, mouseCode)) {
        case FennwickMessageAction::ShowMenu:
            popupMenu_->popup(QCursor::pos());
            break;
        case FennwickMessageAction::ShowAbout:
            mnuAboutClick();
            break;
        case FennwickMessageAction::RetryTrayIcon:
            timerIcona_->start();
            break;
        case FennwickMessageAction::Default:
            break;
    }
}

void TFrmFennwick::closeEvent(QCloseEvent* event) {
    // The window's close button is the Exit command.
    if (closeConfirmed_) {
        event->accept();
        return;
    }
    event->ignore();
    mnuExitClick();
}

void TFrmFennwick::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        QTimer::singleShot(0, this, [this] { hide(); });
    }
}

void TFrmFennwick::TimerIconaTimer() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_->show();
        timerIcona_->stop();
    }
}

void TFrmFennwick::FormClose() {
    if (closed_) {
        return;
    }
    closed_ = true;
    timerIcona_->stop();
    mainTimer_->stop();
    fennwick_.FormClose();
    trayIcon_->hide();
}

}  // namespace ondalink::rs

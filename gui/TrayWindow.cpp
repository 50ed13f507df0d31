/*
 * Runs a program from its tray icon, with one window that the constructor leaves hidden and
 * ShowAbout reuses. Icon clicks pass through HandleTrayEvent and the TrayActionOf table, while the
 * menu items call ShowAbout and RequestExit directly. The Exit item and the close button both need
 * ConfirmExit's consent before CloseWithoutAsking closes the window, runs Finish and quits the
 * event loop.
 */
#include "gui/TrayWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/Widgets.h"

namespace ondalink::gui {

TrayWindow::TrayWindow(const QString& title, const QIcon& icon, const QString& toolTip, const QString& runningText,
                       QWidget* parent)
    : QWidget(parent) {
    // Without this, closing the last visible window could end the program while its icon still
    // serves. CloseWithoutAsking therefore has to call quit itself.
    QApplication::setQuitOnLastWindowClosed(false);
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    lblRunning_ = new QLabel(runningText, this);
    lblRunning_->setTextFormat(Qt::PlainText);
    lblAbout_ = new QLabel(this);
    lblAbout_->setTextFormat(Qt::PlainText);
    layout->addWidget(lblRunning_);
    layout->addWidget(lblAbout_);

    menu_ = new QMenu(this);
    QAction* about = menu_->addAction("About...");
    menu_->setDefaultAction(about);
    menu_->addSeparator();
    QAction* exit = menu_->addAction("Exit");
    connect(about, &QAction::triggered, this, [this] { ShowAbout(); });
    connect(exit, &QAction::triggered, this, [this] { RequestExit(); });

    trayIcon_ = new QSystemTrayIcon(icon, this);
    trayIcon_->setToolTip(toolTip);
    // Every tray protocol shows this menu on the menu button by itself.
    trayIcon_->setContextMenu(menu_);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons are passed over, the menu button's among them: forwarding it would ask for
        // the menu a second time.
        if (reason == QSystemTrayIcon::DoubleClick) HandleTrayEvent(TrayEvent::DoubleClick);
        if (reason == QSystemTrayIcon::Trigger) HandleTrayEvent(TrayEvent::Click);
    });

    // The tray may appear after the program (a panel that starts later).
    timerIcon_ = new QTimer(this);
    timerIcon_->setInterval(kTrayRetryMs);
    connect(timerIcon_, &QTimer::timeout, this, [this] { RetryTrayIcon(); });
    // The first try is made at once, and comes last because it uses both trayIcon_ and timerIcon_.
    RetryTrayIcon();
}

TrayWindow::~TrayWindow() = default;

void TrayWindow::ShowAbout() {
    // The text is asked for at each showing, so one that changes while the program runs is
    // current.
    lblAbout_->setText(Q(AboutText()));
    showNormal();
    raise();
    activateWindow();
}

void TrayWindow::RequestExit() {
    if (ConfirmExit()) CloseWithoutAsking();
}

void TrayWindow::CloseWithoutAsking() {
    // Must be set before close: otherwise closeEvent would ignore the event and start RequestExit
    // again.
    closeConfirmed_ = true;
    close();
    Finish();
    QApplication::quit();
}

void TrayWindow::HandleTrayEvent(TrayEvent event) {
    switch (TrayActionOf(event)) {
        case TrayAction::ShowMenu:
            menu_->popup(QCursor::pos());
            break;
        case TrayAction::ShowAbout:
            ShowAbout();
            break;
        case TrayAction::RetryTrayIcon:
            RetryTrayIcon();
            break;
        case TrayAction::None:
            break;
    }
}

void TrayWindow::Finish() {
    if (finished_) return;
    // Set before Stopping, so that a nested or later call returns at once and Stopping runs a
    // single time. It also keeps RetryTrayIcon from showing the icon again or restarting the
    // timer.
    finished_ = true;
    timerIcon_->stop();
    Stopping();
    trayIcon_->hide();
}

void TrayWindow::closeEvent(QCloseEvent* event) {
    if (closeConfirmed_) {
        event->accept();
        return;
    }
    // The close button is the Exit command; the window itself stays.
    event->ignore();
    RequestExit();
}

void TrayWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        // Hiding waits for the event loop, so it does not happen inside the state change still
        // being handled. ShowAbout's showNormal later undoes both the hiding and the minimizing.
        QTimer::singleShot(0, this, [this] { hide(); });
    }
}

void TrayWindow::RetryTrayIcon() {
    if (finished_) return;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_->show();
        timerIcon_->stop();
    } else if (!timerIcon_->isActive()) {
        // Only an idle timer is started, since start on a running one would begin its interval
        // anew. Tries then follow every 10000 ms, ten seconds, until a tray is found.
        timerIcon_->start();
    }
}

}  // namespace ondalink::gui

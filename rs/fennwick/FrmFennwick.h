#pragma once

// The tray program's window: hidden at start, shown by About; its tray icon
// carries the menu (About..., Exit). Everything it decides comes from
// TFennwick.

#include <QWidget>

#include "rs/fennwick/FennwickStart.h"

class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace ondalink::rs {

class TFrmFennwick : public QWidget {
public:
    // fennwick must have started (FormCreate true) and outlive the window.
    explicit TFrmFennwick(TFennwick& fennwick, QWidget* parent = nullptr);
    ~TFrmFennwick() override;

    // Shows the version of the program file and brings the window forward.
    void mnuAboutClick();
    // Asks "StopQuest"; Yes closes the window, which ends the program.
    void mnuExitClick();
    // Closes without asking (the close command of the window class, SIGTERM).
    void CloseWithoutAsking();
    // The tray icon's activation, as the tray callback message.
    void TrayMessage(unsigned message, long mouseCode);

    QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
    const QLabel* ReleaseLabel() const { return lblRelease_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void TimerIconaTimer();
    void FormClose();

    TFennwick& fennwick_;
    QLabel* lblRelease_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QTimer* timerIcona_ = nullptr;
    QTimer* mainTimer_ = nullptr;
    bool closeConfirmed_ = false;
    bool closed_ = false;
};

}  // namespace ondalink::rs

#pragma once

// The window of a tray program: hidden at start, shown by About (the icon's
// menu or a double click on it), hidden again when minimised. The icon's
// menu holds "About..." and "Exit"; the window's close button means Exit.
// While no system tray exists the icon is tried again every 10 s. A program
// derives its window from this and says what Exit asks, what the About
// window shows and how the program stops.

#include <QWidget>
#include <string>

#include "gui/TrayEvents.h"

class QIcon;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace ondalink::gui {

class TrayWindow : public QWidget {
public:
    // title: the window's; toolTip: the icon's; runningText: the window's
    // first line. Does not show the window. A tray program keeps running
    // while its window is hidden: the application no longer quits when its
    // last window closes.
    TrayWindow(const QString& title, const QIcon& icon, const QString& toolTip, const QString& runningText,
               QWidget* parent = nullptr);
    ~TrayWindow() override;

    // About: AboutText() below the first line; the window shown and raised.
    void ShowAbout();
    // Exit: when ConfirmExit() agrees, CloseWithoutAsking().
    void RequestExit();
    // Stops the program once (Finish), closes the window and quits the
    // application: the close command of the window class and SIGTERM.
    void CloseWithoutAsking();
    // Carries out TrayActionOf(event).
    void HandleTrayEvent(TrayEvent event);

    QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
    QMenu* Menu() const { return menu_; }
    QLabel* RunningLabel() const { return lblRunning_; }
    QLabel* AboutLabel() const { return lblAbout_; }
    bool Finished() const { return finished_; }

protected:
    // The Exit question; true when the program should end.
    virtual bool ConfirmExit() = 0;
    // What About shows below the first line (the program's version).
    virtual std::string AboutText() = 0;
    // Stops the program; called once, by Finish.
    virtual void Stopping() = 0;
    // Stops the retry timer, calls Stopping() once and hides the icon. A
    // derived window calls it from its destructor, while Stopping() is still
    // its own.
    void Finish();

    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void RetryTrayIcon();

    QLabel* lblRunning_ = nullptr;
    QLabel* lblAbout_ = nullptr;
    QMenu* menu_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QTimer* timerIcon_ = nullptr;
    bool closeConfirmed_ = false;
    bool finished_ = false;
};

}  // namespace ondalink::gui

#pragma once

// The countdown window of the shutdown program. It only shows the
// ShutdownCountdown; closing it, by the countdown or by hand, runs the
// shutdown once. Only a stop of the program (Stop) ends it without one.

#include <QWidget>
#include <functional>

#include "tools/quillon/ShutdownCountdown.h"

class QLabel;
class QTimer;

namespace ondalink::tools {

class FrmMain : public QWidget {
public:
    // onClose runs the shutdown; it is called once, when the window closes.
    FrmMain(int32_t seconds, std::function<void()> onClose, QWidget* parent = nullptr);

    // Beeps, shows the first text and starts the one-second timer.
    void Start();
    // One tick of the timer: counts down, and closes the window at 0.
    void TimerShutTimer();
    // The program is being stopped (a stop signal): the countdown ends and
    // the window closes without the shutdown. Nobody at the window asked
    // for this close, so it is not the close that shuts down.
    void Stop();

    QString MessageText() const;
    bool TimerActive() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ShutdownCountdown countdown_;
    std::function<void()> onClose_;
    bool closed_ = false;
    QLabel* lblAdvise_ = nullptr;
    QLabel* lblMsg_ = nullptr;
    QTimer* timerShut_ = nullptr;
};

}  // namespace ondalink::tools

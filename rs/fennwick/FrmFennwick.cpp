/*
 * Ties the tray window to TFennwick: a timer polls the core's alive timer while the window lives,
 * and stopping ends the polling before it closes the core.
 */
#include "rs/fennwick/FrmFennwick.h"

#include <QApplication>
#include <QStyle>
#include <QTimer>

#include "common/WinUtils.h"

namespace ondalink::rs {
namespace {

// How often the loop looks at the core's alive timer, whose period is whole
// seconds.
constexpr int kMainTimerPollMs = 250;

}  // namespace

TFrmFennwick::TFrmFennwick(TFennwick& fennwick, QWidget* parent)
    : gui::TrayWindow(kProductTitle, QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon), kFennwickTrayTip,
                      kFennwickRunningText, parent),
      fennwick_(fennwick) {
    mainTimer_ = new QTimer(this);
    mainTimer_->setInterval(kMainTimerPollMs);
    connect(mainTimer_, &QTimer::timeout, this, [this] { fennwick_.Server().PollMainTimer(); });
    mainTimer_->start();
}

// Done here rather than left to the base class: once this destructor has ended, a virtual call no
// longer reaches this class's overrides.
TFrmFennwick::~TFrmFennwick() {
    Finish();
}

bool TFrmFennwick::ConfirmExit() {
    return fennwick_.ConfirmExit();
}

std::string TFrmFennwick::AboutText() {
    return GetFileVersionText("/proc/self/exe");
}

void TFrmFennwick::Stopping() {
    mainTimer_->stop();
    fennwick_.FormClose();
}

}  // namespace ondalink::rs

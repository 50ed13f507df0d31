/*
 * Ties the shared tray window to the server's front end: it supplies the icon and texts and passes
 * the exit question, version text and stop on to program_.
 */
#include "server/program/tray/FrmStart9x.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace ondalink::server {
namespace {

QIcon ServerIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2e, 0x7d, 0x32));
    p.setPen(Qt::NoPen);
    // The body ends at x = 27, where the battery's pole starts; both are centred on y = 17.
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

}  // namespace

TFrmStart9x::TFrmStart9x(ServerFrontEnd& program, QWidget* parent)
    : gui::TrayWindow("Ondalink", ServerIcon(), kServerTrayTip, kServerRunningText, parent), program_(program) {
    setObjectName("TFrmStart9x");
    QFont bold = RunningLabel()->font();
    bold.setBold(true);
    RunningLabel()->setFont(bold);
}

TFrmStart9x::~TFrmStart9x() {
    // Called here because in the base's destructor a virtual call would no longer reach this
    // class's Stopping.
    Finish();
}

bool TFrmStart9x::ConfirmExit() {
    return program_.ConfirmExit();
}

std::string TFrmStart9x::AboutText() {
    return program_.VersionText();
}

void TFrmStart9x::Stopping() {
    program_.Stop();
}

}  // namespace ondalink::server

/*
 * Paints the name and title centred over the normal background, but only while the area has no
 * child at all, hidden and minimised ones included.
 */
#include "diag/host/LogoMdiArea.h"

#include <QPainter>

namespace ondalink::host {

void LogoMdiArea::paintEvent(QPaintEvent* event) {
    QMdiArea::paintEvent(event);
    if (!subWindowList().isEmpty()) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPointSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 170));
    painter.drawText(viewport()->rect(), Qt::AlignCenter, "Ondalink");
    font.setPointSize(14);
    font.setBold(false);
    painter.setFont(font);
    // Lowering only the top edge by 90 moves the centre down by 45 pixels, which puts the title
    // below the name.
    painter.drawText(viewport()->rect().adjusted(0, 90, 0, 0), Qt::AlignCenter, title_);
}

}  // namespace ondalink::host

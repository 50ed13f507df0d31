/*
 * Draws a one-line caption in a raised frame and, in auto-size mode, pins the panel's size to the
 * measured caption. Changes of caption, font and mode all end in Fit, which does nothing while the
 * mode is off. FittedSize is the one source of that size, for Fit and for both size hints, and it
 * measures the caption with the same blanks that paintEvent draws.
 */
#include "gui/AuxCtrls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace ondalink::gui {

TAutoSizePanel::TAutoSizePanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
}

void TAutoSizePanel::SetCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    update();
    Fit();
}

void TAutoSizePanel::SetAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void TAutoSizePanel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_) {
        Fit();
    } else {
        // Keeps the size it has, but layouts may size it again.
        const QSize kept = size();
        // Fit's setFixedSize made the minimum and the maximum equal; unless both are opened again,
        // no layout could resize the panel.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(kept);
        updateGeometry();
    }
}

QSize TAutoSizePanel::FittedSize() const {
    const QFontMetrics metrics(font());
    const QString padded = QLatin1Char(' ') + caption_ + QLatin1Char(' ');
    // A padded caption 50 pixels wide in a font 16 pixels high gives 54 by 20.
    return QSize(metrics.horizontalAdvance(padded) + 4 * kPanelBorderUnit, metrics.height() + 4 * kPanelBorderUnit);
}

QSize TAutoSizePanel::sizeHint() const {
    return autoSize_ ? FittedSize() : QFrame::sizeHint();
}

QSize TAutoSizePanel::minimumSizeHint() const {
    return autoSize_ ? FittedSize() : QFrame::minimumSizeHint();
}

void TAutoSizePanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), static_cast<int>(alignment_ | Qt::TextSingleLine),
                     QLatin1Char(' ') + caption_ + QLatin1Char(' '));
}

void TAutoSizePanel::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) Fit();
}

void TAutoSizePanel::Fit() {
    if (!autoSize_) return;
    // The position stays; only the size follows the caption. A fixed size
    // makes a layout or tool bar around the panel take it too.
    setFixedSize(FittedSize());
    updateGeometry();
}

}  // namespace ondalink::gui

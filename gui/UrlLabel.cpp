/*
 * Keeps the colour decision apart from the Qt widget. Each mouse event goes first to the
 * LinkLabelState, which picks the current colour and says whether to open the address;
 * ApplyColor() then copies that colour into the palette. A left release also hands the address to
 * the opener and ends with clicked().
 */
#include "gui/UrlLabel.h"

#include <QMouseEvent>
#include <QPalette>

#include "common/WinUtils.h"

namespace ondalink::gui {
namespace {

QColor ToColor(uint32_t rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

uint32_t ToRgb(const QColor& color) {
    // QColor::rgb() sets the top byte to the alpha, so opaque blue arrives as 0xFF0000FF; the mask
    // brings it back to 0x0000FF, the form LinkLabelState keeps.
    return static_cast<uint32_t>(color.rgb()) & 0xFFFFFFu;
}

}  // namespace

void LinkLabelState::Enter() {
    if (!visited_) current_ = mouseOver;
}

void LinkLabelState::Leave() {
    if (!visited_) current_ = normal;
}

bool LinkLabelState::Release(Button button) {
    if (button != Button::Left) {
        current_ = normal;
        return false;
    }
    current_ = active;
    visited_ = true;
    return true;
}

TURLLabel::TURLLabel(QWidget* parent)
    : QLabel(parent), opener_([](const QString& url) { OpenDocument(url.toStdString()); }) {
    // An address is shown as it is, never as markup.
    setTextFormat(Qt::PlainText);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    // Drawn in the window text colour wherever it sits: inside a toolbar a
    // label would otherwise take the toolbar's button text colour, and the
    // link would show black.
    setForegroundRole(QPalette::WindowText);
    ApplyColor();
}

QColor TURLLabel::ColorMouseOver() const {
    return ToColor(state_.mouseOver);
}

void TURLLabel::SetColorMouseOver(const QColor& color) {
    // Stored without repainting: the new colour is first seen when Enter() next picks mouseOver.
    state_.mouseOver = ToRgb(color);
}

QColor TURLLabel::ColorActive() const {
    return ToColor(state_.active);
}

void TURLLabel::SetColorActive(const QColor& color) {
    state_.active = ToRgb(color);
}

QColor TURLLabel::TextColor() const {
    return palette().color(foregroundRole());
}

void TURLLabel::enterEvent(QEnterEvent* event) {
    state_.Enter();
    ApplyColor();
    QLabel::enterEvent(event);
}

void TURLLabel::leaveEvent(QEvent* event) {
    state_.Leave();
    ApplyColor();
    QLabel::leaveEvent(event);
}

void TURLLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    // Release() stands first in the condition so that the state changes even when the address or
    // the opener is empty.
    if (state_.Release(left ? LinkLabelState::Button::Left : LinkLabelState::Button::Other) && !url_.isEmpty() &&
        opener_) {
        opener_(url_);
    }
    ApplyColor();
    QLabel::mouseReleaseEvent(event);
    // Emitted for a left release even when no address is set, and last, so a slot already finds
    // the label visited and recoloured.
    if (left) emit clicked();
}

void TURLLabel::ApplyColor() {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, ToColor(state_.Current()));
    setPalette(colours);
}

}  // namespace ondalink::gui

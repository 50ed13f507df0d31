#include "diag/host/ElidedLabel.h"

#include <QResizeEvent>
#include <QTextDocument>
#include <algorithm>

namespace ondalink::host {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::SetFullText(const QString& text) {
    full_ = text;
    // Qt takes a tip that looks like markup as rich text; the values come
    // from the server, so the tip is the text escaped into a paragraph.
    setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap));
    Elide();
}

QSize ElidedLabel::sizeHint() const {
    return {0, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidedLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    Elide();
}

void ElidedLabel::Elide() {
    if (!isVisible()) {
        setText(full_);
        return;
    }
    const int room = contentsRect().width() - 2 * margin();
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, room)));
}

}  // namespace ondalink::host

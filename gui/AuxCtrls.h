#pragma once

// The auto-size panel: a raised panel showing one caption, which with
// AutoSize set fits its size to that caption (the connection bar of the
// diagnostic host shows the server, the location and the UPS in three of
// them).

#include <QFrame>
#include <QSize>
#include <QString>

namespace ondalink::gui {

// The border that the fitting adds four times in each direction. Windows
// sizes it by the system's one-pixel border metric; Qt has no such metric,
// so it is that pixel.
inline constexpr int kPanelBorderUnit = 1;

class TAutoSizePanel : public QFrame {
public:
    explicit TAutoSizePanel(QWidget* parent = nullptr);

    // The text shown, as plain text (never markup).
    QString Caption() const { return caption_; }
    // Repaints, then fits when AutoSize is set.
    void SetCaption(const QString& caption);
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment alignment);
    bool AutoSize() const { return autoSize_; }
    // Setting it fits the panel at once; clearing it keeps the current size.
    void SetAutoSize(bool autoSize);

    // The size that fits the caption: the caption with one blank before and
    // after it, measured in the panel's font, plus four border units each way.
    QSize FittedSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A font change fits the panel again.
    void changeEvent(QEvent* event) override;

private:
    void Fit();

    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignCenter;
    bool autoSize_ = false;
};

}  // namespace ondalink::gui

#pragma once

// The link label: a text label that opens an address when it is clicked
// (the web-link bar of the diagnostic host and the about boxes). Blue and
// underlined at rest, ColorMouseOver under the mouse, ColorActive once it has
// been clicked; from then on it keeps that colour whatever the mouse does.

#include <QColor>
#include <QLabel>
#include <QString>
#include <cstdint>
#include <functional>

namespace ondalink::gui {

// The colour rules of the link label, without Qt: what each mouse event makes
// of the text colour and whether the address is opened. Colours are 0xRRGGBB.
class LinkLabelState {
public:
    static constexpr uint32_t kBlue = 0x0000FF;
    static constexpr uint32_t kRed = 0xFF0000;
    static constexpr uint32_t kPurple = 0x800080;

    enum class Button { Left, Other };

    uint32_t normal = kBlue;
    uint32_t mouseOver = kRed;
    uint32_t active = kPurple;

    // The text colour the label shows now.
    uint32_t Current() const { return current_; }
    bool Visited() const { return visited_; }

    // Mouse enters or leaves: mouseOver, respectively normal, unless visited.
    void Enter();
    void Leave();
    // A button released over the label. Left: active, visited, and true (the
    // address is to be opened). Any other button: normal, false.
    bool Release(Button button);

private:
    uint32_t current_ = kBlue;
    bool visited_ = false;
};

class TURLLabel : public QLabel {
    Q_OBJECT

public:
    // Opens an address; the label's default is OpenDocument (the desktop's
    // opener, not waiting). Tests pass their own.
    using Opener = std::function<void(const QString& url)>;

    explicit TURLLabel(QWidget* parent = nullptr);

    // What a left click opens (empty: nothing is opened).
    QString Url() const { return url_; }
    void SetUrl(const QString& url) { url_ = url; }
    QColor ColorMouseOver() const;
    void SetColorMouseOver(const QColor& color);
    QColor ColorActive() const;
    void SetColorActive(const QColor& color);
    // The colour the text is drawn in now.
    QColor TextColor() const;
    bool Visited() const { return state_.Visited(); }
    void SetOpener(Opener opener) { opener_ = std::move(opener); }

signals:
    // A left click, after the address was handed to the opener.
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyColor();

    LinkLabelState state_;
    QString url_;
    Opener opener_;
};

}  // namespace ondalink::gui

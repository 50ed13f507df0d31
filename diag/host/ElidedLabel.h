#pragma once
// A one-line label that shows its text cut to its own width with a trailing
// ellipsis, and cuts it again whenever it is resized or shown, so a value in
// a panel that the user narrows or widens always fits. While the label is not
// on screen it has no width of its own yet and holds the whole text. The
// whole text is also its tooltip. Text is plain, never rich text.

#include <QLabel>
#include <QString>

namespace ondalink::host {

class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The whole text; what is shown is this text cut to the current width.
    void SetFullText(const QString& text);
    const QString& FullText() const { return full_; }

    // The label asks for no width of its own: it takes what the layout gives
    // and shortens its text, instead of widening the panel it sits in.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Elide();

    QString full_;
};

}  // namespace ondalink::host

#pragma once

// The about box of the windowed programs: an optional icon beside a column
// of plain text lines, what the program adds under the lines or under the
// whole top part (a link, a grid of versions), and one button on the right
// that closes the box. Typing A, B, O, U, T in a row shows the credits.
// A program's box adds its parts in the order they are shown, then the
// button: the focus moves through them in the order they were made.

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

class QLabel;
class QVBoxLayout;

namespace ondalink::gui {

struct AboutBoxOptions {
    QString title{};
    // The computer icon, 48 pixels, at the top left of the texts.
    bool icon = true;
    // The one button; it closes the box (accepted).
    QString buttonText = "OK";
    // The default credits: a beep, then an information box with these.
    QString creditsTitle{};
    QString creditsText{};
};

class AboutBox : public QDialog {
public:
    explicit AboutBox(const AboutBoxOptions& options, QWidget* parent = nullptr);

    // A plain-text line at the end of the text column, pointsLarger points
    // larger than the box's font, bold when asked; the box owns it.
    QLabel* AddLine(const QString& text, int pointsLarger = 0, bool bold = false);
    // Any widget at the end of the text column (a link under the lines).
    void AddToTexts(QWidget* widget);
    // Any widget under the icon and the texts, above the button (a grid).
    void AddBelow(QWidget* widget);
    // The button (the options' text, the default one, accepting the box),
    // once, after everything else.
    void AddButton();

    // What the key sequence does (the options' credits box by default).
    void SetCreditsHandler(std::function<void()> handler) { showCredits_ = std::move(handler); }
    // Forgets the letters typed so far, for a box shown again.
    void ForgetTyped() { aboutKeys_.clear(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString buttonText_;
    QVBoxLayout* layout_ = nullptr;
    QVBoxLayout* texts_ = nullptr;
    QVBoxLayout* below_ = nullptr;
    std::string aboutKeys_;
    std::function<void()> showCredits_;
};

}  // namespace ondalink::gui

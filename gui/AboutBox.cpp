/*
 * Builds an about dialog from stacked layouts that callers fill with lines and widgets, and
 * watches typed keys for a sequence that opens the credits. The constructor fixes the order of the
 * areas, so text, lower widgets and button keep their places whatever order they are added in.
 */
#include "gui/AboutBox.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "common/GlobalUtils.h"
#include "gui/Widgets.h"

namespace ondalink::gui {

AboutBox::AboutBox(const AboutBoxOptions& options, QWidget* parent) : QDialog(parent), buttonText_(options.buttonText) {
    setWindowTitle(options.title);
    // Title and text are captured by copy because options may be gone when the keys are typed.
    showCredits_ = [this, title = options.creditsTitle, text = options.creditsText] {
        QApplication::beep();
        QMessageBox::information(this, title, text);
    };
    texts_ = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    if (options.icon) {
        auto* icon = new QLabel(this);
        icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
        top->addWidget(icon, 0, Qt::AlignTop);
    }
    top->addLayout(texts_, 1);
    below_ = new QVBoxLayout;
    layout_ = new QVBoxLayout(this);
    layout_->addLayout(top);
    layout_->addLayout(below_);
}

QLabel* AboutBox::AddLine(const QString& text, int pointsLarger, bool bold) {
    QLabel* label = PlainLabel(text, this);
    if (pointsLarger != 0 || bold) {
        QFont font = label->font();
        font.setPointSize(font.pointSize() + pointsLarger);
        font.setBold(bold);
        label->setFont(font);
    }
    texts_->addWidget(label);
    return label;
}

void AboutBox::AddToTexts(QWidget* widget) {
    texts_->addWidget(widget);
}

void AboutBox::AddBelow(QWidget* widget) {
    below_->addWidget(widget);
}

void AboutBox::AddButton() {
    auto* button = new QPushButton(buttonText_, this);
    button->setDefault(true);
    connect(button, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button);
    // Added to the outer layout, so the button row sits under everything in below_, even widgets
    // added later.
    layout_->addLayout(buttons);
}

void AboutBox::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    // Only single ASCII characters reach the check, so the narrowing to char loses nothing;
    // aboutKeys_ carries the progress between key presses.
    if (typed.size() == 1 && typed[0].unicode() < 128 &&
        CheckAboutSequence(aboutKeys_, static_cast<char>(typed[0].unicode()))) {
        showCredits_();
        return;
    }
    // Other keys still go to QDialog, which handles Escape and Enter.
    QDialog::keyPressEvent(event);
}

}  // namespace ondalink::gui

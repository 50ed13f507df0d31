#pragma once

// Widget tests: answers the application-modal message boxes a test makes
// the code show, as a user would, and keeps what each box showed. Header
// only: it needs Qt, the rest of the test support does not.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <vector>

namespace ondalink::test {

class QtBoxAnswerer {
public:
    struct Box {
        QString title;
        QString text;
        Qt::TextFormat format;
        QMessageBox::Icon icon;
    };

    // Presses button in every message box that comes up while the object
    // lives (the event loop must run: a box's own exec does).
    explicit QtBoxAnswerer(QMessageBox::StandardButton button) : button_(button) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start();
    }

    const std::vector<Box>& Boxes() const { return boxes_; }

private:
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box answered already may still be closing.
        if (box == nullptr || !box->isVisible() || box->property("answeredByTest").toBool()) return;
        box->setProperty("answeredByTest", true);
        boxes_.push_back({box->windowTitle(), box->text(), box->textFormat(), box->icon()});
        if (QAbstractButton* pressed = box->button(button_)) {
            pressed->click();
        } else {
            box->reject();
        }
    }

    QMessageBox::StandardButton button_;
    QTimer timer_;
    std::vector<Box> boxes_;
};

}  // namespace ondalink::test

#pragma once

// The message box window: the icon (or none), the date, time and message as
// plain text, and "OK". It only shows what MessageBoxOptions worked out.

#include <QWidget>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace ondalink::tools {

class FrmTolliver : public QWidget {
public:
    // boxText is shown as it is (never as rich text); imageIndex picks the
    // icon (0 information, 1 warning, 2 error), nothing hides it and moves the
    // text to the left margin.
    FrmTolliver(const std::string& boxText, std::optional<int> imageIndex, QWidget* parent = nullptr);

    const QLabel* MessageLabel() const { return lblMessage_; }
    const QLabel* IconImage() const { return imgIcon_; }

private:
    QLabel* imgIcon_ = nullptr;
    QLabel* lblMessage_ = nullptr;
    QPushButton* btnOk_ = nullptr;
};

}  // namespace ondalink::tools

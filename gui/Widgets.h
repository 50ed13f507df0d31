#pragma once

// Small pieces every window of the suite uses.

#include <QApplication>
#include <QLabel>
#include <QString>
#include <string>

namespace ondalink::gui {

// The suite's own strings (UTF-8: language files, the registry, the server)
// as Qt's; short because nearly every text a window shows goes through it.
inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A label that shows its text as it is, never as markup: texts from the
// language file, the server or a file must not become rich text.
inline QLabel* PlainLabel(const QString& text, QWidget* parent, const char* objectName = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (objectName != nullptr) label->setObjectName(objectName);
    return label;
}

// The wait cursor over the application for one scope.
class HourGlass {
public:
    HourGlass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourGlass() { QApplication::restoreOverrideCursor(); }
    HourGlass(const HourGlass&) = delete;
    HourGlass& operator=(const HourGlass&) = delete;
};

}  // namespace ondalink::gui

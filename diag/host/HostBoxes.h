#pragma once

// The host's own message boxes, shown without a loop of their own: the box
// opens and returns at once, and its answer reaches a function later, from
// the window's loop. A tick, a line, a close or a stop signal that comes
// while the box is up is handled as at any other time, and a box that is
// closed by the program's end answers nothing.

#include <functional>
#include <string>

class QMessageBox;
class QWidget;

namespace ondalink::host {

// The object name of every such box.
inline constexpr const char* kHostBoxName = "HostBox";

// Opens a box over parent that looks as the suite's blocking boxes do
// (titled "Ondalink", plain text, CR or CR LF as line breaks, the flags'
// icon and buttons). onAnswer, when given, gets the answer (kIdOk, kIdYes,
// kIdNo...) of the button pressed; nothing is called when the box is closed
// by other means. The box deletes itself once closed.
QMessageBox* OpenHostBox(QWidget* parent, const std::string& text, unsigned flags,
                         std::function<void(int answer)> onAnswer = {});

}  // namespace ondalink::host

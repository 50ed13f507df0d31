#pragma once

// The launcher's modal and outward parts, one function each, so that tests
// can stand in for them: the boxes titled "Ondalink" and the start of what a
// button decided.

#include <functional>
#include <string>

#include "desktop/binder/BinderCore.h"

class QWidget;

namespace ondalink::binder {

struct BinderUi {
    // A blocking box: an error (icon 16) or a notice (icon 64), after a beep for errors.
    std::function<void(const std::string& text, bool isError)> message;
    // A yes/no question; true for yes.
    std::function<bool(const std::string& text)> askYesNo;
    // Starts what a decision with outcome Start names: the program itself,
    // the desktop's opener, or pkexec. False when nothing could be started.
    std::function<bool(const LaunchDecision& decision)> launch;
};

// The real ones: Qt boxes over parent; RunProcess, the opener's argv and
// ShellOpenElevated.
BinderUi DefaultBinderUi(QWidget* parent);

}  // namespace ondalink::binder

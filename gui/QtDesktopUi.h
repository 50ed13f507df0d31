#pragma once

// The boxes and the screen cursor of the common units (common/WinUtils) as
// Qt does them. Every windowed program installs one for its life (see
// gui::DesktopApplication).

#include "common/WinUtils.h"

namespace ondalink::gui {

// Needs a QApplication. Calls from other threads are carried out in the
// user-interface thread.
class QtDesktopUi final : public DesktopUi {
public:
    // An application-modal QMessageBox titled as asked, plain text only (CR
    // LF and lone CRs are line breaks); the answer of the button pressed, or
    // the one that changes nothing when the box is closed otherwise. Waits
    // for the answer, also from another thread.
    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    // The cursor over the whole application is a setting, not a stack: after
    // any number of hourglasses, one kCursorDefault brings the normal cursor
    // back, and a second hourglass changes nothing. Not waiting.
    void SetCursor(int cursor) override;
    // There are no help files on this platform: nothing is shown.
    void ShowHelp(const std::string& helpFile, int context) override;
    void Beep() override;
};

}  // namespace ondalink::gui

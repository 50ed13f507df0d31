#pragma once

// The boxes of the common units as Qt message boxes, for the tray program.

#include "common/WinUtils.h"

namespace ondalink::rs {

// Application-modal QMessageBox titled as asked, plain text only. Calls from
// other threads are carried out in the user-interface thread.
class QtDesktopUi final : public DesktopUi {
public:
    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    void SetCursor(int cursor) override;
    void ShowHelp(const std::string& helpFile, int context) override;
    void Beep() override;
};

}  // namespace ondalink::rs

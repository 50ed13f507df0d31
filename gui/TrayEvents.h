#pragma once

// What a tray program does with what happens at its tray icon, apart from
// the toolkit: the window of every tray program (gui::TrayWindow) asks this
// table, and tests read it without a display. Qt-free.

namespace ondalink::gui {

// Something that happened at the tray icon, whatever the desktop's tray
// protocol reported it as.
enum class TrayEvent {
    MenuButton,     // the menu (right) button pressed on the icon
    Click,          // a single click with the main button
    DoubleClick,    // a double click with the main button
    TrayRestarted,  // the desktop's tray or session was replaced: the icon must be added again
};

enum class TrayAction {
    None,
    ShowMenu,       // the icon's menu at the pointer
    ShowAbout,      // as the About menu item
    RetryTrayIcon,  // add the icon again, retrying until a tray exists
};

// The menu button shows the menu, a double click the About window; a tray
// that was replaced gets the icon again. A single click does nothing.
TrayAction TrayActionOf(TrayEvent event);

// While no system tray exists, the icon is tried again this often.
inline constexpr int kTrayRetryMs = 10000;

}  // namespace ondalink::gui

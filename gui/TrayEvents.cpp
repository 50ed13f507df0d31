/*
 * Maps each tray event to one action and keeps no state; Click shares the final None with values
 * outside the enumeration.
 */
#include "gui/TrayEvents.h"

namespace ondalink::gui {

TrayAction TrayActionOf(TrayEvent event) {
    switch (event) {
        case TrayEvent::MenuButton:
            return TrayAction::ShowMenu;
        case TrayEvent::DoubleClick:
            return TrayAction::ShowAbout;
        case TrayEvent::TrayRestarted:
            return TrayAction::RetryTrayIcon;
        case TrayEvent::Click:
            break;
    }
    return TrayAction::None;
}

}  // namespace ondalink::gui

/*
 * Pins down which action each tray event leads to, including the plain click, which does nothing,
 * and the restarted tray, which has the icon tried again.
 */
#include "gui/TrayEvents.h"

#include <gtest/gtest.h>

namespace ondalink::gui {
namespace {

TEST(TrayEvents, OnlyTheMenuButtonAndADoubleClickOpenTheMenuOrTheAboutWindow) {
    using A = TrayAction;
    struct Case {
        TrayEvent event;
        A action;
    } cases[] = {
        {TrayEvent::MenuButton, A::ShowMenu},
        {TrayEvent::DoubleClick, A::ShowAbout},
        {TrayEvent::Click, A::None},
        {TrayEvent::TrayRestarted, A::RetryTrayIcon},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrayActionOf(c.event), c.action) << static_cast<int>(c.event);
    }
}

}  // namespace
}  // namespace ondalink::gui

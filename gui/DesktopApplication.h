#pragma once

// The QApplication of a windowed program of the suite. Construct it only
// when platform::HasDesktop() says there is a desktop: the toolkit ends the
// program when it finds no display.

#include <QApplication>
#include <functional>
#include <memory>

#include "common/WinUtils.h"

namespace ondalink::gui {

class DesktopApplication {
public:
    // Where the program's DesktopUi goes (nullptr takes it back).
    using UiInstaller = std::function<void(std::shared_ptr<DesktopUi>)>;

    // The application named name, with a QtDesktopUi installed for its life,
    // so that the boxes and the cursor of the common units are Qt's. argc
    // and argv must outlive the object. By default the DesktopUi goes into
    // this module's DesktopUiHook; a plug-in loaded by a program passes the
    // program's installer, whose hook is the one the program's code uses.
    DesktopApplication(int& argc, char** argv, const QString& name, UiInstaller install = {});
    // The DesktopUi is taken back before the application goes.
    ~DesktopApplication();
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

    // Runs the event loop; its exit code.
    int Exec();

private:
    QApplication app_;
    UiInstaller install_;
};

}  // namespace ondalink::gui

/*
 * Creates the Qt application first, then gives a QtDesktopUi to the installer; the destructor
 * passes nullptr to the same installer while app_ still exists, as members go after the
 * destructor's body.
 */
#include "gui/DesktopApplication.h"

#include "gui/QtDesktopUi.h"

namespace ondalink::gui {

DesktopApplication::DesktopApplication(int& argc, char** argv, const QString& name, UiInstaller install)
    : app_(argc, argv), install_(std::move(install)) {
    if (!install_) {
        install_ = [](std::shared_ptr<DesktopUi> ui) { DesktopUiHook::Instance().Install(std::move(ui)); };
    }
    QApplication::setApplicationName(name);
    install_(std::make_shared<QtDesktopUi>());
}

DesktopApplication::~DesktopApplication() {
    install_(nullptr);
}

int DesktopApplication::Exec() {
    return QApplication::exec();
}

}  // namespace ondalink::gui

// Orvast: shows one of the suite's text logs, read-only, and reloads,
// searches and prints it.
#include <QApplication>
#include <QScreen>
#include <cstdio>

#include "common/RegUtils.h"
#include "desktop/orvast/FrmMain.h"
#include "desktop/orvast/OrvastCore.h"
#include "gui/DesktopApplication.h"
#include "platform/Desktop.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    if (!platform::HasDesktop()) {
        std::fputs("This program needs a desktop session.\n", stderr);
        return 1;
    }
    gui::DesktopApplication app(argc, argv, desktop::kOrvastApplicationTitle);
    desktop::TFrmMain window(GetInstallPath(false));
    if (const QScreen* screen = QApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
    window.show();
    return app.Exec();
}

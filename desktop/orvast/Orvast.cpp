// Orvast: shows one of the suite's text logs, read-only, and reloads,
// searches and prints it.
#include <QApplication>
#include <QScreen>

#include "common/RegUtils.h"
#include "desktop/orvast/FrmMain.h"
#include "desktop/orvast/OrvastCore.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    QApplication app(argc, argv);
    QApplication::setApplicationName(desktop::kOrvastApplicationTitle);
    desktop::TFrmMain window(GetInstallPath(false));
    if (const QScreen* screen = QApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
    window.show();
    return app.exec();
}

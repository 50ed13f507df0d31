/*
 * Supplies menu icons by number from an external Qt resource file. The constructor registers the
 * file, the first Icon call reads the images into a map, and the destructor unregisters it.
 */
#include "diag/plugin/MenuImages.h"

#include <QBitmap>
#include <QFile>
#include <QPixmap>
#include <QResource>
#include <QString>

namespace ondalink::plugin {
namespace {

// A root of its own, so that the library's images never shadow the host's.
const QString kImageRoot = QStringLiteral("/ondalink-plugin-images");

}  // namespace

MenuImages::MenuImages(std::string resourceFile) : file_(std::move(resourceFile)) {
    // Without a usable file registered_ keeps its value and the menus simply get null icons.
    if (!file_.empty() && QFile::exists(QString::fromStdString(file_))) {
        registered_ = QResource::registerResource(QString::fromStdString(file_), kImageRoot);
    }
}

MenuImages::~MenuImages() {
    icons_.clear();
    // File and root must match those of the registration, or Qt does not find the entry to remove.
    if (registered_) QResource::unregisterResource(QString::fromStdString(file_), kImageRoot);
}

void MenuImages::LoadImages() {
    // Set before the early return, so a failed load is not repeated at each Icon call.
    loaded_ = true;
    if (!registered_) return;
    for (int n = 0; n <= kMaxMenuImage; ++n) {
        const QString path = QStringLiteral(":%1/BMP_%2").arg(kImageRoot).arg(n);
        if (!QFile::exists(path)) continue;
        QPixmap pixmap(path);
        if (pixmap.isNull()) continue;
        // The default fast scaling blends no colours, so the magenta pixels still match exactly
        // when the mask is made.
        pixmap = pixmap.scaled(16, 16);
        // Magenta marks the transparent pixels of the bitmaps.
        pixmap.setMask(pixmap.createMaskFromColor(QColor(0xFF, 0x00, 0xFF)));
        icons_.emplace(n, QIcon(pixmap));
    }
}

QIcon MenuImages::Icon(int number) {
    if (!loaded_) LoadImages();
    auto it = icons_.find(number);
    return it == icons_.end() ? QIcon() : it->second;
}

}  // namespace ondalink::plugin

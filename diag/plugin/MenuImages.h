#pragma once

// The bitmaps of the popup menus: images "BMP_<N>" of a Qt resource file,
// looked up by the item's Tag N. Without the file the menus have no images.

#include <map>
#include <string>

#include <QIcon>

namespace ondalink::plugin {

// Highest bitmap number looked for.
inline constexpr int kMaxMenuImage = 2048;

class MenuImages {
public:
    // Registers the resource file at that full path, when it exists; the
    // images are made at the first Icon call (a display is needed then).
    explicit MenuImages(std::string resourceFile);
    // Gives the resource file back: nothing of it stays registered once
    // the library is gone.
    ~MenuImages();
    MenuImages(const MenuImages&) = delete;
    MenuImages& operator=(const MenuImages&) = delete;

    bool Available() const { return registered_; }
    // The image of bitmap number; a null icon when there is none.
    QIcon Icon(int number);

private:
    void LoadImages();

    std::string file_;
    bool registered_ = false;
    bool loaded_ = false;
    std::map<int, QIcon> icons_;
};

}  // namespace ondalink::plugin

#pragma once

// "About Ondalink": the maker, the product, the version line, the copyright,
// the maker's web address as a link, OK. Typing A, B, O, U, T in a row shows
// the credits.

#include <functional>
#include <string>

#include "gui/AboutBox.h"

class QLabel;

namespace ondalink::desktop {

class TFrmAbout : public gui::AboutBox {
public:
    // versionLine is shown as it is; credits titled creditsTitle.
    TFrmAbout(const std::string& versionLine, const std::string& creditsTitle, const std::string& creditsText,
              QWidget* parent = nullptr);

    // What a click on the link does with the address (the desktop's opener
    // by default).
    void SetLinkOpener(std::function<void(const std::string&)> opener) { openLink_ = std::move(opener); }
    QLabel* LblVersion() const { return lblVersion_; }
    QLabel* LblLink() const { return lblLink_; }

private:
    QLabel* lblVersion_ = nullptr;
    QLabel* lblLink_ = nullptr;
    std::function<void(const std::string&)> openLink_;
};

}  // namespace ondalink::desktop

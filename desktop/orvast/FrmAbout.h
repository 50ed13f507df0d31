#pragma once

// "About Ondalink": the maker, the product, the version line, the copyright,
// the maker's web address as a link, OK. Typing A, B, O, U, T in a row shows
// the credits.

#include <QDialog>
#include <functional>
#include <string>

class QLabel;

namespace ondalink::desktop {

class TFrmAbout : public QDialog {
public:
    // versionLine is shown as it is; credits titled creditsTitle.
    TFrmAbout(const std::string& versionLine, const std::string& creditsTitle, const std::string& creditsText,
              QWidget* parent = nullptr);

    // What a click on the link does with the address (the desktop's opener
    // by default).
    void SetLinkOpener(std::function<void(const std::string&)> opener) { openLink_ = std::move(opener); }
    // What the key sequence does (a beep and the credits box by default).
    void SetCreditsHandler(std::function<void()> handler) { showCredits_ = std::move(handler); }

    QLabel* LblVersion() const { return lblVersion_; }
    QLabel* LblLink() const { return lblLink_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* lblVersion_ = nullptr;
    QLabel* lblLink_ = nullptr;
    std::string aboutKeys_;
    std::function<void(const std::string&)> openLink_;
    std::function<void()> showCredits_;
};

}  // namespace ondalink::desktop

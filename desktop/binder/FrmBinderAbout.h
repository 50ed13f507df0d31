#pragma once

// The launcher's about box: the maker, the product, its version, the
// copyright and the grid of the installed programs and plug-ins with their
// versions. Typing A, B, O, U, T in a row shows the credits.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "desktop/binder/BinderCore.h"

class QLabel;
class QTableWidget;

namespace ondalink::binder {

class TFrmBinderAbout : public QDialog {
public:
    // languagePath: the language file for the texts; productVersion as
    // stored (the version line stays empty without one).
    TFrmBinderAbout(const std::string& languagePath, const std::string& productVersion,
                    const std::vector<ModuleVersionRow>& rows, QWidget* parent = nullptr);

    // What the key sequence does (a beep and the credits box by default).
    void SetCreditsHandler(std::function<void()> handler) { showCredits_ = std::move(handler); }
    QLabel* LblAppVersion() const { return lblAppVersion_; }
    QTableWidget* GrdModuli() const { return grdModuli_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* lblAppVersion_ = nullptr;
    QTableWidget* grdModuli_ = nullptr;
    std::string aboutKeys_;
    std::function<void()> showCredits_;
};

}  // namespace ondalink::binder

#pragma once

// The launcher's about box: the maker, the product, its version, the
// copyright and the grid of the installed programs and plug-ins with their
// versions. Typing A, B, O, U, T in a row shows the credits.

#include <string>
#include <vector>

#include "desktop/binder/BinderCore.h"
#include "gui/AboutBox.h"

class QLabel;
class QTableWidget;

namespace ondalink::binder {

class TFrmBinderAbout : public gui::AboutBox {
public:
    // languagePath: the language file for the texts; productVersion as
    // stored (the version line stays empty without one).
    TFrmBinderAbout(const std::string& languagePath, const std::string& productVersion,
                    const std::vector<ModuleVersionRow>& rows, QWidget* parent = nullptr);

    QLabel* LblAppVersion() const { return lblAppVersion_; }
    QTableWidget* GrdModuli() const { return grdModuli_; }

private:
    QLabel* lblAppVersion_ = nullptr;
    QTableWidget* grdModuli_ = nullptr;
};

}  // namespace ondalink::binder

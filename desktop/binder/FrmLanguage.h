#pragma once

// The choice of the suite's language: the current one, the languages in
// languages/, OK only for another language that has its ".msg" companion.

#include <QDialog>
#include <string>

#include "common/GlobalUtils.h"
#include "desktop/binder/BinderUi.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ondalink::binder {

class TFrmLanguage : public QDialog {
public:
    // languageFile: the launcher's LanguageFile ("English.lng").
    TFrmLanguage(std::string installPath, std::string languageFile, BinderUi ui, QWidget* parent = nullptr);

    // After OK: the new LanguageFile.
    const std::string& NewLanguageFile() const { return newFile_; }

    QLineEdit* EdtCurrLang() const { return edtCurrLang_; }
    QListWidget* LstNewLang() const { return lstNewLang_; }
    QPushButton* CmdOk() const { return cmdOk_; }
    // OK, as the button does.
    void CmdOkClick();

private:
    void UpdateOk();
    std::string SelectedName() const;

    std::string installPath_;
    std::string languageFile_;
    BinderUi ui_;
    std::string current_;
    std::string newFile_;
    QLineEdit* edtCurrLang_ = nullptr;
    QListWidget* lstNewLang_ = nullptr;
    QPushButton* cmdOk_ = nullptr;
};

}  // namespace ondalink::binder

/*
 * Lets the user pick another language and keeps its file name in newFile_, leaving it to the
 * caller to store the choice. A pick is accepted only if it differs from the current language, its
 * ".msg" companion is present and the user answers yes; otherwise the dialog stays open. The
 * folder is listed once to fill the list and again on OK.
 */
#include "desktop/binder/FrmLanguage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/Widgets.h"

namespace ondalink::binder {

TFrmLanguage::TFrmLanguage(std::string installPath, std::string languageFile, BinderUi ui, QWidget* parent)
    : QDialog(parent),
      installPath_(std::move(installPath)),
      languageFile_(std::move(languageFile)),
      ui_(std::move(ui)) {
    const std::string lng = installPath_ + "languages/" + languageFile_;
    auto text = [&lng](const char* key) { return gui::Q(GetBinderText(lng, key)); };
    setWindowTitle(text("ProgramTitle"));

    StringList entries;
    ListFiles(installPath_ + "languages", "*", entries);
    const LanguageList list = ListLanguages(entries, languageFile_);
    current_ = list.current;

    auto* lblCurrLang = new QLabel(text("CurrentLanguage"), this);
    edtCurrLang_ = new QLineEdit(gui::Q(current_), this);
    edtCurrLang_->setReadOnly(true);
    auto* lblNewLang = new QLabel(text("AvailableLanguages"), this);
    lstNewLang_ = new QListWidget(this);
    for (const std::string& name : list.names) lstNewLang_->addItem(gui::Q(name));
    // An index of -1 means the current language has no file in the folder, and then no row is
    // preselected.
    if (list.currentIndex >= 0) lstNewLang_->setCurrentRow(list.currentIndex);
    cmdOk_ = new QPushButton("OK", this);
    cmdOk_->setDefault(true);
    auto* cmdCancel = new QPushButton(text("CancelButton"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk_);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblCurrLang);
    layout->addWidget(edtCurrLang_);
    layout->addWidget(lblNewLang);
    layout->addWidget(lstNewLang_);
    layout->addLayout(buttons);

    connect(lstNewLang_, &QListWidget::itemSelectionChanged, this, [this] { UpdateOk(); });
    connect(lstNewLang_, &QListWidget::itemDoubleClicked, this, [this] {
        // A double click does not pass through the button, so its enabled state has to be checked
        // here.
        if (cmdOk_->isEnabled()) CmdOkClick();
    });
    connect(cmdOk_, &QPushButton::clicked, this, [this] { CmdOkClick(); });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The preselection above happened before the signals were connected, so the first state of OK
    // is set by hand.
    UpdateOk();
}

// The current item can be deselected and still be current, hence the second test. No selection
// gives an empty string.
std::string TFrmLanguage::SelectedName() const {
    const QListWidgetItem* item = lstNewLang_->currentItem();
    return item != nullptr && item->isSelected() ? item->text().toStdString() : std::string();
}

void TFrmLanguage::UpdateOk() {
    cmdOk_->setEnabled(LanguageOkEnabled(SelectedName(), current_));
}

void TFrmLanguage::CmdOkClick() {
    const std::string name = SelectedName();
    if (!LanguageOkEnabled(name, current_)) return;
    // The folder as it is now: a ".msg" companion copied in (or removed)
    // while the dialog was open counts.
    StringList entries;
    ListFiles(installPath_ + "languages", "*", entries);
    const LanguageChange change = PrepareLanguageChange(entries, name);
    QApplication::beep();
    // For the name "Italian" this asks whether "Italian.msg" was found beside "Italian.lng";
    // without it the question is not put at all.
    if (change.companion) {
        const std::string question =
            GetBinderText(installPath_ + "languages/" + languageFile_, "MsgChangeLanguage", {current_, name});
        if (ui_.askYesNo(question)) {
            // Set before accept, so that the name is in place when exec returns to the caller.
            newFile_ = change.newFile;
            accept();
            return;
        }
    } else {
        // Told in the words of the language that was chosen.
        ui_.message(
            GetBinderText(installPath_ + "languages/" + change.newFile, "MsgFileNotFound", {change.wantedCompanion}),
            true);
    }
    // Reached after a no or a missing companion: the dialog stays open, ready for another pick.
    lstNewLang_->setFocus();
}

}  // namespace ondalink::binder

#pragma once

// The launcher's window: five section labels on the left, a page of big
// buttons per section on the right. What a button starts, and how, comes
// from BinderCore; the boxes and starts go through BinderUi.

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "desktop/binder/BinderCore.h"
#include "desktop/binder/BinderUi.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace ondalink::binder {

class TFrmBinderAbout;

class TFrmBinder : public QWidget {
public:
    // installPath and languageFile: the Globals key's, both non-empty.
    TFrmBinder(std::string installPath, std::string languageFile, bool isNt, bool vista, BinderUi ui,
               std::unique_ptr<LaunchProbe> probe, QWidget* parent = nullptr);
    ~TFrmBinder() override;

    // The language dialog: the new LanguageFile, or empty for Cancel.
    void SetLanguageChooser(std::function<std::string()> chooser) { chooseLanguage_ = std::move(chooser); }

    // A button's click, by its name ("spdServerCfg").
    void ButtonClick(const std::string& name);
    // Selects the section with that Tag (0..4).
    void SelectSection(int tag);
    int SelectedSection() const { return selected_; }
    // Captions from section BINDER of the current language file.
    void ApplyBinderTexts();
    // After the language dialog's OK: writes LanguageFile, tells the user
    // the programs take it at their next start, and shows the new texts.
    void ApplyLanguageChange(const std::string& newFile);
    // The about box, filled; the caller shows it.
    std::unique_ptr<TFrmBinderAbout> CreateAboutBox();

    const std::string& LanguageFile() const { return languageFile_; }
    QToolButton* Button(const std::string& name) const;
    QLabel* SectionLabel(int tag) const { return sectionLabels_[tag]; }
    QStackedWidget* Notebook() const { return notebook_; }

private:
    std::string LanguagePath() const;
    void SectionHover(int tag, bool inside);

    std::string installPath_;
    std::string languageFile_;
    bool isNt_;
    bool vista_;
    BinderUi ui_;
    std::unique_ptr<LaunchProbe> probe_;
    std::function<std::string()> chooseLanguage_;
    int selected_ = -1;
    QLabel* sectionLabels_[5] = {};
    QStackedWidget* notebook_ = nullptr;
    std::map<std::string, QToolButton*> buttons_;
};

}  // namespace ondalink::binder

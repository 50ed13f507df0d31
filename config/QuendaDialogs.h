#pragma once

// The configuration program's modal dialogs: the action editor, the data
// item dialog, the start password and the model list. Each lays out its
// controls and wires them; the decisions come from ActionEditor and
// QuendaCore. Texts come from the language file's QUENDA section.

#include <QDialog>
#include <array>
#include <string>

#include "common/ModelDatabase.h"
#include "config/QuendaUtils.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace ondalink::config {

// The language texts of the dialogs.
class QuendaTexts {
public:
    explicit QuendaTexts(std::string languageFile) : languageFile_(std::move(languageFile)) {}
    QString Text(std::string_view key, std::string_view section = "QUENDA") const;
    const std::string& LanguageFile() const { return languageFile_; }

private:
    std::string languageFile_;
};

// TFrmActions: one action of an event's list, new or edited.
class TFrmActions : public QDialog {
public:
    // actionText empty: a new action; eventPosition: the event's place in the
    // main window's event list (the "$MSLOG" entry number is it + 100).
    TFrmActions(const QuendaTexts& texts, const std::string& actionText, int eventPosition, QWidget* parent = nullptr);
    // The action after OK.
    const std::string& ActionText() const { return actionText_; }

    void cmbAzioniChange();
    void cmdOkClick();
    void cmdBrowseClick();

private:
    void ShowAction(const std::string& text);

    const QuendaTexts& texts_;
    std::string actionText_;
    int eventPosition_;
    QLabel* lblAzioni_ = nullptr;
    QComboBox* cmbAzioni_ = nullptr;
    QLabel* lblParametri_ = nullptr;
    QStackedWidget* nbkParametri_ = nullptr;
    QTableWidget* grdParametri_ = nullptr;
    QLabel* lblMsLogId_ = nullptr;
    QComboBox* cmbMsLogType_ = nullptr;
    QLabel* lblNote_ = nullptr;
    QPushButton* cmdBrowse_ = nullptr;
};

// TfrmDataSelect: the columns of the data file and their separator.
class TfrmDataSelect : public QDialog {
public:
    TfrmDataSelect(const QuendaTexts& texts, const std::array<bool, kLoggableItemCount>& items,
                   const std::array<bool, kLoggableItemCount>& loggable, const std::string& separator,
                   QWidget* parent = nullptr);
    std::array<bool, kLoggableItemCount> Items() const;
    // The separator, one ASCII character (the edit takes no other), or empty.
    std::string Separator() const;
    void cmdOkClick();

private:
    const QuendaTexts& texts_;
    QListWidget* lstDataItem_ = nullptr;
    QLineEdit* edtSeparatorChar_ = nullptr;
};

// TfrmPassword: the start password, compared case-sensitively with the typed
// text trimmed, or as typed (a password saved with blanks around it); no
// limit on the attempts.
class TfrmPassword : public QDialog {
public:
    TfrmPassword(const QuendaTexts& texts, std::string password, QWidget* parent = nullptr);
    void cmdOkClick();

private:
    const QuendaTexts& texts_;
    std::string password_;
    QLineEdit* edtPassword_ = nullptr;
};

// TFrmUpsList: the model names of the database; OK needs a selection.
class TFrmUpsList : public QDialog {
public:
    TFrmUpsList(const QuendaTexts& texts, const StringList& models, QWidget* parent = nullptr);
    std::string Selected() const;
    void cmdOkClick();

private:
    QListWidget* lstModelli_ = nullptr;
};

}  // namespace ondalink::config

#pragma once

// Quenda's main window: seven pages chosen with a column of buttons, OK,
// Cancel and Help below them. It shows QuendaCore's values and hands every
// change back to it; the modal dialogs it opens come through replaceable
// openers so that tests can answer them.

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "config/QuendaCore.h"
#include "config/QuendaDialogs.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableWidget;

namespace ondalink::config {

// Opens the help at a context through the desktop UI (help/quenda/<n>.html,
// or the contents for a context without a page of its own): the program's
// one seam for help.
void ShowQuendaHelp(const std::string& installPath, int context);
// The help page under the installation folder.
std::string QuendaHelpFile(const std::string& installPath);

class TFrmQuenda : public QDialog {
public:
    // core has started (FormCreate gave Ready) and outlives the window;
    // ownProgram is the program file shown in the module grid.
    TFrmQuenda(QuendaCore& core, std::string ownProgram, QWidget* parent = nullptr);

    // The password question before the window shows; false: the program ends.
    bool AskMainPassword();

    // Replaceable dialogs (tests answer them without a modal loop).
    // The action editor: the new action text, or nothing on Cancel.
    std::function<std::optional<std::string>(const std::string& actionText, int eventPosition)> editAction;
    // The model list: the chosen name, or nothing.
    std::function<std::optional<std::string>()> chooseModel;
    // An events file to load (save false) or save (true), or nothing.
    std::function<std::optional<std::string>(bool save)> chooseEventsFile;
    // The data dialog: true when it ended with OK (values already taken).
    std::function<bool()> selectData;

    // Page buttons and handlers, as the form's.
    void ShowPage(QuendaPage page);
    QuendaPage CurrentPage() const;
    void spdAdvancedClick();
    void spdEventsClick();
    void spdInfoClick();
    void cmdOkClick();
    void cmdHelpClick();
    void cmdModelloClick();
    void cmdEvInsertClick();
    void cmdEvEditClick();
    void cmdEvDeleteClick();
    void cmdEvUpClick();
    void cmdEvDownClick();
    void cmdEvLoadClick();
    void cmdEvSaveClick();
    void cmdEvResetClick();
    void cmdResetAutonomyTestClick();

    // Activation by a second start.
    void BringToFront();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* BuildSystemPage();
    QWidget* BuildShutdownPage();
    QWidget* BuildLogDataPage();
    QWidget* BuildMailPage();
    QWidget* BuildEventsPage();
    QWidget* BuildAdvancedPage();
    QWidget* BuildInfoPage();

    // Controls from the core's values.
    void ShowSettings();
    void ShowModel();
    void ShowShutdown();
    void ShowLearnedValues();
    void EnableModelPages();
    void FillEventCombo(int select);
    void FillActionList(int selectLine);
    int SelectedEvent() const;
    int SelectedLine() const;
    void ShowErrorNumber(int number, QWidget* focus);
    QString T(std::string_view key) const { return texts_.Text(key); }

    std::optional<std::string> RunActionEditor(const std::string& actionText, int eventPosition);
    std::optional<std::string> RunModelList();
    std::optional<std::string> RunEventsFileDialog(bool save);
    bool RunDataSelect();

    QuendaCore& core_;
    QuendaTexts texts_;
    std::string ownProgram_;
    std::string aboutKeys_;
    bool updating_ = false;

    QButtonGroup* pageButtons_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QPushButton* cmdOk_ = nullptr;
    QPushButton* cmdHelp_ = nullptr;

    // System
    QLabel* lblModello_ = nullptr;
    QLabel* lblDevice_ = nullptr;
    QComboBox* cmbDevice_ = nullptr;
    QWidget* pnlNetCard_ = nullptr;
    QLineEdit* edtNetCardAddress_ = nullptr;
    QPushButton* btnCfgNetCard_ = nullptr;
    QLabel* lblLocation_ = nullptr;
    QLineEdit* edtLocation_ = nullptr;
    QLabel* lblMainPassword_ = nullptr;
    QLineEdit* edtMainPassword_ = nullptr;
    QLabel* lblMonitorPassword_ = nullptr;
    QLineEdit* edtMonitorPassword_ = nullptr;
    // Shutdown
    QCheckBox* chkSysDown_ = nullptr;
    QLabel* lblAutonomia_ = nullptr;
    QComboBox* cmbAutType_ = nullptr;
    QLabel* lblDownTime_ = nullptr;
    QSpinBox* spnDownTime_ = nullptr;
    QCheckBox* chkUpsOff_ = nullptr;
    QLabel* lblUpsOffDelay_ = nullptr;
    QSpinBox* spnUpsOffDelay_ = nullptr;
    QCheckBox* chkUpsOn_ = nullptr;
    QLabel* lblUpsOnDelay_ = nullptr;
    QSpinBox* spnUpsOnDelay_ = nullptr;
    // Log and data
    QCheckBox* chkLog_ = nullptr;
    QLabel* lblLogSize_ = nullptr;
    QSpinBox* spnLogSize_ = nullptr;
    QCheckBox* chkData_ = nullptr;
    QLabel* lblDataSize_ = nullptr;
    QSpinBox* spnDataSize_ = nullptr;
    QLabel* lblDataRate_ = nullptr;
    QSpinBox* spnDataRate_ = nullptr;
    QPushButton* cmdDataSelect_ = nullptr;
    // Mail
    QLineEdit* edtMailSender_ = nullptr;
    QLineEdit* edtMailServer_ = nullptr;
    QSpinBox* spnSmtpPort_ = nullptr;
    QCheckBox* chkSmtp_ = nullptr;
    QLabel* lblSmtpLogin_ = nullptr;
    QLineEdit* edtSmtpLogin_ = nullptr;
    QLabel* lblSmtpPasswd_ = nullptr;
    QLineEdit* edtSmtpPasswd_ = nullptr;
    // Events
    QComboBox* cmbEventi_ = nullptr;
    QListWidget* lstAzioni_ = nullptr;
    // Advanced
    QTabWidget* tabAdvanced_ = nullptr;
    QWidget* tabAdvancedAutonomyTest_ = nullptr;
    QCheckBox* chkService_ = nullptr;
    QLabel* lblRecharge_ = nullptr;
    QSpinBox* spnRecharge_ = nullptr;
    QSpinBox* spnListenPort_ = nullptr;
    QSpinBox* spnBroadcast_ = nullptr;
    QSpinBox* spnPolling_ = nullptr;
    QCheckBox* chkSysDownFromMonitor_ = nullptr;
    QLabel* lblScheduleWarning_ = nullptr;
    QSpinBox* spnScheduleWarning_ = nullptr;
    QSpinBox* spnRsClientTimeout_ = nullptr;
    QCheckBox* chkCheckAliveEnabled_ = nullptr;
    QLabel* lblCheckAlivePort_ = nullptr;
    QSpinBox* spnCheckAlivePort_ = nullptr;
    QSpinBox* spnTotalTime_ = nullptr;
    QSpinBox* spnTotalLoad_ = nullptr;
    QSpinBox* spnBattCap_ = nullptr;
    QPushButton* cmdResetAutonomyTest_ = nullptr;
    QLabel* lblAutonomyTestAdvise_ = nullptr;
    // Information
    QLabel* lblOsInfo_ = nullptr;
    QLabel* lblOsMemFree_ = nullptr;
    QTableWidget* grdModuli_ = nullptr;
};

}  // namespace ondalink::config

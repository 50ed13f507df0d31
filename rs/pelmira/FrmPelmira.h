#pragma once

// The RS configuration program's window: page buttons on the left, five
// pages (addresses, alive check, scripts, log, about), OK, Cancel and Help.
// Its rules come from PelmiraCore; the boxes, dialogs, help and the service
// steps of OK go through PelmiraUi and PelmiraServer, so tests stand in for them.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rs/core/RsSettings.h"
#include "rs/pelmira/PelmiraCore.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

namespace ondalink::rs {

struct PelmiraUi {
    // A blocking box titled "Ondalink" with icon 16, 48 or 64.
    std::function<void(const std::string& text, int icon)> message;
    // The RestartMsg confirmation: Yes, No or Cancel.
    std::function<RestartAnswer(const std::string& text)> askRestart;
    // The address dialog: the text on OK, nothing on Cancel.
    std::function<std::optional<std::string>(const QString& title, const std::string& address)> editAddress;
    // The open-file dialog from start: an accepted program, or nothing.
    std::function<std::optional<std::string>(const std::string& start)> browse;
    // The alive test's results window.
    std::function<void(const std::vector<AliveResultRow>& rows)> showResults;
    // Opens a help page or a web address with the desktop's opener.
    std::function<void(const std::string& target)> open;
};

class TFrmPelmira : public QWidget {
public:
    // data: loaded (defaults on first use); it stays the window's record.
    TFrmPelmira(TRsSetupData data, bool firstUse, bool isNt, QWidget* parent = nullptr);

    // The real boxes, dialogs and service steps are set by the constructor;
    // tests replace them before the first idle moment.
    PelmiraUi& Ui() { return ui_; }
    PelmiraServer& Server() { return server_; }

    void ShowPage(int page);
    int Page() const;
    void CmdInsertClick();
    void CmdEditClick();
    void CmdDeleteClick();
    void CmdUpClick();
    void CmdDownClick();
    void CmdTestClick();
    void CmdOkClick();
    void CmdHelpClick();
    // Browse for the edit of page 1 (0) or page 2 (1 shutdown, 2-4 custom).
    void BrowseFor(int edit);

    // The controls as they stand.
    PelmiraControls Controls() const;
    const TRsSetupData& Data() const { return data_; }
    bool Closed() const { return closed_; }

    QListWidget* LstAddress() const { return lstAddress_; }
    QSpinBox* SpnPort() const { return spnPort_; }
    QCheckBox* ChkCheck() const { return chkCheck_; }
    QSpinBox* SpnAlivePort() const { return spnAlivePort_; }
    QSpinBox* SpnRetries() const { return spnRetries_; }
    QLineEdit* EdtExecute() const { return edtExecute_; }
    QLineEdit* TxtShutdown() const { return txtShutdown_; }
    QLineEdit* TxtCustom(int n) const { return txtCustom_[n]; }
    QCheckBox* ChkLogEnabled() const { return chkLogEnabled_; }
    QSpinBox* SpnLogSize() const { return spnLogSize_; }
    QCheckBox* ChkEnableMsLog() const { return chkEnableMsLog_; }
    QToolButton* PageButton(int page) const { return pageButtons_[page]; }
    QPushButton* CmdEdit() const { return cmdEdit_; }
    QPushButton* CmdHelp() const { return cmdHelp_; }
    QTableWidget* GrdModuli() const { return grdModuli_; }
    QLabel* LblWinInfo() const { return lblWinInfo_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The constructor's parts, in the order the window is made.
    void InstallDesktopUi();
    QVBoxLayout* BuildPageButtons();
    QWidget* BuildAddressPage();
    QWidget* BuildAlivePage();
    QWidget* BuildScriptsPage();
    QWidget* BuildLogPage();
    QWidget* BuildAboutPage();
    QHBoxLayout* BuildButtonBar();

    std::string LanguagePath() const;
    QString Text(const char* key, const StringList& args = {}) const;
    void ShowControls(const PelmiraControls& controls);
    PelmiraEnabling Enabling() const;
    void UpdateAddressButtons();
    void ApplyEnabling();
    void EditAddress(std::optional<int> row);
    QLineEdit* EditOf(OkField field) const;

    TRsSetupData data_;
    TRsAliveCheck loadedTiming_;
    bool firstUse_;
    bool isNt_;
    bool closed_ = false;
    PelmiraUi ui_;
    PelmiraServer server_;
    std::string aboutKeys_;

    QToolButton* pageButtons_[5] = {};
    QStackedWidget* notebook_ = nullptr;
    QListWidget* lstAddress_ = nullptr;
    QPushButton* cmdEdit_ = nullptr;
    QPushButton* cmdDelete_ = nullptr;
    QPushButton* cmdUp_ = nullptr;
    QPushButton* cmdDown_ = nullptr;
    QLabel* lblPort_ = nullptr;
    QSpinBox* spnPort_ = nullptr;
    QCheckBox* chkCheck_ = nullptr;
    QSpinBox* spnFrequency_ = nullptr;
    QSpinBox* spnRetries_ = nullptr;
    QSpinBox* spnAlivePort_ = nullptr;
    QSpinBox* spnAliveDelay_ = nullptr;
    QLineEdit* edtExecute_ = nullptr;
    std::vector<QWidget*> alivePageControls_;
    QLineEdit* txtShutdown_ = nullptr;
    QLineEdit* txtCustom_[3] = {};
    QCheckBox* chkLogEnabled_ = nullptr;
    QLabel* lblLogSize_ = nullptr;
    QSpinBox* spnLogSize_ = nullptr;
    QCheckBox* chkEnableMsLog_ = nullptr;
    QTableWidget* grdModuli_ = nullptr;
    QLabel* lblWinInfo_ = nullptr;
    QLabel* lblMemInfo_ = nullptr;
    QPushButton* cmdHelp_ = nullptr;
};

}  // namespace ondalink::rs

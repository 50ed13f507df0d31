#pragma once

// The family's setup dialog: five pages (input, output, battery, clock,
// programming) over SetupModel. It reads every page when it opens, shows
// each group as its reply arrives, and writes the active page on Save after
// the page's limits and the request catalogue accepted it.

#include <QDialog>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "diag/plugin/ToolHost.h"
#include "diag/plugin/setup/FamilySetup.h"
#include "diag/plugin/setup/LangTexts.h"
#include "diag/plugin/setup/SetupModel.h"

class QButtonGroup;
class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimeEdit;
class QTimer;

namespace ondalink::plugin {

class TProgrGrid;

class TVoSetupDialog : public QDialog, private SetupPages {
    Q_OBJECT
public:
    // Sends the identification and the reads of the five pages at once.
    TVoSetupDialog(ToolHost& host, LangTexts texts, int tcpTimeoutMs, QWidget* parent = nullptr);
    ~TVoSetupDialog() override;

    // A line the host delivers while the dialog is active.
    void LineReceived(std::string_view line);
    // The host's tick (about every 100 ms) while the dialog is active.
    void Tick();
    // The host lost the server: clear everything and close.
    void CloseOnDisconnect();
    // Save of the active page, as the Save button does.
    void Save();
    // F5: the active page is read again.
    void RefreshPage();

    SetupModel& Model() { return *model_; }
    QTabWidget* Pages() const { return pageControl_; }
    int NominalActivePower() const { return nominalActivePower_; }

    // The controls, for tests.
    struct Controls {
        QCheckBox *chkNeutral, *chkInhibit, *chkPll, *chkPllLockRange;
        QLabel *lblOutputV, *lblRangeV, *lblOutputFreq, *lblDip, *lblNoLoad, *lblRangeW;
        QComboBox *cboOutputV, *cboDip;
        QRadioButton *opt50, *opt60;
        QCheckBox *chkFreqAutoselelct, *chkBypass, *chkForced, *chkOffline, *chkWaitingMode;
        QLineEdit* edtNoLoad;
        QLabel *lblTimeOnB, *lblTimeAfterR, *lblThresholds, *lblReserve, *lblExhaust, *lblReserveV, *lblExhaustV;
        QRadioButton *optBattery0, *optBatteryM, *optReserve0, *optReserveM, *optAutomatic, *optFixed;
        QTimeEdit *TimeBattery, *TimeReserve;
        QCheckBox *chkAutorestart, *chkAutoTest;
        QLineEdit *edtReserve, *edtExhaust;
        QLabel *JvlblClockDate, *lblClockTime;
        QCalendarWidget* ClockCalendar;
        QTimeEdit* TimeClock;
        QCheckBox* chkProgr;
        QLabel *lblProgrTotal, *lblLoading;
        TProgrGrid* XGrdProgr;
        QPushButton *cmdOk, *cmdCancel, *cmdHelp;
    };
    const Controls& Ctl() const { return c_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ShowSlot(int slot) override;
    void ClearSlot(int slot) override;

    void BuildInputPage(QWidget* page);
    void BuildOutputPage(QWidget* page);
    void BuildBatteryPage(QWidget* page);
    void BuildClockPage(QWidget* page);
    void BuildProgrammingPage(QWidget* page);

    void ShowInputPage();
    void ShowOutputPage();
    void ShowFrequencyAutoselect();
    void ShowBatteryPage();
    void ShowClockPage();
    void ShowProgrammingPage();
    void ClearInputPage();
    void ClearOutputPage();
    void ClearFrequencyAutoselect();
    void ClearBatteryPage();
    void ClearClockPage();
    void ClearProgrammingPage();

    void NeutralRule();
    void PllRule();
    void BypassRule();
    void WaitingModeRule();
    void DurationRules();
    void ThresholdsRule();
    void ProgrammingRule();
    void UpdateProgrammedCount();

    void SyncPageItems();
    void RequestData();
    void IdentificationReceived(const std::string& activePower);

    // Each builds the page's record; false (after a warning naming the
    // field) when a typed value is outside its limits.
    bool SaveInput();
    bool SaveOutput();
    bool SaveBattery();
    bool SaveClock();
    bool SaveProgramming();
    // The checked fields of a write, or a warning naming the refused field.
    // The checked write of a page; nothing (after the warning that names
    // the refused field) when the server would refuse it.
    std::optional<WriteCheck> CheckFields(int slot, const StringList& built, const StringList& lastRead);
    void WarnField(std::string_view nameKey, std::string_view messageKey = "SetupFieldRefusedMsg");
    bool Confirm();

    std::string Custom(std::string_view key) const { return texts_.Custom(key); }
    std::string Teskal(std::string_view key) const { return texts_.Teskal(key); }

    ToolHost& host_;
    LangTexts texts_;
    std::unique_ptr<SetupModel> model_;
    Controls c_{};
    QTabWidget* pageControl_ = nullptr;
    QButtonGroup *grpFreq_ = nullptr, *grpBattery_ = nullptr, *grpReserve_ = nullptr, *grpThresholds_ = nullptr;
    QTimer* loadingTimer_ = nullptr;
    // A group whose controls are cleared (being read or written, or the link
    // was lost) until its values are shown again.
    std::array<bool, kSetupSlotCount> cleared_{};
    bool waitingForNominalPower_ = true;
    int nominalActivePower_ = 0;
    char decimalSeparator_ = '.';
    // The texts the threshold edits were given for fixed thresholds read;
    // nothing while the page shows none.
    std::optional<std::string> shownReserve_;
    std::optional<std::string> shownExhaust_;
};

}  // namespace ondalink::plugin

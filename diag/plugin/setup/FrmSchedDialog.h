#pragma once

// The scheduling dialog: the UPS server's schedule in a tree grouped by
// kind, entries added from the kind and repetition pages and deleted from
// the tree, and the whole list sent back as one request and read again.

#include <QDialog>

#include "diag/plugin/ToolHost.h"
#include "diag/plugin/setup/LangTexts.h"
#include "diag/plugin/setup/ScheduleModel.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTime;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace ondalink::plugin {

class TUpsSchedDialog : public QDialog {
    Q_OBJECT
public:
    // Asks the server for its schedule at once.
    TUpsSchedDialog(ToolHost& host, LangTexts texts, QWidget* parent = nullptr);

    void LineReceived(std::string_view line);
    void Tick();
    // The host lost the server: close without asking.
    void CloseOnDisconnect();
    // F5: the schedule is read again.
    void Refresh();
    void Add();
    void Delete();
    void Save();

    const ScheduleModel& Model() const { return model_; }

    struct Controls {
        QTabBar* PageControl;
        QTabWidget* PageScheduler;
        QTreeWidget* TreeView;
        QLabel *lblOnceTest, *lblDailyTest, *lblWeeklyTest;
        QDateEdit *dtpOnceDate, *dtpOnceRestDate;
        QTimeEdit *dtpOnceTime, *dtpOnceRestTime, *dtpDailyTime, *dtpDailyRestTime, *dtpWeeklyTime, *dtpWeeklyRestTime;
        QCheckBox *chkOnceRestore, *chkDailyRestore, *chkWeeklyRestore;
        QLabel *lblOnceRestDate, *lblOnceRestTime, *lblDailyRestTime, *lblWeeklyRestDay, *lblWeeklyRestTime;
        QComboBox *cboWeeklyDay, *cboWeeklyRestDay;
        QWidget *pnlOnceRest, *pnlWeekly;
        QPushButton *cmdAdd, *cmdSave, *cmdCancel, *cmdHelp;
    };
    const Controls& Ctl() const { return c_; }

public:
    // Close, Escape and the window manager's close all end here.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The constructor's parts, in the order the dialog is made.
    QWidget* BuildOncePage(const QDateTime& now);
    QWidget* BuildDailyPage(const QDateTime& now);
    QWidget* BuildWeeklyPage(const QDateTime& now);
    QHBoxLayout* BuildButtonBar();
    void NameAndConnectControls();

    void RequestData();
    void LockEditing();
    void UnlockEditing();
    void RebuildTree();
    void SyncPageItems();
    void RestoreRules();
    bool MayClose();
    ScheduleTexts TreeTexts() const;

    std::string Custom(std::string_view key) const { return texts_.Custom(key); }
    std::string Teskal(std::string_view key) const { return texts_.Teskal(key); }

    ToolHost& host_;
    LangTexts texts_;
    ScheduleModel model_;
    uint32_t scheduleRequestedAt_ = 0;
    bool disconnected_ = false;
    Controls c_{};
};

}  // namespace ondalink::plugin

#pragma once

// The battery test dialog: asks, runs the test through the server with a
// moving progress bar, and closes with the result in a box that does not
// block. It cannot be closed while the test runs.

#include <QDialog>

#include "diag/plugin/ToolHost.h"
#include "diag/plugin/setup/BatteryTestModel.h"
#include "diag/plugin/setup/LangTexts.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ondalink::plugin {

class TUpsBattTestDialog : public QDialog {
    Q_OBJECT
public:
    TUpsBattTestDialog(ToolHost& host, LangTexts texts, QWidget* parent = nullptr);

    void LineReceived(std::string_view line);
    void Tick();
    void CloseOnDisconnect();
    // Yes: starts the test.
    void StartTest();

    const BatteryTestModel& Model() const { return model_; }
    QProgressBar* ProgressBar() const { return progressBar_; }
    QLabel* Question() const { return lblQuest_; }
    QPushButton* YesButton() const { return cmdOk_; }
    QPushButton* NoButton() const { return cmdCancel_; }

public:
    // Close, Escape and the window manager's close all end here.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Asking();
    void Handle(BatteryTestModel::Event event);

    ToolHost& host_;
    LangTexts texts_;
    BatteryTestModel model_;
    QLabel* imaIcon_;
    QLabel* lblQuest_;
    QProgressBar* progressBar_;
    QPushButton* cmdOk_;
    QPushButton* cmdCancel_;
};

}  // namespace ondalink::plugin

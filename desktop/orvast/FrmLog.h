#pragma once

// The choice of a log: the names of the logs that exist, "&Open" (default)
// and "Cancel". Open and a double click end it with OK only when a name is
// selected.

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace ondalink::desktop {

class TFrmLog : public QDialog {
public:
    explicit TFrmLog(const std::vector<std::string>& names, QWidget* parent = nullptr);

    // The selected name; empty when none is selected.
    std::string SelectedName() const;
    QListWidget* LstLog() const { return lstLog_; }
    QPushButton* BtnOpen() const { return btnOpen_; }

private:
    void AcceptWhenSelected();

    QListWidget* lstLog_ = nullptr;
    QPushButton* btnOpen_ = nullptr;
};

}  // namespace ondalink::desktop

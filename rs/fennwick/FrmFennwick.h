#pragma once

// The tray program's window: the tray window of every tray program, with
// the core's alive timer polled while it runs. Everything it decides comes
// from TFennwick.

#include "gui/TrayWindow.h"
#include "rs/fennwick/FennwickCore.h"

class QTimer;

namespace ondalink::rs {

class TFrmFennwick final : public gui::TrayWindow {
public:
    // fennwick must have started (FormCreate true) and outlive the window.
    explicit TFrmFennwick(TFennwick& fennwick, QWidget* parent = nullptr);
    // Stops the core when the window was not closed before.
    ~TFrmFennwick() override;

protected:
    // Asks "StopQuest".
    bool ConfirmExit() override;
    // The version of the program file.
    std::string AboutText() override;
    void Stopping() override;

private:
    TFennwick& fennwick_;
    QTimer* mainTimer_ = nullptr;
};

}  // namespace ondalink::rs

#pragma once

// The content of the host's information panel: the identified UPS's model,
// family, power, modules, firmware and serial number, each under its caption,
// and the calibration label below them. It shows what HostDisplay decided.

#include <QWidget>
#include <map>
#include <string>
#include <utility>

#include "diag/host/HostDisplay.h"

class QLabel;

namespace ondalink::host {

class ElidedLabel;

class InfoPanelView final : public QWidget {
public:
    explicit InfoPanelView(QWidget* parent = nullptr);

    // The values, hidden with their captions where the panel says so, grey
    // while nothing is identified. A value too long ends with an ellipsis;
    // its tip holds it whole.
    void Show(const InfoPanel& info);
    void ShowCalibration(const CalibrationLabel& label);
    void ClearCalibration();
    // The captions of the language file, where it has them.
    void ApplyCaptions(const HostTexts& texts);

    QLabel* Value(const std::string& key) const;
    QLabel* Calibration() const { return calibration_; }

private:
    std::map<std::string, std::pair<QLabel*, ElidedLabel*>> rows_;  // caption, value
    QLabel* calibration_ = nullptr;
};

}  // namespace ondalink::host

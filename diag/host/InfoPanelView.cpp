/*
 * Builds the panel's labels once and afterwards only changes their text, colour and visibility.
 * One key ties a row together: it indexes rows_, names the value label and looks up the caption's
 * translation. The constructor sets English captions, which ApplyCaptions replaces where a text
 * exists. Show handles the rows, while the calibration label is updated and cleared apart from
 * them.
 */
#include "diag/host/InfoPanelView.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "diag/host/ElidedLabel.h"

namespace ondalink::host {

InfoPanelView::InfoPanelView(QWidget* parent) : QWidget(parent) {
    auto* form = new QVBoxLayout(this);
    // The keys must match those in Show, which fetches each row with at() and would throw on one
    // that is missing here. A "-" key makes a separator line and gets no entry in rows_.
    const std::pair<const char*, const char*> rows[] = {{"UpsModel", "UPS Model:"},
                                                        {"UpsFamily", "Family:"},
                                                        {"-", ""},
                                                        {"UpsPowerVA", "Power [VA]:"},
                                                        {"UpsPowerW", "Power [W]:"},
                                                        {"UpsModulesNumber", "Installed modules:"},
                                                        {"-", ""},
                                                        {"UpsFirmware", "Firmware release:"},
                                                        {"UpsSerialNo", "Serial number :"}};
    for (const auto& [key, caption] : rows) {
        if (key[0] == '-') {
            auto* line = new QFrame(this);
            line->setFrameShape(QFrame::HLine);
            form->addWidget(line);
            continue;
        }
        auto* captionLabel = new QLabel(caption, this);
        QFont font = captionLabel->font();
        font.setBold(true);
        font.setUnderline(true);
        captionLabel->setFont(font);
        auto* value = new ElidedLabel(this);
        // The object name is the key after "val", such as "valUpsModel", so the value label can be
        // found by name.
        value->setObjectName(QString("val") + key);
        form->addWidget(captionLabel);
        form->addWidget(value);
        rows_[key] = {captionLabel, value};
    }
    calibration_ = new QLabel(this);
    calibration_->setObjectName("lblCalTest");
    // Plain text keeps Qt from reading markup into whatever the calibration text contains.
    calibration_->setTextFormat(Qt::PlainText);
    calibration_->setAlignment(Qt::AlignCenter);
    calibration_->setWordWrap(true);
    QFont bold = calibration_->font();
    bold.setBold(true);
    calibration_->setFont(bold);
    form->addWidget(calibration_);
    form->addStretch();
}

void InfoPanelView::Show(const InfoPanel& info) {
    const std::pair<const char*, const InfoValue*> values[] = {
        {"UpsModel", &info.model},    {"UpsFamily", &info.family},         {"UpsPowerVA", &info.powerVA},
        {"UpsPowerW", &info.powerW},  {"UpsModulesNumber", &info.modules}, {"UpsFirmware", &info.firmware},
        {"UpsSerialNo", &info.serial}};
    for (const auto& [key, value] : values) {
        auto [caption, label] = rows_.at(key);
        label->SetFullText(QString::fromStdString(value->text));
        label->setVisible(value->visible);
        caption->setVisible(value->visible);
        // The colour follows the whole panel, unlike visibility, which is decided for each value;
        // a hidden row is therefore coloured as well.
        label->setStyleSheet(info.grey ? "color: grey" : "color: blue");
    }
}

void InfoPanelView::ShowCalibration(const CalibrationLabel& label) {
    const QString text = QString::fromStdString(label.Text());
    // Text and style are written only when they differ from what the label holds, so repeated
    // calls with the same state cause no new layout or style pass.
    if (calibration_->text() != text) calibration_->setText(text);
    const QString style = label.CurrentColour() == CalibrationLabel::Colour::Red ? "color: red" : "color: blue";
    if (calibration_->styleSheet() != style) calibration_->setStyleSheet(style);
}

void InfoPanelView::ClearCalibration() {
    calibration_->clear();
}

void InfoPanelView::ApplyCaptions(const HostTexts& texts) {
    for (auto& [key, labels] : rows_) {
        // Host is asked without a fallback, so a missing text comes back empty, and one of blanks
        // only is empty after Trim. Either way the caption already shown stays.
        const std::string text = Trim(texts.Host(key));
        if (!text.empty()) labels.first->setText(QString::fromStdString(text));
    }
}

QLabel* InfoPanelView::Value(const std::string& key) const {
    return rows_.at(key).second;
}

}  // namespace ondalink::host

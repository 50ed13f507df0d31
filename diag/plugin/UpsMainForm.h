#pragma once

// The main data window (reply 101): the UPS status on a coloured panel, the
// fault with its picture, the autonomy, and three bars (load, temperature,
// battery charge).

#include <array>
#include <vector>

#include <QFrame>

#include "diag/plugin/FamilyFormat.h"
#include "diag/plugin/UpsForms.h"

class QLabel;

namespace ondalink::plugin {

// One bar: a caption, a frame holding the gradient picture and the gray
// cover over its unfilled right part, the value box, and the range's ends.
struct TProgrBar {
    QLabel* CaptionLabel = nullptr;
    QFrame* BarPanel = nullptr;
    QFrame* CoverPanel = nullptr;
    QLabel* ValueBox = nullptr;
    QLabel* MinLabel = nullptr;
    QLabel* MaxLabel = nullptr;
    QFrame* Frame = nullptr;  // the panel the bar's controls sit on
    BarSpec Spec;
};

class TUpsMainForm : public TUpsChildForm {
    Q_OBJECT

public:
    using TUpsChildForm::TUpsChildForm;

protected:
    virtual void ShowData() = 0;
    void InitBar(TProgrBar& bar);
    void UpdateBar(TProgrBar& bar, const std::string& text);
    void ShowStatus(const std::string& text, QLabel* statusPanel);
    void ShowFault(const std::string& text, QLabel* faultLabel, QLabel* okPicture, QLabel* alarmPicture);
};

class TVoMainChild : public TUpsMainForm {
    Q_OBJECT

public:
    explicit TVoMainChild(PluginContext& context, QWidget* parent = nullptr);
    void Init() override;
    void RequestData() override;

    // For tests: what the window shows.
    QLabel* StatusPanel() const { return pnlStatus_; }
    QLabel* FaultText() const { return lblFault_; }
    bool OkPictureShown() const;
    bool AlarmPictureShown() const;
    QLabel* AutonomyPanel() const { return pnlAutonomy_; }
    const TProgrBar& Bar(size_t i) const { return bars_[i]; }

protected:
    void ShowData() override;
    void DataReceived() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormResize();
    TProgrBar MakeBar(QWidget* parent, const char* captionKey, BarSpec spec);

    QFrame* mainPanel_ = nullptr;
    QFrame* valuePanel_ = nullptr;
    QLabel* lblStatusCaption_ = nullptr;
    QLabel* lblFaultCaption_ = nullptr;
    QLabel* lblAutonomyCaption_ = nullptr;
    QLabel* pnlStatus_ = nullptr;
    QLabel* lblFault_ = nullptr;
    QLabel* imgOk_ = nullptr;
    QLabel* imgAlarm_ = nullptr;
    QLabel* pnlAutonomy_ = nullptr;
    std::array<TProgrBar, 3> bars_;
};

}  // namespace ondalink::plugin

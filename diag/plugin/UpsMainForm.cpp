/*
 * Builds a window of fixed-width panels and fills it from server replies: status, fault and
 * autonomy on top, three coloured bars below. The constructor only creates the controls; Init must
 * follow to set the texts, register the value boxes and start the first request. A reply arrives
 * in DataReceived and goes on to ShowData, which looks up each field's position by name and hands
 * its text to the matching display method. Free functions do the formatting and return plain
 * values, so the methods here only copy text, colour and geometry into Qt widgets.
 */
#include "diag/plugin/UpsMainForm.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "common/protocol/DiagCodes.h"
#include "common/protocol/DiagReplyFields.h"

namespace ondalink::plugin {
namespace {

constexpr int kPanelWidth = 540;
constexpr int kValuePanelHeight = 124;
constexpr int kBarPanelHeight = 72;
constexpr int kBarLeft = 150;
constexpr int kBarWidth = 260;
constexpr int kBarHeight = 24;

// Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7: 0xFF8000 gives (255, 128, 0).
QColor FromRgb(Rgb rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void SetBackground(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    // A child widget does not paint its Window colour by itself; without auto-fill the palette
    // change would stay invisible.
    w->setAutoFillBackground(true);
}

QLabel* MakePanel(QWidget* parent, QRect geometry) {
    auto* panel = new QLabel(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    // Reply text is shown literally; Qt's automatic detection could otherwise take a value
    // containing tags for rich text.
    panel->setTextFormat(Qt::PlainText);
    panel->setGeometry(geometry);
    return panel;
}

// The two fault pictures, drawn rather than loaded: a green disc with a
// tick, a red triangle with an exclamation mark.
QPixmap FaultPixmap(bool ok) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (ok) {
        p.setBrush(QColor(0, 170, 0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(1, 1, 22, 22);
        p.setPen(QPen(Qt::white, 3));
        p.drawPolyline(QPolygonF({QPointF(6, 12), QPointF(10, 17), QPointF(18, 7)}));
    } else {
        QPainterPath triangle;
        triangle.moveTo(12, 1);
        triangle.lineTo(23, 22);
        triangle.lineTo(1, 22);
        triangle.closeSubpath();
        p.fillPath(triangle, QColor(220, 0, 0));
        p.setPen(QPen(Qt::white, 3));
        p.drawLine(12, 8, 12, 15);
        p.drawPoint(12, 19);
    }
    return pixmap;
}

// The bar's colour scale from the empty (left) to the full (right) end:
// green to red, or red to green for a bar whose full end is the good one.
QPixmap GradientPixmap(QSize size, bool fullIsGood) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, size.width(), 0);
    const QColor good(0, 190, 0);
    const QColor alarm(230, 0, 0);
    g.setColorAt(0.0, fullIsGood ? alarm : good);
    // Yellow sits nearer the alarm end, so the good side gets 60 percent of the width either way:
    // 0.0 to 0.6 when empty is good, 0.4 to 1.0 when full is good.
    g.setColorAt(fullIsGood ? 0.4 : 0.6, QColor(255, 220, 0));
    g.setColorAt(1.0, fullIsGood ? good : alarm);
    p.fillRect(pixmap.rect(), g);
    return pixmap;
}

}  // namespace

// ---- TUpsMainForm ---------------------------------------------------------

void TUpsMainForm::InitBar(TProgrBar& bar) {
    bar.MinLabel->setText(QString::number(bar.Spec.minValue));
    bar.MaxLabel->setText(QString::number(bar.Spec.maxValue));
    // The same placeholder that ShowData passes for a field the reply lacks, so a new bar starts
    // out looking like one without a value.
    UpdateBar(bar, "&");
}

void TUpsMainForm::UpdateBar(TProgrBar& bar, const std::string& text) {
    const QRect client = bar.BarPanel->contentsRect();
    const int bevel = bar.BarPanel->frameWidth();
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // free function. That function gets the inner width, because the cover may only span the area
    // within the frame.
    BarView view = plugin::UpdateBar(bar.Spec, text, Context().DecimalSeparator(), client.width(), bevel);
    bar.CoverPanel->setGeometry(view.cover.left, client.top(), view.cover.width, client.height());
    SetValueText(bar.ValueBox, view.valueText);
}

void TUpsMainForm::ShowStatus(const std::string& text, QLabel* statusPanel) {
    StatusView view = FormatUpsStatus(text, Context().Texts());
    statusPanel->setText(QString::fromStdString(view.text));
    SetBackground(statusPanel, FromRgb(view.color));
}

void TUpsMainForm::ShowFault(const std::string& text, QLabel* faultLabel, QLabel* okPicture, QLabel* alarmPicture) {
    // Both pictures share one position, so both are hidden before one is chosen. A view that is
    // neither Ok nor Alarm leaves the place empty.
    okPicture->hide();
    alarmPicture->hide();
    FaultView view = FormatUpsFault(text, Context().Texts());
    faultLabel->setText(QString::fromStdString(view.text));
    if (view.picture == FaultPicture::Ok) okPicture->show();
    if (view.picture == FaultPicture::Alarm) alarmPicture->show();
}

// ---- TVoMainChild -------------------------------------------------------

TVoMainChild::TVoMainChild(PluginContext& context, QWidget* parent) : TUpsMainForm(context, parent) {
    setMinimumSize(583, 417);
    SetDesignSize(QSize(583, 417));
    mainPanel_ = new QFrame(this);
    mainPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    mainPanel_->setLineWidth(2);

    valuePanel_ = new QFrame(mainPanel_);
    valuePanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    valuePanel_->setGeometry(0, 8, kPanelWidth, kValuePanelHeight);
    auto caption = [this](int top) {
        auto* label = new QLabel(valuePanel_);
        label->setGeometry(12, top, 150, 26);
        return label;
    };
    lblStatusCaption_ = caption(10);
    lblFaultCaption_ = caption(48);
    lblAutonomyCaption_ = caption(86);
    pnlStatus_ = MakePanel(valuePanel_, QRect(170, 10, 350, 28));
    lblFault_ = new QLabel(valuePanel_);
    lblFault_->setTextFormat(Qt::PlainText);
    lblFault_->setGeometry(206, 48, 314, 28);
    imgOk_ = new QLabel(valuePanel_);
    imgOk_->setPixmap(FaultPixmap(true));
    // Same rectangle as the alarm picture below. It ends at x = 196, ten pixels before the fault
    // text at 206.
    imgOk_->setGeometry(172, 50, 24, 24);
    imgAlarm_ = new QLabel(valuePanel_);
    imgAlarm_->setPixmap(FaultPixmap(false));
    imgAlarm_->setGeometry(172, 50, 24, 24);
    imgOk_->hide();
    imgAlarm_->hide();
    pnlAutonomy_ = MakePanel(valuePanel_, QRect(170, 86, 350, 28));

    // The order is fixed: ShowData addresses the bars by index, 0 for load, 1 for temperature and
    // 2 for battery charge.
    bars_[0] = MakeBar(mainPanel_, "MainCharge", LoadBar());
    bars_[1] = MakeBar(mainPanel_, "MainTemperature", TemperatureBar());
    bars_[2] = MakeBar(mainPanel_, "MainBatteryCharge", BatteryChargeBar());
}

TProgrBar TVoMainChild::MakeBar(QWidget* parent, const char* captionKey, BarSpec spec) {
    TProgrBar bar;
    bar.Spec = std::move(spec);
    bar.Frame = new QFrame(parent);
    bar.Frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar.Frame->resize(kPanelWidth, kBarPanelHeight);
    bar.CaptionLabel = new QLabel(bar.Frame);
    bar.CaptionLabel->setGeometry(12, 12, kBarLeft - 16, 26);
    // The key travels with the label, so Init can look up each caption in one loop over the bars.
    bar.CaptionLabel->setProperty("captionKey", captionKey);
    bar.BarPanel = new QFrame(bar.Frame);
    bar.BarPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Must come before contentsRect() is read: a 2 pixel frame leaves 256 x 20 of the 260 x 24
    // panel for the gradient.
    bar.BarPanel->setLineWidth(2);
    bar.BarPanel->setGeometry(kBarLeft, 12, kBarWidth, kBarHeight);
    auto* picture = new QLabel(bar.BarPanel);
    picture->setGeometry(bar.BarPanel->contentsRect());
    picture->setPixmap(GradientPixmap(bar.BarPanel->contentsRect().size(), bar.Spec.fullIsGood));
    // Created after the picture on purpose: later siblings lie on top in Qt, so the cover hides
    // the gradient beneath it. UpdateBar gives it its geometry.
    bar.CoverPanel = new QFrame(bar.BarPanel);
    SetBackground(bar.CoverPanel, QColor(192, 192, 192));
    // Takes the room right of the bar: left 150 + 260 + 12 = 422, width 540 - 150 - 260 - 24 =
    // 106, which leaves 12 pixels at the panel's edge.
    bar.ValueBox =
        MakePanel(bar.Frame, QRect(kBarLeft + kBarWidth + 12, 12, kPanelWidth - kBarLeft - kBarWidth - 24, 26));
    bar.MinLabel = new QLabel(bar.Frame);
    bar.MinLabel->setGeometry(kBarLeft, 12 + kBarHeight + 2, 60, 20);
    bar.MaxLabel = new QLabel(bar.Frame);
    bar.MaxLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar.MaxLabel->setGeometry(kBarLeft + kBarWidth - 60, 12 + kBarHeight + 2, 60, 20);
    return bar;
}

void TVoMainChild::Init() {
    const PluginTexts& texts = Context().Texts();
    setWindowTitle(QString::fromStdString(texts.Custom("MainData", "")));
    lblStatusCaption_->setText(QString::fromStdString(texts.Custom("MainStatus", "")));
    lblFaultCaption_->setText(QString::fromStdString(texts.Custom("MainFault", "")));
    lblAutonomyCaption_->setText(QString::fromStdString(texts.Custom("MainAutonomy", "")));
    for (TProgrBar& bar : bars_) {
        bar.CaptionLabel->setText(QString::fromStdString(
            texts.Custom(bar.CaptionLabel->property("captionKey").toString().toStdString(), "")));
        InitBar(bar);
    }
    // Only the bars' boxes are registered as value controls. Status, autonomy and fault text are
    // not, which is why RequestData clears those itself.
    for (TProgrBar& bar : bars_) AddValueControl(bar.ValueBox, ValueControlKind::Panel);
    TUpsMainForm::Init();
    // Places the panels for the current size without waiting for a resize event.
    FormResize();
    Refresh();
}

void TVoMainChild::RequestData() {
    pnlStatus_->clear();
    pnlAutonomy_->clear();
    lblFault_->clear();
    // Sends nothing while an earlier request is outstanding; the texts above are cleared even
    // then.
    RequestOnce(protocol::MsgMainData);
}

void TVoMainChild::DataReceived() {
    if (ReplyCode() != protocol::MsgMainData) {
        TUpsMainForm::DataReceived();
        return;
    }
    // A field that raises while being formatted ends ShowData early: the controls before it
    // already show new values, the later ones keep their old content. ResetDisplay runs in both
    // cases.
    try {
        ShowData();
    } catch (...) {
    }
    ResetDisplay();
}

void TVoMainChild::ShowData() {
    const ValueWords words = Context().Words();
    // Tolerates short replies: with 4 items, index 4 yields "&" instead of reading past the end.
    // Field() is no substitute, as it returns an empty string there.
    auto field = [this](size_t n) { return n < ReplyFields().size() ? ReplyFields()[n] : std::string("&"); };
    using protocol::MsgMainData, protocol::ReplyItemIndex;
    ShowStatus(field(ReplyItemIndex(MsgMainData, "PowerState")), pnlStatus_);
    pnlAutonomy_->setText(
        QString::fromStdString(FormatAutonomy(field(ReplyItemIndex(MsgMainData, "SecondsLeft")), words)));
    ShowFault(field(ReplyItemIndex(MsgMainData, "Fault")), lblFault_, imgOk_, imgAlarm_);
    UpdateBar(bars_[0], field(ReplyItemIndex(MsgMainData, "Load")));
    UpdateBar(bars_[1], field(ReplyItemIndex(MsgMainData, "InternalTemperature")));
    UpdateBar(bars_[2], field(ReplyItemIndex(MsgMainData, "BatteryCharge")));
}

bool TVoMainChild::OkPictureShown() const {
    // isHidden() reports the label's own state; isVisible() would also be false whenever the
    // window itself is not on screen.
    return !imgOk_->isHidden();
}

bool TVoMainChild::AlarmPictureShown() const {
    return !imgAlarm_->isHidden();
}

void TVoMainChild::resizeEvent(QResizeEvent* event) {
    TUpsMainForm::resizeEvent(event);
    FormResize();
}

void TVoMainChild::FormResize() {
    mainPanel_->setGeometry(rect());
    const QRect client = mainPanel_->contentsRect();
    // QRect::bottom() is top + height - 1, hence the + 1: 8 + 124 gives 132, the first free row
    // below the value panel.
    const int valueBottom = valuePanel_->geometry().bottom() + 1;
    // At the design height of 417 the contents are 413 high, and 413 - 2 - 2 - 132 leaves 277. The
    // three bars need 216, so the gap is about 20 and the first bar starts near 142.
    const int freeHeight = client.height() - mainPanel_->frameWidth() - mainPanel_->lineWidth() - valueBottom;
    std::vector<QWidget*> panels;
    for (TProgrBar& bar : bars_) panels.push_back(bar.Frame);
    DistributeVertically(panels, valueBottom, freeHeight);
    // Added only after the vertical distribution: the value panel keeps its top, from which the
    // bars were placed, and is just centred with them.
    panels.push_back(valuePanel_);
    CentreHorizontally(panels, mainPanel_);
}

}  // namespace ondalink::plugin

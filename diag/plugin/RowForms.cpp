/*
 * Builds and fills a data window of caption and value labels from a table of rows. The constructor
 * makes one label pair per row, so captions_, values_ and spec_.rows share one index that the
 * other methods rely on. Init places the visible rows, registers their value labels and ends with
 * a refresh, which marks them invalid and asks for data. A reply with the table's code goes
 * through ShowData for the texts and then ResetDisplay for the colours.
 */
#include "diag/plugin/RowForms.h"

#include <QFrame>
#include <QLabel>

namespace ondalink::plugin {
namespace {

constexpr int kCaptionLeft = 16;
constexpr int kCaptionWidth = 230;
constexpr int kValueLeft = 256;
constexpr int kValueWidth = 250;
constexpr int kRowHeight = 21;
constexpr int kWindowWidth = 530;

}  // namespace

TRowsForm::TRowsForm(PluginContext& context, const RowWindowSpec& spec, QWidget* parent)
    : TUpsChildForm(context, parent), spec_(spec) {
    panel_ = new QFrame(this);
    panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel_->setLineWidth(2);
    for (size_t i = 0; i < spec_.rows.size(); ++i) {
        auto* caption = new QLabel(panel_);
        caption->setGeometry(kCaptionLeft, 0, kCaptionWidth, kRowHeight);
        auto* value = new QLabel(panel_);
        // QLabel would otherwise detect rich text by itself; this shows reply text literally.
        value->setTextFormat(Qt::PlainText);
        value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        value->setAutoFillBackground(true);
        QPalette p = value->palette();
        p.setColor(QPalette::Window, Qt::white);
        value->setPalette(p);
        value->setGeometry(kValueLeft, 0, kValueWidth, kRowHeight);
        if (spec_.rows[i].hidden) {
            caption->hide();
            value->hide();
        }
        captions_.push_back(caption);
        values_.push_back(value);
    }
}

void TRowsForm::Init() {
    const PluginTexts& texts = Context().Texts();
    setWindowTitle(QString::fromStdString(texts.Custom(spec_.captionKey, "")));
    std::vector<QWidget*> shownCaptions, shownValues;
    for (size_t i = 0; i < spec_.rows.size(); ++i) {
        captions_[i]->setText(QString::fromStdString(texts.Custom(spec_.rows[i].captionKey, "")));
        // Hidden rows are left out of the stacking, so the visible ones close up without gaps.
        if (spec_.rows[i].hidden) continue;
        shownCaptions.push_back(captions_[i]);
        shownValues.push_back(values_[i]);
    }
    StackRows(shownCaptions);
    StackRows(shownValues);
    // FitHeightTo dereferences its control, so a table with no visible row takes the fixed height
    // instead.
    const int height = shownValues.empty() ? 100 : FitHeightTo(shownValues.back(), panel_->frameWidth());
    setMinimumSize(kWindowWidth, height);
    SetDesignSize(QSize(kWindowWidth, height));
    // Must precede Refresh, whose invalid marking reaches registered controls only.
    for (size_t i = 0; i < spec_.rows.size(); ++i) {
        if (!spec_.rows[i].hidden) AddValueControl(values_[i], ValueControlKind::StaticText);
    }
    TUpsChildForm::Init();
    Refresh();
}

void TRowsForm::RequestData() {
    RequestOnce(spec_.code);
}

void TRowsForm::DataReceived() {
    if (ReplyCode() != spec_.code) {
        TUpsChildForm::DataReceived();
        return;
    }
    // A failure while formatting is swallowed here so that ResetDisplay still runs and ends the
    // wait for this reply.
    try {
        ShowData();
    } catch (...) {
    }
    ResetDisplay();
}

void TRowsForm::ShowData() {
    const PluginTexts& texts = Context().Texts();
    const ValueWords words = Context().Words();
    for (size_t i = 0; i < spec_.rows.size(); ++i) {
        SetValueText(values_[i], FormatRow(spec_.rows[i], ReplyFields(), texts, words, Context().DecimalSeparator()));
    }
}

void TRowsForm::resizeEvent(QResizeEvent* event) {
    TUpsChildForm::resizeEvent(event);
    panel_->setGeometry(rect().adjusted(4, 4, -4, -4));
}

}  // namespace ondalink::plugin

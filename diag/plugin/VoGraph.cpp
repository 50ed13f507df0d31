/*
 * Shows one waveform in a window: TVoGraphChild requests and reads the data, and WaveformChart
 * paints it. The identification reply gives the module count, which sets the current axis; the
 * window's own waveform reply goes through PlotWaveforms, which resamples it into two vectors of
 * the window. The chart holds spans over those vectors and reads them at each repaint, so they
 * must keep their size and place while the spans are set. Replies may come in either order,
 * because the chart starts with a default current axis.
 */
#include "diag/plugin/VoGraph.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QVBoxLayout>

#include "common/protocol/DiagCodes.h"
#include "common/protocol/DiagReplyFields.h"

namespace ondalink::plugin {
namespace {

// From -400 to 400 in steps of 100 there are nine grid lines. The loop in paintEvent adds 0.5 to
// the limit so that rounding cannot drop the last one.
constexpr double kVoltageLimit = 400;
constexpr double kVoltageStep = 100;

QString Grouped(double value, int decimals, char separator) {
    return QString::fromStdString(AxisNumber(value, decimals, separator));
}

}  // namespace

const QColor WaveformChart::kVoltageColor(Qt::red);
const QColor WaveformChart::kCurrentColor(Qt::blue);

WaveformChart::WaveformChart(QWidget* parent) : QWidget(parent) {
    // The white background is filled before paintEvent runs, which therefore does not erase
    // anything itself.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setMinimumSize(300, 200);
}

void WaveformChart::SetTitle(const QString& title) {
    title_ = title;
    update();
}

void WaveformChart::SetAxisTitles(const QString& voltage, const QString& current) {
    voltageTitle_ = voltage;
    currentTitle_ = current;
    update();
}

// The values are not checked here; paintEvent replaces a maximum or step of zero or below.
void WaveformChart::SetCurrentAxis(CurrentAxis axis) {
    currentAxis_ = axis;
    update();
}

// Must be called again after the buffers are rewritten, even at the same address: this is what
// schedules the repaint.
void WaveformChart::SetCurves(std::span<const float> voltage, std::span<const float> current) {
    voltage_ = voltage;
    current_ = current;
    update();
}

QString WaveformChart::CurrentLabel(double value) const {
    return Grouped(value, 1, separator_) + " A";
}

void WaveformChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("-0,000.0 A")) + 8;
    const int axisTitle = fm.height() + 4;
    // Both sides get the same margin. With a text height of 15 the plot starts at y 38 and is 53
    // pixels lower than the widget, so a height of 200 leaves 147.
    const QRect plot(axisTitle + labelWidth, fm.height() * 2 + 8, width() - 2 * (axisTitle + labelWidth),
                     height() - fm.height() * 2 - 8 - fm.height());
    // Leaves before a tiny or negative plot size reaches the scaling below.
    if (plot.width() < 10 || plot.height() < 10) return;

    p.setPen(Qt::black);
    p.drawText(QRect(0, 4, width(), fm.height() + 4), Qt::AlignCenter, title_);

    // Zero lies at the centre and the limit half a plot height away; the minus sign is there
    // because y grows downwards. In a plot 200 high, 200 V of 400 lies 50 pixels above the centre.
    auto yFor = [&plot](double value, double limit) {
        return plot.center().y() - value / limit * (plot.height() / 2.0);
    };
    // Grid and the voltage labels.
    for (double v = -kVoltageLimit; v <= kVoltageLimit + 0.5; v += kVoltageStep) {
        const int y = static_cast<int>(std::lround(yFor(v, kVoltageLimit)));
        p.setPen(QColor(220, 220, 220));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(kVoltageColor);
        p.drawText(QRect(axisTitle, y - fm.height() / 2, labelWidth - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, Grouped(v, 0, separator_) + " V");
    }
    // Both values are divisors below, so zero must not get through. A missing step becomes the
    // whole limit, which labels both ends and zero.
    const double currentLimit = currentAxis_.maximum > 0 ? currentAxis_.maximum : 1;
    const double currentStep = currentAxis_.step > 0 ? currentAxis_.step : currentLimit;
    p.setPen(kCurrentColor);
    // Each label from its own index: a running sum would carry the binary
    // error of a step such as 0.15 into every later label.
    const int steps = static_cast<int>(std::min(std::lround(2 * currentLimit / currentStep), 100L));
    // A step of a quarter of the maximum gives 2 * 15 / 3.75 = 8 steps and nine labels, level with
    // the nine voltage grid lines. The cap of 100 bounds the loop for a very small step.
    for (int k = 0; k <= steps; ++k) {
        const double c = -currentLimit + k * currentStep;
        const int y = static_cast<int>(std::lround(yFor(c, currentLimit)));
        p.drawText(QRect(plot.right() + 6, y - fm.height() / 2, labelWidth - 6, fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, CurrentLabel(c));
    }
    p.setPen(Qt::black);
    p.drawRect(plot);

    // Axis titles, turned along the axes.
    p.save();
    p.setPen(kVoltageColor);
    // The origin moves to the middle of the axis before the turn, so a rectangle centred on it
    // runs along the plot. Without the save and restore around it, the turn would also apply to
    // what is drawn next.
    p.translate(fm.height(), plot.center().y());
    p.rotate(-90);
    p.drawText(QRect(-plot.height() / 2, -fm.height(), plot.height(), fm.height() + 4), Qt::AlignCenter, voltageTitle_);
    p.restore();
    p.save();
    p.setPen(kCurrentColor);
    p.translate(width() - fm.height(), plot.center().y());
    p.rotate(90);
    p.drawText(QRect(-plot.height() / 2, -fm.height(), plot.height(), fm.height() + 4), Qt::AlignCenter, currentTitle_);
    p.restore();

    // Grid, labels and titles stay visible without data. Testing the voltage is enough, as the
    // window sets and clears both curves together.
    if (voltage_.empty()) return;
    // Values beyond an axis limit are cut off inside the frame instead of running over the labels.
    p.setClipRect(plot.adjusted(1, 1, -1, -1));
    p.setRenderHint(QPainter::Antialiasing);
    // Many points fall on one pixel column: each column is drawn as the
    // first point, the lowest and the highest point in it and the last one,
    // which looks the same and keeps a repaint quick.
    auto draw = [&](std::span<const float> curve, double limit, const QColor& color) {
        polygon_.clear();
        polygon_.reserve(4 * (plot.width() + 2));
        // Pixels per point: 16384 points on a plot 480 wide give about 0.03, or some 34 points to
        // a column.
        const double step = static_cast<double>(plot.width()) / static_cast<double>(curve.size());
        size_t i = 0;
        while (i < curve.size()) {
            const int column = static_cast<int>(i * step);
            const size_t first = i;
            size_t low = i, high = i;
            // Point i itself lies in this column, so the loop advances at least once and last is
            // not before first.
            while (i < curve.size() && static_cast<int>(i * step) == column) {
                if (curve[i] < curve[low]) low = i;
                if (curve[i] > curve[high]) high = i;
                ++i;
            }
            const size_t last = i - 1;
            // Lowest and highest go in by position, not by value, so the line does not run
            // backwards. Where some of the four coincide, the point is merely repeated.
            for (size_t k : {first, std::min(low, high), std::max(low, high), last}) {
                polygon_.append(QPointF(plot.left() + k * step, yFor(curve[k], limit)));
            }
        }
        p.setPen(QPen(color, 1.5));
        p.drawPolyline(polygon_);
    };
    draw(voltage_, kVoltageLimit, kVoltageColor);
    draw(current_, currentLimit, kCurrentColor);
}

// ---- TVoGraphChild ------------------------------------------------------

TVoGraphChild::TVoGraphChild(PluginContext& context, int kind, QWidget* parent)
    : TUpsChildForm(context, parent), kind_(kind), voltageCurve_(kCurvePoints), currentCurve_(kCurvePoints) {
    chart_ = new WaveformChart(this);
    chart_->SetDecimalSeparator(context.DecimalSeparator());
    // Stands until the module count is known.
    chart_->SetCurrentAxis(CurrentAxis{20, 5});
    setMinimumSize(480, 320);
    SetDesignSize(QSize(640, 420));
}

void TVoGraphChild::Init() {
    // For another kind nothing is set up or requested, and the base Init is not called.
    if (kind_ != 7 && kind_ != 8) return;
    const PluginTexts& texts = Context().Texts();
    const QString caption = QString::fromStdString(texts.Custom(IsOutput() ? "GraphOut" : "GraphIn", ""));
    setWindowTitle(caption);
    chart_->SetTitle(caption);
    chart_->SetAxisTitles(QString::fromStdString(texts.Custom("GraphVoltage", "")),
                          QString::fromStdString(texts.Custom("GraphCurrent", "")));
    TUpsChildForm::Init();
    PostRequestCode(protocol::MsgIdentification);
    Refresh();
}

void TVoGraphChild::RequestData() {
    RequestOnce(IsOutput() ? protocol::MsgOutputWaveform : protocol::MsgInputWaveform);
}

// The stored count is at least 1, which also marks the scale as known: DataReceived takes 0 to
// mean that it is still open. Two modules on the output give +-30 A in steps of 7.5.
void TVoGraphChild::SetCurrentScale(int modules) {
    // No modules, or a negative count, would fold the axis: one module.
    currentScale_ = modules > 0 ? modules : 1;
    chart_->SetCurrentAxis(CurrentAxisFor(modules, IsOutput()));
}

void TVoGraphChild::DataReceived() {
    const int own = IsOutput() ? protocol::MsgOutputWaveform : protocol::MsgInputWaveform;
    const int other = IsOutput() ? protocol::MsgInputWaveform : protocol::MsgOutputWaveform;
    if (ReplyCode() == protocol::MsgIdentification) {
        // The first identification reply settles the axis; later ones leave it alone. An
        // unreadable count is taken as one module.
        if (currentScale_ == 0) {
            std::optional<int32_t> modules =
                TryParseInt32(Field(protocol::ReplyItemIndex(protocol::MsgIdentification, "ModuleCount")));
            SetCurrentScale(modules ? *modules : 1);
        }
    } else if (ReplyCode() == own) {
        // An exception stops here so that ResetDisplay still runs; the chart is empty by then,
        // because PlotWaveforms clears it first.
        try {
            PlotWaveforms();
        } catch (...) {
        }
        // The other window's waveform reply is dropped without a call to the base class, which
        // gets the remaining codes.
        ResetDisplay();
    } else if (ReplyCode() != other) {
        TUpsChildForm::DataReceived();
    }
}

void TVoGraphChild::PlotWaveforms() {
    // Cleared before reading, so an unusable reply leaves an empty chart rather than the previous
    // curve.
    chart_->SetCurves({}, {});
    WaveformSamples samples;
    if (!ReadWaveformSamples(ReplyFields(), Context().DecimalSeparator(), samples)) return;
    FourierResample(samples.voltage, sines_, voltageCurve_);
    FourierResample(samples.current, sines_, currentCurve_);
    chart_->SetCurves(voltageCurve_, currentCurve_);
}

void TVoGraphChild::resizeEvent(QResizeEvent* event) {
    TUpsChildForm::resizeEvent(event);
    // The chart is in no layout, so its size is set here, with a margin of 4 pixels.
    chart_->setGeometry(rect().adjusted(4, 4, -4, -4));
}

}  // namespace ondalink::plugin

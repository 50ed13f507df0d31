#pragma once

// The waveform windows: one period of the input (Ups index 7, reply 105) or
// output (index 8, reply 104) voltage and current, resampled from 32 samples
// into a smooth curve and drawn on fixed axes: voltage on the left, current
// on the right.

#include <vector>

#include <QPolygonF>
#include <QWidget>

#include "diag/plugin/UpsForms.h"
#include "diag/plugin/Waveform.h"

namespace ondalink::plugin {

// The chart: no legend, no zoom; the bottom axis spans the period without
// labels, the left one -400..400 V, the right one +-the current scale.
class WaveformChart : public QWidget {
    Q_OBJECT

public:
    explicit WaveformChart(QWidget* parent = nullptr);

    void SetTitle(const QString& title);
    void SetAxisTitles(const QString& voltage, const QString& current);
    void SetCurrentAxis(CurrentAxis axis);
    CurrentAxis CurrentAxisRange() const { return currentAxis_; }
    void SetDecimalSeparator(char separator) { separator_ = separator; }
    // The curves to draw (the chart keeps pointers to the window's buffers;
    // empty spans clear both series).
    void SetCurves(std::span<const float> voltage, std::span<const float> current);
    bool Empty() const { return voltage_.empty(); }

    static const QColor kVoltageColor;
    static const QColor kCurrentColor;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString CurrentLabel(double value) const;

    QString title_;
    QString voltageTitle_;
    QString currentTitle_;
    CurrentAxis currentAxis_;
    char separator_ = '.';
    std::span<const float> voltage_;
    std::span<const float> current_;
    // Reused for every repaint: one buffer, no object per point.
    QPolygonF polygon_;
};

class TVoGraphChild : public TUpsChildForm {
    Q_OBJECT

public:
    // kind is the Ups index: 7 input, 8 output.
    TVoGraphChild(PluginContext& context, int kind, QWidget* parent = nullptr);
    void Init() override;
    void RequestData() override;

    int GraphKind() const { return kind_; }
    int CurrentScale() const { return currentScale_; }
    WaveformChart* Chart() const { return chart_; }
    const std::vector<float>& VoltageCurve() const { return voltageCurve_; }
    const std::vector<float>& CurrentCurve() const { return currentCurve_; }

protected:
    void DataReceived() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool IsOutput() const { return kind_ == 8; }
    void SetCurrentScale(int modules);
    void PlotWaveforms();

    int kind_;
    int currentScale_ = 0;
    WaveformChart* chart_ = nullptr;
    SineTable sines_{kCurvePoints};
    // Allocated once with the window, not per reply.
    std::vector<float> voltageCurve_;
    std::vector<float> currentCurve_;
};

}  // namespace ondalink::plugin

// The family plug-in's costs: one waveform reply resampled, the chart
// repainted at 800 x 500, MainTick with every data window open, and the
// resident memory that opening every data window adds. Windows are drawn
// offscreen.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "common/WinUtils.h"
#include "diag/plugin/ExportActions.h"
#include "diag/plugin/VoGraph.h"
#include "diag/plugin/Waveform.h"
#include "diag/pluginapi/HostApi.h"

namespace ondalink::plugin {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "PluginBench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

StringList WaveReply() {
    StringList items{"104"};
    for (int n = 0; n < 32; ++n)
        items.push_back(std::to_string(std::lround(325 * std::sin(2 * std::numbers::pi * n / 32))));
    for (int n = 0; n < 32; ++n)
        items.push_back(std::to_string(std::lround(150 * std::sin(2 * std::numbers::pi * n / 32 - 0.4))));
    return items;
}

void BM_OpenEveryWindow(benchmark::State& state);

void BM_WaveformReply(benchmark::State& state) {
    const StringList reply = WaveReply();
    SineTable table(kCurvePoints);
    std::vector<float> voltage(kCurvePoints), current(kCurvePoints);
    for (auto _ : state) {
        WaveformSamples samples;
        ReadWaveformSamples(reply, '.', samples);
        FourierResample(samples.voltage, table, voltage);
        FourierResample(samples.current, table, current);
        benchmark::DoNotOptimize(voltage.data());
        benchmark::DoNotOptimize(current.data());
    }
}
BENCHMARK(BM_WaveformReply)->Unit(benchmark::kMillisecond);
// First, so that the figure holds the windows' first start-up.
BENCHMARK(BM_OpenEveryWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChartRepaint(benchmark::State& state) {
    App();
    WaveformChart chart;
    chart.resize(800, 500);
    chart.SetTitle("Output Waveforms");
    chart.SetAxisTitles("Voltage", "Current");
    chart.SetCurrentAxis(CurrentAxisFor(1, true));
    const StringList reply = WaveReply();
    WaveformSamples samples;
    ReadWaveformSamples(reply, '.', samples);
    SineTable table(kCurvePoints);
    std::vector<float> voltage(kCurvePoints), current(kCurvePoints);
    FourierResample(samples.voltage, table, voltage);
    FourierResample(samples.current, table, current);
    chart.SetCurves(voltage, current);
    QImage image(800, 500, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        chart.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ChartRepaint)->Unit(benchmark::kMillisecond);

// A host that takes every request and shows nothing.
class BenchHost : public host::HostApi {
public:
    BenchHost() {
        area_ = new QMdiArea(&main_);
        main_.setCentralWidget(area_);
        main_.resize(1200, 900);
        main_.show();
    }
    int Version() const override { return host::kHostApiVersion; }
    void QueueRequest(const std::string&) override {}
    void SetStatusText(const std::string&) override {}
    void SetItemState(host::MenuTag, int, host::ItemStateMode, bool) override {}
    QWidget* MainWindow() override { return &main_; }
    QWidget* ActiveForm() override { return area_->activeSubWindow(); }
    bool ActiveFormIsMdiChild() override { return true; }
    QMdiArea* MdiArea() override { return area_; }
    void SetCursor(int) override {}
    int MessageBox(const std::string&, unsigned) override { return kIdNo; }
    void ShowNotice(const std::string&, int) override {}
    bool SendFileByMail(const std::string&, const std::string&, const std::string&) override { return false; }
    void ShowHelp(int) override {}
    QPrinter* Printer() override { return nullptr; }
    std::shared_ptr<DesktopUi> Ui() override { return nullptr; }
    void SetActiveDialog(host::PluginWindow*) override {}

private:
    QMainWindow main_;
    QMdiArea* area_ = nullptr;
};

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

constexpr int kWindows[] = {1, 2, 3, 4, 5, 7, 8, 10, 11};

void BM_MainTickAllWindows(benchmark::State& state) {
    App();
    BenchHost host;
    PluginContext context(std::make_unique<TableTexts>(), PluginSettings{}, "");
    for (int index : kWindows) CreateChild(context, &host, nullptr, index);
    QApplication::processEvents();
    for (auto _ : state) context.Core().MainTick();
    host.MdiArea()->closeAllSubWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_MainTickAllWindows)->Unit(benchmark::kMicrosecond);

// Resident memory added by opening every data window once (the first
// window's Qt start-up included), reported as a counter.
void BM_OpenEveryWindow(benchmark::State& state) {
    App();
    long added = 0;
    for (auto _ : state) {
        BenchHost host;
        QApplication::processEvents();
        const long before = ResidentKb();
        PluginContext context(std::make_unique<TableTexts>(), PluginSettings{}, "");
        for (int index : kWindows) CreateChild(context, &host, nullptr, index);
        QApplication::processEvents();
        added = ResidentKb() - before;
        host.MdiArea()->closeAllSubWindows();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["resident_added_MB"] = static_cast<double>(added) / 1024.0;
}

}  // namespace
}  // namespace ondalink::plugin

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
#include "tests/diag/plugin/FakeHostApi.h"

namespace ondalink::plugin {
namespace {

// The first call builds the one QApplication that Qt allows per process, and later calls return
// it. Any benchmark that makes a widget must call this first.
QApplication& App() {
    // QApplication keeps references to argc and argv, so both have to live as long as it does.
    static int argc = 1;
    static char name[] = "PluginBench";
    static char* argv[] = {name, nullptr};
    // The platform plug-in is chosen in the constructor below, so the variable has to be set
    // before it.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

// Gives 65 items: the code, 32 voltage samples over one period, then 32 current samples lagging by
// 0.4 rad. At n = 8 the voltage is 325 and the current 150 * sin(pi/2 - 0.4), rounded to 138.
StringList WaveReply() {
    StringList items{"104"};
    for (int n = 0; n < 32; ++n)
        items.push_back(std::to_string(std::lround(325 * std::sin(2 * std::numbers::pi * n / 32))));
    for (int n = 0; n < 32; ++n)
        items.push_back(std::to_string(std::lround(150 * std::sin(2 * std::numbers::pi * n / 32 - 0.4))));
    return items;
}

// Declared ahead of its body so that it can be registered before the other benchmarks that open
// windows; registration order is run order.
void BM_OpenEveryWindow(benchmark::State& state);

void BM_WaveformReply(benchmark::State& state) {
    const StringList reply = WaveReply();
    // The table and the output buffers are built once, which leaves parsing and two resamplings in
    // the timed loop.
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
        // Paints synchronously into the image, so the chart needs neither showing nor an event
        // loop.
        chart.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ChartRepaint)->Unit(benchmark::kMillisecond);

// The tests' host, keeping nothing of what the ticks ask and answering No.
class BenchHost : public plugin::test::FakeHostApi {
public:
    BenchHost() {
        recording = false;
        boxAnswer = kIdNo;
        MainWindow()->resize(1200, 900);
    }
};

// The second field of statm is the resident size in pages: with 4096-byte pages, 2560 pages give
// 10240 KB. An unreadable file gives 0.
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
    // Delivers the events posted while opening, so that the first timed tick does not share in
    // them.
    QApplication::processEvents();
    for (auto _ : state) context.Core().MainTick();
    host.MdiArea()->closeAllSubWindows();
    // Objects released with deleteLater would otherwise wait for an event loop; this deletes them
    // while context and host still exist.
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
        // Read after the host is up, so its own main window is not counted.
        const long before = ResidentKb();
        PluginContext context(std::make_unique<TableTexts>(), PluginSettings{}, "");
        for (int index : kWindows) CreateChild(context, &host, nullptr, index);
        QApplication::processEvents();
        // Must precede the closing below, while the windows still hold their memory.
        added = ResidentKb() - before;
        host.MdiArea()->closeAllSubWindows();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["resident_added_MB"] = static_cast<double>(added) / 1024.0;
}

}  // namespace
}  // namespace ondalink::plugin

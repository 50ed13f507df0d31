// The plug-in's setup dialog: a keystroke in a 255-step programming grid up
// to its repaint (the goal is well under a 16 ms frame), the dialog built
// and filled from the replies of its seven reads, and the step codec.
// Off screen; run by hand.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "diag/plugin/setup/FrmSetupDialog.h"
#include "diag/plugin/setup/ProgrGrid.h"

namespace ondalink::plugin {
namespace {

class NullHost : public ToolHost {
public:
    void PostRequest(std::string_view) override {}
    void SetStatusText(std::string_view) override {}
    void SetItemState(MenuTag, int, ItemStateMode, bool) override {}
    void ShowWarning(std::string_view, bool) override {}
    void ShowInfo(std::string_view, bool) override {}
    bool AskYesNo(std::string_view) override { return true; }
    void ShowHelp(int) override {}
    void SetBusyCursor(bool) override {}
    uint32_t NowMs() override { return 1; }
    TickedWindow* ActiveTickedWindow() override { return nullptr; }
};

QApplication& App() {
    static int argc = 1;
    static char name[] = "plugin-setup-bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

TProgrData FullCalendar() {
    TProgrData data;
    data.Enabled = "1";
    data.Count = std::to_string(kMaxProgrSteps);
    for (int i = 0; i < kMaxProgrSteps; ++i)
        data.Steps.push_back(std::to_string(i) + (i % 2 ? ",*,*,3,06,30,2" : ",12,25,*,08,30,1"));
    return data;
}

void BM_GridKeystrokeToRepaint(benchmark::State& state) {
    App();
    TProgrGrid grid(
        {[](std::string_view key) { return std::string(key); }, [](std::string_view key) { return std::string(key); }});
    grid.resize(520, 400);
    grid.show();
    grid.Load(FullCalendar());
    int row = 0;
    for (auto _ : state) {
        grid.ChooseAction(row, (row % 4) + 1);
        // Rendering the viewport paints every visible cell, as a repaint
        // on a screen would; an offscreen window is never exposed.
        benchmark::DoNotOptimize(grid.viewport()->grab());
        row = (row + 1) % kMaxProgrSteps;
    }
}
BENCHMARK(BM_GridKeystrokeToRepaint)->Unit(benchmark::kMicrosecond);

void BM_SetupDialogOpenAndFill(benchmark::State& state) {
    App();
    NullHost host;
    std::string calendar = "<|112|1|255";
    for (const std::string& step : FullCalendar().Steps) calendar += "|" + step;
    calendar += "|>";
    const char* replies[] = {"<|100|Brisa 1000|x|1|700|>",          "<|103|2|0|0|0|0|1|1|0|0|0|>",
                             "<|102|230|x|x|x|x|0|1|0|2|0|1|450|>", "<|113|1|>",
                             "<|106|x|330|295|0|1|600|0|1|>",       "<|111|9|3|5|14|30|15|4|>"};
    for (auto _ : state) {
        TVoSetupDialog dialog(
            host, {[](std::string_view) { return std::string(); }, [](std::string_view) { return std::string(); }},
            15000);
        for (const char* reply : replies) dialog.LineReceived(reply);
        dialog.LineReceived(calendar);
        benchmark::DoNotOptimize(dialog.Model().ProgrData.Steps.size());
    }
}
BENCHMARK(BM_SetupDialogOpenAndFill)->Unit(benchmark::kMillisecond);

void BM_StepCodecFullCalendar(benchmark::State& state) {
    const TProgrData data = FullCalendar();
    for (auto _ : state) {
        ProgrammingGrid grid;
        grid.Load(data);
        benchmark::DoNotOptimize(grid.BuildSteps());
    }
}
BENCHMARK(BM_StepCodecFullCalendar)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ondalink::plugin

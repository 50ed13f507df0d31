// The log viewer on a large log: loading and showing 100,000 lines, and a
// Find that runs to the end of them without a match (the window offscreen).
// Goals: showing under 1 s, the Find under 200 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "desktop/orvast/OrvastWindow.h"

namespace {

const std::string& LargeLog() {
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "orvast-bench-ups_log.txt").string();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (int n = 0; n < 100000; ++n) {
            out << "18/12/2026 10:" << (n / 60) % 60 << ":" << n % 60 << "  UPS on battery, line " << n
                << " of the event log\r\n";
        }
        return file;
    }();
    return path;
}

void BM_ShowLargeLog(benchmark::State& state) {
    ondalink::desktop::TFrmMain window("/nonexistent/", false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.LoadLogFile(LargeLog()));
    }
    state.counters["lines"] = window.RichEdit()->blockCount();
}
BENCHMARK(BM_ShowLargeLog)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FindToTheEnd(benchmark::State& state) {
    ondalink::desktop::TFrmMain window("/nonexistent/", false);
    window.SetErrorHandler([](const std::string&) {});
    window.LoadLogFile(LargeLog());
    for (auto _ : state) {
        window.SearchFor("no such text", {});
    }
}
BENCHMARK(BM_FindToTheEnd)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(LargeLog());
    return 0;
}

// The diagnostic service's file transfers over a 5 MB log: the scan that
// counts the lines ahead of them, a pass that hands every line over (what
// the count once cost), and the building and scrambling of every reply line
// that the sending pass does anyway. Bytes processed are the file's bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/DeCrypt.h"
#include "server/services/DiagReplies.h"
#include "server/services/FileSnapshot.h"

namespace {

using ondalink::server::FileSnapshot;

// A log of about 5 MB with lines of the server log's usual length.
class LogFile {
public:
    LogFile() {
        std::string text;
        for (int i = 0; text.size() < 5'000'000; ++i) {
            text += "18/12/2026 02:40:" + std::to_string(10 + i % 50) + "  Communication with the UPS restored " +
                    std::to_string(i) + "\r\n";
        }
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~LogFile() { std::filesystem::remove(path_); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    FileSnapshot Open() const {
        FileSnapshot snapshot;
        snapshot.Open(path_);
        return snapshot;
    }

private:
    const std::string path_ =
        (std::filesystem::temp_directory_path() / ("TransferBench-" + std::to_string(::getpid()) + ".txt")).string();
};

const LogFile& Log() {
    static const LogFile log;
    return log;
}

void BM_CountLines(benchmark::State& state) {
    const FileSnapshot snapshot = Log().Open();
    for (auto _ : state) benchmark::DoNotOptimize(snapshot.CountLines());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * snapshot.Size());
}
BENCHMARK(BM_CountLines);

void BM_HandEveryLineOver(benchmark::State& state) {
    const FileSnapshot snapshot = Log().Open();
    for (auto _ : state) {
        benchmark::DoNotOptimize(snapshot.ForEachLine(16384, [](const std::string&) { return true; }));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * snapshot.Size());
}
BENCHMARK(BM_HandEveryLineOver);

void BM_BuildAndScrambleEveryReply(benchmark::State& state) {
    const FileSnapshot snapshot = Log().Open();
    for (auto _ : state) {
        int64_t index = 0;
        snapshot.ForEachLine(16384, [&](const std::string& line) {
            benchmark::DoNotOptimize(
                ondalink::ScrambleText(ondalink::server::BuildValueReply(200, std::to_string(++index) + "|" + line)));
            return true;
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * snapshot.Size());
}
BENCHMARK(BM_BuildAndScrambleEveryReply);

}  // namespace

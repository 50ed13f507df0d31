// Throughput of splitting received message lines into code and fields, for
// a short status reply and a long waveform reply.
#include <benchmark/benchmark.h>

#include <string>

#include "common/GlobalUtils.h"

namespace {

std::string MessageLine(int fields) {
    ondalink::StringList items{"104"};
    for (int i = 0; i < fields; ++i) {
        items.push_back(std::to_string(230 + i % 17));
    }
    return ondalink::FrameList(items);
}

void BM_SplitMessage(benchmark::State& state) {
    const std::string line = MessageLine(static_cast<int>(state.range(0)));
    ondalink::StringList items;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ondalink::SplitMessage(line, items));
        benchmark::DoNotOptimize(items.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_SplitMessage)->Arg(8)->Arg(64);

}  // namespace

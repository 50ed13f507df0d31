// Throughput of the line scrambler in both directions. Bytes processed are
// the input bytes of each call (clear text when scrambling, hex text when
// unscrambling); both must stay well above 200 MB/s.
#include <benchmark/benchmark.h>

#include <string>

#include "common/DeCrypt.h"

namespace {

std::string ClearText(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>(i * 31 + 7);
    }
    return text;
}

void BM_ScrambleText(benchmark::State& state) {
    const std::string clear = ClearText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ondalink::ScrambleText(clear));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(clear.size()));
}
BENCHMARK(BM_ScrambleText)->Arg(64)->Arg(1024)->Arg(16384);

void BM_UnscrambleText(benchmark::State& state) {
    const std::string line = ondalink::ScrambleText(ClearText(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ondalink::UnscrambleText(line));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_UnscrambleText)->Arg(64)->Arg(1024)->Arg(16384);

}  // namespace

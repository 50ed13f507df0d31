// The configuration program's start (settings, model database, model and
// default lists, without the window) and its save (one locked write of the
// "UPS Server" hive) on the staged tree. The goals: the start well under the
// second a user waits for the window, the save one rename and one fsync.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/RegUtils.h"
#include "config/QuendaCore.h"
#include "platform/FileRegistry.h"

namespace {

using namespace ondalink;

class IdleServer final : public config::ServerControl {
public:
    bool IsUpsServerRunning() override { return false; }
    bool ServiceExists() override { return false; }
    void StopUpsServer(bool) override {}
    bool SetServerAutostart(bool) override { return true; }
    bool RestartUpsServer(bool) override { return true; }
};

// A registry folder whose Globals key points at the staged tree.
struct Store {
    std::string dir;
    platform::FileRegistry registry;
    Store() : dir(MakeDir()), registry(dir) {
        WriteRegString(kGlobalsKey, "InstallPath", std::string(ONDALINK_BENCH_STAGE_DIR) + "/", registry);
        WriteRegString(kGlobalsKey, "LanguageFile", "English.lng", registry);
        WriteRegString(kUpsServerKey, "UpsModelName", "Brisa 2000 XR", registry);
        WriteRegString(kUpsServerKey, "UpsDevice", "DIGI", registry);
    }
    ~Store() { std::filesystem::remove_all(dir); }
    static std::string MakeDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quenda-bench.XXXXXX").string();
        return ::mkdtemp(pattern.data());
    }
};

void BM_QuendaStart(benchmark::State& state) {
    Store store;
    IdleServer server;
    for (auto _ : state) {
        config::QuendaCore core({store.registry, server});
        if (core.FormCreate() != config::QuendaCore::StartResult::Ready) state.SkipWithError("start failed");
        benchmark::DoNotOptimize(core.Devices());
    }
}
BENCHMARK(BM_QuendaStart)->Unit(benchmark::kMillisecond);

void BM_QuendaSave(benchmark::State& state) {
    Store store;
    IdleServer server;
    config::QuendaCore core({store.registry, server});
    if (core.FormCreate() != config::QuendaCore::StartResult::Ready) state.SkipWithError("start failed");
    core.ChooseModel("Brisa 2000 XR");
    for (auto _ : state) {
        if (!core.SaveAndApply(false).empty()) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_QuendaSave)->Unit(benchmark::kMillisecond);

}  // namespace

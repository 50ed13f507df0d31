// The diagnostic host's 100 ms tick and the hand-out of one server line with
// eleven windows open (ten windows of the stub plug-in and a file view of
// 20,000 lines), offscreen, connected to the fake diagnostic server. The
// tick's goal is under 2 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QMdiArea>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/DeCrypt.h"
#include "diag/host/FrmTeskal.h"
#include "platform/Registry.h"
#include "tests/support/FakeDiagServer.h"

namespace {

using namespace ondalink;

// Resident memory of this process in MB (/proc/self/statm).
double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A private folder for the rig's installation tree, removed at the end.
struct Folder {
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "host-bench.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string File(const std::string& relative) const { return (path / relative).string(); }
    std::filesystem::path path;
};

struct HostRig {
    HostRig() : registry(platform::MakeMemoryRegistry()) {
        namespace fs = std::filesystem;
        fs::create_directories(tree.File("custom"));
        fs::copy_file(ONDALINK_STUB_PLUGIN, tree.File("custom/StubPlugin.so"));
        fs::permissions(tree.File("custom/StubPlugin.so"), fs::perms(0755));
        StringList log{"<|200|20000|>"};
        for (int i = 1; i <= 20000; ++i) log.push_back("<|200|" + std::to_string(i) + "|18/12/2026 10:00:00  line|>");
        log.push_back("<|200|@|>");
        server.SetReply(100, {"<|100|Brisa 1000|Brisa|1|700|1000|1.05|SN|StubPlugin.so|1|Lab||>"});
        server.SetReply(130, {"<|130|0|>"});
        server.SetReply(101, {"<|101|0|0|300|30|300|1000|0|>"});
        server.SetReply(200, log);
        host::HostOutside outside;
        outside.notice = [](const std::string&, int) {};
        window = std::make_unique<host::FrmTeskal>(tree.path.string() + "/", "none.lng", std::vector<std::string>{},
                                                   *registry, outside);
        window->Start();
        window->Timer().stop();
        window->Core().SetStartupState(3);
        window->Core().Settings().ipAddr = "127.0.0.1";
        window->Core().Settings().ipPort = server.Port();
        window->Core().Settings().muteConnection = true;
        window->Core().ConnectToServer();
        // The timer is stopped: the connect's outcome and the identity come
        // as events, the ticks are the bench's own.
        for (int round = 0; round < 3000 && window->Core().State() != host::LinkState::Connected; ++round) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            window->Tick();
        }
        if (window->Core().State() != host::LinkState::Connected) std::abort();
        for (int index : {3, 4, 5, 6, 7, 8, 9, 10, 11}) window->UpsMenuExecute(index);
        window->FileViewFile(200);
        while (!window->FindFileView(200)) {
            window->Tick();
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QApplication::processEvents();
    }
    Folder tree;
    std::unique_ptr<platform::Registry> registry;
    test::FakeDiagServer server;
    std::unique_ptr<host::FrmTeskal> window;
};

// Made at the first use and ended by main while the application object
// still exists: torn down by the exit handlers after it, the window crashed
// the process in Qt's post routines.
std::optional<HostRig>& RigSlot() {
    static std::optional<HostRig> rig;
    return rig;
}

HostRig& Rig() {
    if (!RigSlot()) RigSlot().emplace();
    return *RigSlot();
}

void BM_HostTickElevenWindows(benchmark::State& state) {
    HostRig& rig = Rig();
    state.counters["windows"] = static_cast<double>(rig.window->Mdi()->subWindowList().size());
    state.counters["resident_MB"] = ResidentMb();
    for (auto _ : state) rig.window->Tick();
}
BENCHMARK(BM_HostTickElevenWindows)->Unit(benchmark::kMicrosecond);

void BM_HostLineToElevenWindows(benchmark::State& state) {
    HostRig& rig = Rig();
    const std::string line = "<|101|0|0|300|30|300|1000|0|>";
    for (auto _ : state) rig.window->Core().HandleLine(line);
}
BENCHMARK(BM_HostLineToElevenWindows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RigSlot().reset();
    return 0;
}

#pragma once

// bin/Varrow in service mode, in a staged tree of the build, polling ups-sim
// (a Megatec UPS on a pty) once a second, every event logged: the server the
// load benchmarks measure. The constructor returns once the server answers
// the identification of the simulated UPS, or ends the program saying why.

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/RegUtils.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DiagClient.h"
#include "tests/support/NetworkHosts.h"
#include "tests/support/SimProcess.h"
#include "tests/support/StagedTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::test {

struct VarrowBenchOptions {
    // Lines of 200 bytes written to data/ups_log.txt before the start, so
    // that a transfer of the log has something to send.
    int logLines = 0;
    // Serve the alive port too.
    bool alive = false;
    // The server takes peers on loopback addresses other than 127.0.0.1 for
    // hosts of the network (tests/support/NetworkHosts.h).
    bool networkHosts = false;
};

class VarrowBenchRig {
public:
    // configure writes more settings into the tree's registry before the
    // server starts.
    explicit VarrowBenchRig(const VarrowBenchOptions& options = {},
                            const std::function<void(platform::Registry&)>& configure = {}) {
        std::filesystem::remove(tree.Path("script/system/lcldown.sh"));
        WriteFile(tree.Path("script/system/lcldown.sh"), "#!/bin/sh\n");
        if (options.logLines > 0) {
            std::ofstream log(tree.Path("data/ups_log.txt"), std::ios::binary);
            const std::string line(200, 'x');
            for (int i = 0; i < options.logLines; ++i) log << i << ' ' << line << "\r\n";
        }
        port = FreeLoopbackPort();
        auto set = [&](const char* name, int v) { WriteRegInteger(kUpsServerKey, name, v, tree.Registry()); };
        set("SrvPollingUps", 1);
        set("SrvListenPort", port);
        if (options.alive) {
            alivePort = FreeLoopbackPort();
            set("RsAliveEnabled", 1);
            set("RsAlivePort", alivePort);
        }
        set("EventCounter", 22);
        for (int n = 0; n < 22; ++n) {
            WriteRegString(kUpsServerKey, "Event" + std::to_string(n), std::to_string(n) + "|$LOG", tree.Registry());
        }
        WriteRegString(kUpsServerKey, "UpsModelName", "Vela 650", tree.Registry());
        if (configure) configure(tree.Registry());
        SimProcessOptions simOptions;
        simOptions.protocol = "megatec1";
        sim = std::make_unique<SimProcess>(simOptions);
        WriteRegString(kUpsServerKey, "UpsDevice", sim->PtyPath(), tree.Registry());
        std::vector<std::string> env = EnvironmentWith(tree.Environment(), {}, {"DISPLAY", "WAYLAND_DISPLAY"});
        if (options.networkHosts) env.push_back(NetworkHostsEnvironment());
        varrow = std::make_unique<ChildProgram>(std::vector<std::string>{tree.Path("bin/Varrow"), "/SRV"}, env);
        const bool serving = WaitUntil(
            [&] {
                auto probe = DiagClient::Connect(port, 500);
                return probe && probe->Request("<|100|>", 2000).value_or("").rfind("<|100|Vela 650|", 0) == 0;
            },
            20000, 100);
        if (serving) return;
        fmt::print(stderr, "Varrow did not serve the identified UPS on port {}:\n{}\n", port, varrow->Stderr());
        std::exit(1);
    }
    ~VarrowBenchRig() {
        varrow->Signal(SIGTERM);
        varrow->Wait(15000);
    }
    VarrowBenchRig(const VarrowBenchRig&) = delete;
    VarrowBenchRig& operator=(const VarrowBenchRig&) = delete;

    // The simulator's clock: milliseconds since it started.
    int64_t SimNowMs() const {
        std::vector<SimChunk> chunks = sim->Chunks();
        return chunks.empty() ? 0 : chunks.back().ms;
    }
    // Longest gap in milliseconds between two status inquiries the simulator
    // received in [fromMs, toMs] (simulator time), and how many came.
    std::pair<int64_t, int> PollGap(int64_t fromMs, int64_t toMs) const {
        int64_t last = -1;
        int64_t longest = 0;
        int count = 0;
        for (const SimChunk& chunk : sim->Chunks()) {
            if (chunk.kind != "rx" || chunk.bytes.find("Q1\r") == std::string::npos) continue;
            if (chunk.ms < fromMs || chunk.ms > toMs) continue;
            if (last >= 0) longest = std::max(longest, chunk.ms - last);
            last = chunk.ms;
            ++count;
        }
        return {longest, count};
    }

    StagedTree tree;
    uint16_t port = 0;
    uint16_t alivePort = 0;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<ChildProgram> varrow;
};

}  // namespace ondalink::test

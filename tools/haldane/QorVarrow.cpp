/*
 * Starts, watches and stops the server through the injected control and clock. ServiceStart
 * settles the installation path and the debug flag, which SpawnUpsServer needs, then spawns and
 * waits for the window. TimerTimer repeats that window wait at each tick and goes through
 * ServiceStop once it fails. The pauses are sleeps on the clock, so these calls block their
 * caller.
 */
#include "tools/haldane/QorVarrow.h"

#include "common/RegUtils.h"
#include "common/SwitchText.h"
#include "common/WinUtils.h"

namespace ondalink::tools {
namespace {

constexpr int kSpawnAttempts = 2;
constexpr int64_t kSpawnRetryPauseMs = 2000;
constexpr int64_t kServerStartPauseMs = 5000;
constexpr int kWindowLooks = 3;
constexpr int64_t kWindowLookPauseMs = 1000;

}  // namespace

std::vector<std::string> UpsServerCommandLine(const std::string& installPath, bool debug) {
    std::vector<std::string> argv{installPath + "bin/Varrow", "/SRV"};
    if (debug) argv.emplace_back("/DEBUG");
    return argv;
}

bool DebugRequested(const std::vector<std::string>& params) {
    for (size_t i = 1; i < params.size(); ++i) {
        if (IsSwitch(params[i], "/DEBUG")) return true;
    }
    return false;
}

TQorVarrow::TQorVarrow(UpsServerControl& server, platform::Clock& clock, platform::Registry& registry)
    : server_(server), clock_(clock), registry_(registry) {}

bool TQorVarrow::ServiceStart(const std::vector<std::string>& params) {
    timerEnabled_ = false;
    debug_ = DebugRequested(params);
    try {
        installPath_ = GetInstallPath(false, registry_);
    } catch (const std::exception&) {
        // A path that cannot be read is handled like an empty one, so no exception leaves the
        // start.
        installPath_.clear();
    }
    if (installPath_.empty()) {
        ShowErrorMessage(kInvalidSetupText, false);
        return false;
    }
    if (installPath_.back() != '/') installPath_ += '/';

    bool spawned = false;
    for (int attempt = 0; attempt < kSpawnAttempts && !spawned; ++attempt) {
        spawned = SpawnUpsServer();
        if (!spawned) clock_.SleepMs(kSpawnRetryPauseMs);
    }
    // The looks run even when no spawn succeeded: a window that exists anyway counts as started.
    if (!WaitUpsServerWindow()) {
        // A server that runs without its window is of no use to the service
        // and nobody else would ever stop it.
        if (spawned) server_.StopSpawned();
        return false;
    }
    timerEnabled_ = true;
    return true;
}

bool TQorVarrow::TimerTimer() {
    timerEnabled_ = false;
    if (WaitUpsServerWindow()) {
        timerEnabled_ = true;
        return true;
    }
    ServiceStop();
    return false;
}

void TQorVarrow::ServiceStop() {
    timerEnabled_ = false;
    // The close comes first, so the server can end by itself before StopSpawned has to signal it.
    server_.CloseWindow();
    server_.StopSpawned();
}

bool TQorVarrow::SpawnUpsServer() {
    // A server running outside the service (tray mode) gives way first.
    if (server_.WindowExists()) server_.CloseWindow();
    if (!server_.Spawn(UpsServerCommandLine(installPath_, debug_))) return false;
    // The looks follow this pause at about 5, 6 and 7 s after the spawn.
    clock_.SleepMs(kServerStartPauseMs);
    return true;
}

bool TQorVarrow::WaitUpsServerWindow() {
    for (int look = 0; look < kWindowLooks; ++look) {
        if (server_.WindowExists()) return true;
        // One missed look is forgiven; three in a row take 3 s before the answer is false.
        clock_.SleepMs(kWindowLookPauseMs);
    }
    return false;
}

}  // namespace ondalink::tools

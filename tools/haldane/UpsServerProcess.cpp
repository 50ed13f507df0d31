/*
 * Does the window and process work: the window is looked up by class, whoever started its process,
 * while process_ holds only the child spawned last.
 */
#include "tools/haldane/UpsServerProcess.h"

#include <string>

#include "common/WinUtils.h"

namespace ondalink::tools {
namespace {

constexpr int kStopWaitMs = 30000;
constexpr int kKillWaitMs = 5000;

}  // namespace

bool UpsServerProcess::WindowExists() {
    return FindWindowByClass(std::string(TQorVarrow::kServerWindowClass)) != 0;
}

void UpsServerProcess::CloseWindow() {
    CloseWindowByClass(std::string(TQorVarrow::kServerWindowClass));
}

bool UpsServerProcess::Spawn(const std::vector<std::string>& argv) {
    // Only one child is held, so an earlier one is ended before process_ is replaced.
    StopSpawned();
    const platform::SpawnResult result = platform::SpawnProcess(argv);
    if (!result.started) return false;
    process_.emplace(result.pid);
    return true;
}

void UpsServerProcess::StopSpawned() {
    if (!process_) return;
    const platform::ChildWatch& server = *process_;
    // The zero wait spares an ended child any signal; Kill follows only a sent Terminate and 30 s
    // without an end.
    if (!server.WaitEnded(0)) {
        if (server.Terminate() && !server.WaitEnded(kStopWaitMs)) {
            server.Kill();
            server.WaitEnded(kKillWaitMs);
        }
    }
    process_.reset();
}

}  // namespace ondalink::tools

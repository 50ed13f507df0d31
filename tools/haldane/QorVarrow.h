#pragma once

// The service under which the UPS server runs: it starts bin/Varrow with
// "/SRV", watches the server's window class once a second and closes that
// window when the service stops. The decisions live here; the process and
// window work goes through UpsServerControl, and every wait through the
// clock, so the whole start and watch runs on a fake clock in tests.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Registry.h"

namespace ondalink::tools {

// What the service does to the server's process and window.
class UpsServerControl {
public:
    virtual ~UpsServerControl() = default;
    // True while a window of the server's class exists.
    virtual bool WindowExists() = 0;
    // Asks that window to close and returns once it is gone (bounded wait).
    virtual void CloseWindow() = 0;
    // Starts the server with argv, not waiting for it; true when the process
    // was created. The process is remembered for StopSpawned.
    virtual bool Spawn(const std::vector<std::string>& argv) = 0;
    // Ends the process Spawn started, when it still runs: SIGTERM (which the
    // server takes as a close), a bounded wait, then SIGKILL.
    virtual void StopSpawned() = 0;
};

// The argv of the server: InstallPath + "bin/Varrow", "/SRV", and "/DEBUG"
// with the debug flag.
std::vector<std::string> UpsServerCommandLine(const std::string& installPath, bool debug);
// True when a start parameter after the first (the service name) is
// "/DEBUG" in any letter case.
bool DebugRequested(const std::vector<std::string>& params);

class TQorVarrow {
public:
    static constexpr std::string_view kName = "QorVarrow";
    static constexpr std::string_view kDisplayName = "UPS Server";
    static constexpr std::string_view kServerWindowClass = "TFrmStart9x";
    static constexpr int64_t kTimerIntervalMs = 1000;

    TQorVarrow(UpsServerControl& server, platform::Clock& clock, platform::Registry& registry);

    // The start: InstallPath (missing: the invalid-setup box, no start), up
    // to two starts of the server (2 s apart), then up to three looks for its
    // window. True (started) when the window turned up; the watch timer is
    // then on. When the start fails, a server this start created is stopped
    // again, so no hidden server stays behind.
    bool ServiceStart(const std::vector<std::string>& params);
    // One tick of the watch timer. False when the server's window is gone
    // for three looks: the stop steps have run and the program should end.
    bool TimerTimer();
    // The stop: the timer off, the server's window closed (waiting until it
    // is gone), and the process this service started ended.
    void ServiceStop();

    bool TimerEnabled() const { return timerEnabled_; }
    bool Debug() const { return debug_; }

private:
    bool SpawnUpsServer();
    bool WaitUpsServerWindow();

    UpsServerControl& server_;
    platform::Clock& clock_;
    platform::Registry& registry_;
    std::string installPath_;
    bool debug_ = false;
    bool timerEnabled_ = false;
};

}  // namespace ondalink::tools

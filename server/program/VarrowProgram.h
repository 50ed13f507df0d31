#pragma once

// The Varrow program: its switches, the one instance, the window class
// TFrmStart9x (CLOSE and SIGTERM close the window, which stops the server),
// and the choice of front-end: headless with "/SRV" or without a desktop,
// the tray library otherwise.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Registry.h"
#include "server/program/ServerFrontEnd.h"
#include "server/program/VarrowServer.h"

namespace ondalink::server {

inline constexpr const char* kServerMutexName = "QorUpsServer";
inline constexpr const char* kServerRunningText = "UPS Server already running !";
inline constexpr const char* kServerWindowClass = "TFrmStart9x";

struct VarrowOptions {
    bool Debug = false;    // "/DEBUG": the links log their traffic
    bool Service = false;  // "/SRV": service mode, no tray icon
};
// Every argument upper-cased: "/DEBUG" and "/SRV" count wherever they stand.
VarrowOptions ParseVarrowArguments(const std::vector<std::string>& args);
// True when a tray icon is shown: not in service mode, and a desktop is
// there (platform::HasDesktop).
bool WantsTray(const VarrowOptions& options, bool desktop);

class VarrowProgram final : public ServerFrontEnd {
public:
    VarrowProgram(VarrowOptions options, platform::Clock& clock, platform::Registry& registry, ServerParts parts = {});
    ~VarrowProgram() override;

    bool Start(TimerControl& timers) override;
    void MainTick() override;
    void CommandTick() override;
    void Stop() override;
    void RouteCloseRequests(Poster post, Work close) override;
    int CloseSignalFd() const override { return signalFd_; }
    void ReadCloseSignal() override;
    bool ConfirmExit() override;
    void InstallDesktopUi(std::shared_ptr<DesktopUi> ui) override;
    std::string VersionText() override;

    // A request to close the window; any thread.
    void RequestClose();
    // The signalfd of SIGTERM and SIGINT (or -1).
    void SetCloseSignalFd(int fd) { signalFd_ = fd; }
    // Runs the server in the headless loop until the window closes. The
    // exit code: 0, or 1 after a fatal start error.
    int RunHeadless();
    VarrowServer* Server() { return server_.get(); }

private:
    VarrowOptions options_;
    platform::Clock& clock_;
    platform::Registry& registry_;
    ServerParts parts_;
    std::unique_ptr<VarrowServer> server_;
    std::mutex closeMutex_;
    Poster post_;
    Work close_;
    bool closePending_ = false;
    int signalFd_ = -1;
};

// The whole program: returns the exit code.
int VarrowMain(int argc, char** argv);

}  // namespace ondalink::server

#pragma once

// The server control of this machine: the service QorVarrow on the service
// manager, the window class TFrmStart9x of the server program, and the
// programs of the installation folder.

#include <string>

#include "config/QuendaCore.h"
#include "platform/Clock.h"

namespace ondalink::config {

class SystemServerControl final : public ServerControl {
public:
    // installPath ends in '/'.
    explicit SystemServerControl(std::string installPath, platform::Clock& clock = platform::Clock::System());
    void SetInstallPath(std::string installPath) { installPath_ = std::move(installPath); }

    bool IsUpsServerRunning() override;
    bool ServiceExists() override;
    void StopUpsServer(bool asService) override;
    bool SetServerAutostart(bool on) override;
    bool RestartUpsServer(bool asService) override;

    // The pause after the stop, for the server to let its port go.
    static constexpr int64_t kStopPauseMs = 2000;

private:
    std::string installPath_;
    platform::Clock& clock_;
};

}  // namespace ondalink::config

#pragma once

// The tray start-up of the remote-shutdown server, without its windows: the
// start and stop steps and the decisions the window takes. The Qt layer
// (FrmFennwick) only shows what these say.

#include <string>
#include <vector>

#include "rs/core/RsServer.h"

namespace ondalink::rs {

inline constexpr const char* kFennwickWindowClass = "TFrmFennwick";
inline constexpr const char* kFennwickTrayTip = "Ondalink - RS System";
inline constexpr const char* kFennwickRunningText = "RS Server is running...";
inline constexpr const char* kFennwickUnsupportedText =
    "This version of Windows is not supported.\r\nProgram will be stopped immediately.";
// The error shown when the process cannot be registered as a 9x service.
inline constexpr int kFennwickRegisterError = 1359;

// True when the first parameter is "/DEBUG" in any case.
bool IsDebugSwitch(const std::vector<std::string>& parameters);

// The start-up and shutdown of the core in the tray program.
class TFennwick {
public:
    explicit TFennwick(RsServerConfig config);

    // The window's creation: takes the debug flag from the parameters; on the
    // NT family without "/DEBUG" shows the not-supported message (not
    // blocking) and refuses; starts the core (its errors are shown by it);
    // unless debug, registers the process as a 9x service process (error
    // 1359 when that fails, and the core is stopped again). True when the
    // program runs.
    bool FormCreate(const std::vector<std::string>& parameters);
    // The window's close: unless debug, the 9x service registration is
    // undone; the core stops.
    void FormClose();
    // The Exit command: asks "StopQuest"; true when the program should end.
    bool ConfirmExit() const;

    bool Started() const { return started_; }
    bool Debug() const { return debug_; }
    RsServer& Server() { return server_; }

private:
    RsServerConfig config_;
    RsServer server_;
    bool debug_ = false;
    bool started_ = false;
};

}  // namespace ondalink::rs

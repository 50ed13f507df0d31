#pragma once

// The UPS server's only window, TFrmStart9x: the tray window of every tray
// program over the program's front-end seam. Exit asks the program's
// question (ServerFrontEnd::ConfirmExit, Qt-free); closing stops the server.

#include "gui/TrayWindow.h"
#include "server/program/ServerFrontEnd.h"

namespace ondalink::server {

inline constexpr const char* kServerTrayTip = "Ondalink - UPS Server";
inline constexpr const char* kServerRunningText = "UPS Server is running...";

class TFrmStart9x final : public gui::TrayWindow {
public:
    // program must outlive the window; it has started when the window is
    // shown or closed.
    explicit TFrmStart9x(ServerFrontEnd& program, QWidget* parent = nullptr);
    // Stops the server when the window was not closed before.
    ~TFrmStart9x() override;

protected:
    bool ConfirmExit() override;
    std::string AboutText() override;
    void Stopping() override;

private:
    ServerFrontEnd& program_;
};

}  // namespace ondalink::server

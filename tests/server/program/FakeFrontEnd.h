#pragma once

// A stand-in for the Varrow program as its tray front-end sees it: records
// what the window asks for. Main thread only.

#include <memory>
#include <string>

#include "common/WinUtils.h"
#include "server/program/ServerFrontEnd.h"

namespace ondalink::test {

class FakeFrontEnd final : public server::ServerFrontEnd {
public:
    bool Start(server::TimerControl&) override {
        ++starts;
        return true;
    }
    void MainTick() override {}
    void CommandTick() override {}
    void Stop() override { ++stops; }
    void RouteCloseRequests(Poster, Work) override {}
    int CloseSignalFd() const override { return -1; }
    void ReadCloseSignal() override {}
    bool ConfirmExit() override {
        ++questions;
        return confirm;
    }
    void InstallDesktopUi(std::shared_ptr<DesktopUi> ui) override { installed = std::move(ui); }
    std::string VersionText() override { return "Version 1.0.0 (Build 0)"; }

    bool confirm = false;
    int starts = 0;
    int stops = 0;
    int questions = 0;
    std::shared_ptr<DesktopUi> installed;
};

}  // namespace ondalink::test

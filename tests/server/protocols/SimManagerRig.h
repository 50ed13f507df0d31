#pragma once

// The transaction manager as the server runs it, with the real link of its
// setup (pty serial port, loopback device server, simulated HID device) and
// the real driver, against the simulated UPS (ups-sim) as a child process.
// Replies arrive in real time; the manager's pauses and time-outs run on a
// fake clock. The base of the fixtures of those tests.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/GlobalUtils.h"
#include "platform/Hid.h"
#include "server/link/UpsLink.h"
#include "server/protocols/UpsManager.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::test {

class SimManagerRig {
protected:
    // The setup every road shares; a fixture changes what it needs before
    // StartManager.
    SimManagerRig() {
        setup_.InstallPath = dir_.path().string() + "/";
        std::filesystem::create_directories(dir_.path() / "data");
        setup_.UpsSetup.UpsModelName = "Sim UPS";
        setup_.UpsSetup.ProtocolSetup.SerialParameters = "2400,8,N,1";
        setup_.UpsSetup.UsbIds = {{0x0665, 0x5161}};  // the simulator's device
        setup_.ServerSetup.UpsNetCardAddress = "127.0.0.1";
        timeouts_.ModelReplyTimeoutMs = 3000;
    }
    ~SimManagerRig() {
        if (manager_) {
            manager_->CloseUpsLink();  // outside the server lock
        }
    }

    void StartSim(const std::string& protocol, const std::string& transport = "pty", uint16_t port = 0) {
        SimProcessOptions options;
        options.protocol = protocol;
        options.transport = transport;
        options.port = port;
        sim_ = std::make_unique<SimProcess>(options);
    }

    // Builds, opens and connects the manager; the link goes to the pty of
    // the simulator, to 127.0.0.1 at port, or to the simulator's HID socket.
    // A USB device is taken a moment later, when the link's watch sees it.
    void StartManager(int32_t modelType, uint8_t linkType, uint16_t port = 0) {
        setup_.UpsSetup.ProtocolSetup.ModelType = modelType;
        setup_.ServerSetup.UpsLinkType = linkType;
        setup_.ServerSetup.UpsDevice = sim_ ? sim_->PtyPath() : "";
        server::UpsManagerHost host{
            .Setup = setup_,
            .Ups = ups_,
            .Clock = clock_,
            .EventListFresh = eventListFresh_,
            .ServerRequestCode = serverRequestCode_,
            .Timeouts = timeouts_,
            .DebugMode = debugMode_,
        };
        // As the server does: a reader thread takes the server lock first.
        host.RunDelivery = [this](const std::function<void()>& deliver) {
            std::lock_guard lock(serverLock_);
            deliver();
        };
        host.QueueInternalRequest = [this](int32_t code, const StringList&) { internalRequests_.push_back(code); };
        const std::string hidSocket = sim_ ? sim_->HidSocket() : "";
        auto makeLink = [this, port, hidSocket](uint8_t type, server::UpsLinkConfig config,
                                                server::UpsLink::Receiver receiver) {
            config.NetCardPort = port;
            if (type == server::kLinkUsbHid && !hidSocket.empty()) {
                config.Hid = platform::MakeSimHidBackend(hidSocket);
            }
            auto link = server::MakeUpsLink(type, std::move(config), std::move(receiver));
            link_ = link.get();
            return link;
        };
        manager_ = std::make_unique<server::UpsManager>(host, makeLink, server::MakeProtocolDriver);
        std::lock_guard lock(serverLock_);
        ASSERT_EQ(manager_->OpenUpsLink(), 0);
        ASSERT_EQ(manager_->ConnectUpsLink(), 0);
        if (linkType == server::kLinkUsbHid) {
            ASSERT_TRUE(WaitUntil([this] { return link_->IsOpen(); }));
        }
    }

    // Starts a request as the command tick does; true when it was answered
    // at once.
    bool Request(const StringList& request) {
        std::lock_guard lock(serverLock_);
        serverRequestCode_ = TryParseInt32(request.front()).value_or(0);
        return manager_->RequestUps(request);
    }

    // The command tick's poll. A pause under way is the device's time, which
    // the fake clock lets pass at once: the clock moves to its end first
    // (added to pausedMs_). True when the reply timer fired. Call it under
    // serverLock_.
    bool PollTick() {
        if (std::optional<int64_t> end = manager_->PauseDeadlineMs(); end && *end > clock_.MonotonicMs()) {
            const int64_t ms = *end - clock_.MonotonicMs();
            pausedMs_ += ms;
            clock_.AdvanceMs(ms);
        }
        return manager_->PollReplyTimer();
    }
    // Runs PollTick until no pause is under way (a pause may end in a
    // command with a pause of its own). Call it under serverLock_.
    void PassPauses() {
        for (int i = 0; i < 16 && manager_->PauseDeadlineMs(); ++i) PollTick();
    }

    TempDir dir_;
    std::unique_ptr<SimProcess> sim_;
    TSetupData setup_;
    TUpsData ups_;
    platform::FakeClock clock_;
    bool eventListFresh_ = true;
    int32_t serverRequestCode_ = 0;
    TModelReplyTimeouts timeouts_;
    bool debugMode_ = false;                 // the links log their traffic
    std::vector<int32_t> internalRequests_;  // what the manager queued for the server
    int64_t pausedMs_ = 0;                   // the pauses PollTick let pass
    std::recursive_mutex serverLock_;
    server::UpsLink* link_ = nullptr;  // owned by the manager
    std::unique_ptr<server::UpsManager> manager_;
};

}  // namespace ondalink::test

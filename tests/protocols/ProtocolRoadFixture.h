#pragma once

// One protocol road end to end: the transaction manager with the real link
// of the road (pty serial port, loopback device server, simulated HID
// device) and the real driver, against the simulated UPS (ups-sim) as a
// child process. Replies arrive in real time; the manager's pauses and
// time-outs run on a fake clock.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/GlobalUtils.h"
#include "platform/Hid.h"
#include "server/link/UpsLink.h"
#include "server/protocols/UpsManager.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace ondalink::test {

struct ProtocolRoad {
    const char* name;
    const char* simProtocol;  // megatec1, megatec3, megatec7, pantor
    const char* transport;    // pty, tcp, hid
    int32_t modelType;
    uint8_t linkType;
};

inline void PrintTo(const ProtocolRoad& road, std::ostream* os) { *os << road.name; }

class ProtocolRoadTest : public testing::TestWithParam<ProtocolRoad> {
protected:
    void SetUp() override {
        const ProtocolRoad& road = GetParam();
        SimProcessOptions options;
        options.protocol = road.simProtocol;
        options.transport = road.transport;
        sim_ = std::make_unique<SimProcess>(options);
        setup_.InstallPath = dir_.path().string() + "/";
        std::filesystem::create_directories(dir_.path() / "data");
        setup_.UpsSetup.UpsModelName = "Sim UPS";
        setup_.UpsSetup.ProtocolSetup.ModelType = road.modelType;
        setup_.UpsSetup.ProtocolSetup.SerialParameters = "2400,8,N,1";
        setup_.UpsSetup.UsbIds = {{0x0665, 0x5161}};
        setup_.ServerSetup.UpsLinkType = road.linkType;
        setup_.ServerSetup.UpsDevice = sim_->PtyPath();
        setup_.ServerSetup.UpsNetCardAddress = "127.0.0.1";
        timeouts_.ModelReplyTimeoutMs = 3000;
        ups_.Info.ModelModuleCount = "-1";

        server::UpsManagerHost host{
            .Setup = setup_,
            .Ups = ups_,
            .Clock = clock_,
            .EventListFresh = eventListFresh_,
            .ServerRequestCode = serverRequestCode_,
            .Timeouts = timeouts_,
        };
        // As the server does: a reader thread takes the server lock first.
        host.RunDelivery = [this](const std::function<void()>& deliver) {
            std::lock_guard lock(serverLock_);
            deliver();
        };
        host.QueueInternalRequest = [this](int32_t code, const StringList&) { internalRequests_.push_back(code); };
        auto makeLink = [this](uint8_t type, server::UpsLinkConfig config, server::UpsLink::Receiver receiver) {
            config.NetCardPort = sim_->Port();
            if (type == server::kLinkUsbHid) {
                config.Hid = platform::MakeSimHidBackend(sim_->HidSocket());
            }
            auto link = server::MakeUpsLink(type, std::move(config), std::move(receiver));
            link_ = link.get();
            return link;
        };
        manager_ = std::make_unique<server::UpsManager>(host, makeLink, server::MakeProtocolDriver);
        std::lock_guard lock(serverLock_);
        ASSERT_EQ(manager_->OpenUpsLink(), 0);
        ASSERT_EQ(manager_->ConnectUpsLink(), 0);
        // A USB device is taken when the link's watch sees it arrive.
        ASSERT_TRUE(Eventually([this] { return link_->IsOpen(); }));
    }

    void TearDown() override {
        if (manager_) {
            manager_->CloseUpsLink();  // outside the server lock
        }
    }

    static bool Eventually(const std::function<bool()>& condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Runs one request to its end as the command tick does; false when the
    // transaction does not end within a few real seconds, or ends without
    // a complete reply.
    bool Transact(const StringList& request) {
        {
            std::lock_guard lock(serverLock_);
            serverRequestCode_ = TryParseInt32(request.front()).value_or(0);
            if (manager_->RequestUps(request)) {
                return true;
            }
        }
        bool ended = Eventually([this] {
            std::lock_guard lock(serverLock_);
            manager_->PollReplyTimer();
            return !manager_->TransactionBusy();
        });
        std::lock_guard lock(serverLock_);
        return ended && !manager_->CommLost();
    }

    // A value the simulated UPS holds ("get <key>" of its script), waiting a
    // while for it: a command without reply may still be on its way.
    std::string SimValue(const std::string& key) {
        std::string reply;
        Eventually([&] {
            reply = sim_->Command("get " + key);
            return reply.rfind("ok ", 0) == 0;
        });
        return reply.rfind("ok ", 0) == 0 ? reply.substr(3) : reply;
    }

    TempDir dir_;
    std::unique_ptr<SimProcess> sim_;
    TSetupData setup_;
    TUpsData ups_;
    platform::FakeClock clock_;
    bool eventListFresh_ = true;
    int32_t serverRequestCode_ = 0;
    TModelReplyTimeouts timeouts_;
    std::vector<int32_t> internalRequests_;
    std::recursive_mutex serverLock_;
    server::UpsLink* link_ = nullptr;
    std::unique_ptr<server::UpsManager> manager_;
};

}  // namespace ondalink::test

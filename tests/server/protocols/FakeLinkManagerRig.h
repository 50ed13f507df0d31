#pragma once

// The transaction manager as the server runs it, over the scriptable link of
// ManagerFakes.h and on a fake clock: no device, no thread, every reply
// handed in by the test or by the link's responder. The base of the fixtures
// that drive a driver, real or fake, through the manager; a fixture changes
// what it needs in the setup before StartManager.

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "common/ServerSettings.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "platform/Clock.h"
#include "server/protocols/UpsManager.h"
#include "server/protocols/UpsProtocol.h"
#include "tests/server/protocols/ManagerFakes.h"

namespace ondalink::test {

class FakeLinkManagerRig {
protected:
    // The manager of setup_, not yet opened, whose link records into link_:
    // none for an unknown link kind, as MakeUpsLink, or while
    // failLinkCreation_ is set. makeDriver builds the driver of the model
    // type (the real ones unless a test fakes them). Every delivery from the
    // link is counted in deliveries_.
    std::unique_ptr<server::UpsManager> MakeManager(
        server::ProtocolDriverFactory makeDriver = server::MakeProtocolDriver) {
        server::UpsManagerHost host{
            .Setup = setup_,
            .Ups = ups_,
            .Clock = clock_,
            .EventListFresh = eventListFresh_,
            .ServerRequestCode = serverRequestCode_,
            .Timeouts = timeouts_,
        };
        host.RunDelivery = [this](const std::function<void()>& deliver) {
            ++deliveries_;
            deliver();
        };
        return std::make_unique<server::UpsManager>(
            host,
            [this](uint8_t type, server::UpsLinkConfig config,
                   server::UpsLink::Receiver receiver) -> std::unique_ptr<server::UpsLink> {
                if (failLinkCreation_ || type > server::kLinkDeviceServer) return nullptr;
                return std::make_unique<FakeUpsLink>(link_, std::move(config), std::move(receiver));
            },
            std::move(makeDriver));
    }

    // Sets the model type and the link kind, builds the manager and opens
    // and connects its link.
    server::UpsManager& StartManager(int32_t modelType, uint8_t linkType,
                                     server::ProtocolDriverFactory makeDriver = server::MakeProtocolDriver) {
        setup_.UpsSetup.ProtocolSetup.ModelType = modelType;
        setup_.ServerSetup.UpsLinkType = linkType;
        manager_ = MakeManager(std::move(makeDriver));
        EXPECT_EQ(manager_->OpenUpsLink(), 0);
        EXPECT_EQ(manager_->ConnectUpsLink(), 0);
        return *manager_;
    }

    TSetupData setup_;
    TUpsData ups_;
    platform::FakeClock clock_;
    bool eventListFresh_ = true;
    int32_t serverRequestCode_ = 0;
    TModelReplyTimeouts timeouts_;
    FakeUpsLink::Log link_;
    bool failLinkCreation_ = false;
    int deliveries_ = 0;  // the link's deliveries through the owner's hook
    std::unique_ptr<server::UpsManager> manager_;
};

}  // namespace ondalink::test

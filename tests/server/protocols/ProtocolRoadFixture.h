#pragma once

// One protocol road end to end: the transaction manager with the real link
// of the road and the real driver against the simulated UPS.

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "tests/server/protocols/SimManagerRig.h"

namespace ondalink::test {

struct ProtocolRoad {
    const char* name;
    const char* simProtocol;  // megatec1, megatec3, megatec7, pantor
    const char* transport;    // pty, tcp, hid
    int32_t modelType;
    uint8_t linkType;
};

inline void PrintTo(const ProtocolRoad& road, std::ostream* os) {
    *os << road.name;
}

class ProtocolRoadTest : public testing::TestWithParam<ProtocolRoad>, protected SimManagerRig {
protected:
    void SetUp() override {
        const ProtocolRoad& road = GetParam();
        StartSim(road.simProtocol, road.transport);
        ups_.Info.ModelModuleCount = "-1";
        StartManager(road.modelType, road.linkType, sim_->Port());
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(WaitUntil([this] { return link_->IsOpen(); }));
    }

    // Runs one request to its end as the command tick does; false when the
    // transaction does not end within a few real seconds, or ends without
    // a complete reply.
    bool Transact(const StringList& request) {
        if (Request(request)) {
            return true;
        }
        bool ended = WaitUntil([this] {
            std::lock_guard lock(serverLock_);
            PollTick();
            return !manager_->TransactionBusy();
        });
        std::lock_guard lock(serverLock_);
        return ended && !manager_->CommLost();
    }

    // A value the simulated UPS holds ("get <key>" of its script), waiting a
    // while for it: a command without reply may still be on its way.
    std::string SimValue(const std::string& key) {
        std::string reply;
        WaitUntil([&] {
            reply = sim_->Command("get " + key);
            return reply.rfind("ok ", 0) == 0;
        });
        return reply.rfind("ok ", 0) == 0 ? reply.substr(3) : reply;
    }
};

}  // namespace ondalink::test

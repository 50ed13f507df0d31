#pragma once

// A protocol driver with everything it reads and writes, and a small loop
// that drives one request against a simulated UPS the way the transaction
// manager does (without time-outs or pauses), so the driver tests can check
// frames, decoding and walks in one process.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/GlobalUtils.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "server/protocols/UpsProtocol.h"
#include "tests/sim/SimProtocol.h"

namespace ondalink::test {

// A byte string from byte values.
inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

struct DriverHarness {
    static constexpr uint32_t kModelReplyTimeoutMs = 3000;
    static constexpr uint32_t kBatteryTestReplyTimeoutMs = 40000;

    TUpsData ups;
    TSetupData setup;
    server::TUpsMgrCommandRecord tx;
    uint32_t replyTimeoutMs = 10000;
    bool eventListFresh = true;
    int32_t serverRequestCode = 0;
    std::vector<std::pair<int32_t, StringList>> internalRequests;

    explicit DriverHarness(int32_t modelType, uint8_t linkType = 0) {
        setup.UpsSetup.ProtocolSetup.ModelType = modelType;
        setup.UpsSetup.UpsModelName = "Model X";
        setup.ServerSetup.UpsLinkType = linkType;
    }

    server::ProtocolContext Context() {
        return server::ProtocolContext{
            ups,
            setup,
            tx,
            replyTimeoutMs,
            kModelReplyTimeoutMs,
            kBatteryTestReplyTimeoutMs,
            eventListFresh,
            serverRequestCode,
            [this](int32_t code, const StringList& params) { internalRequests.emplace_back(code, params); }};
    }

    // Starts a request as the manager does: the list is the code and fields.
    void Start(const StringList& request) {
        tx = {};
        tx.RequestCode = TryParseInt32(request.at(0)).value_or(0);
        tx.RequestParams = request;
        serverRequestCode = tx.RequestCode;
    }

    const StringList& Queue() const { return tx.Command.ProtocolCommandQueue; }
};

struct SentCommand {
    std::string frame;
    server::BuiltCommand built;
};

struct SimRun {
    bool answeredAtOnce = false;  // the expansion queued nothing
    bool completed = false;       // every command was sent and every reply decoded
    std::vector<SentCommand> sent;
};

// Runs one request through driver and sim: expand, then for each queued
// command build, hand the frame to the sim, and parse the sim's reply when
// one is expected. Stops at the first expected reply that does not decode,
// and after maxCommands commands (a walk that never ends).
inline SimRun RunAgainstSim(server::UpsProtocolDriver& driver, DriverHarness& h, sim::SimProtocol& sim,
                            sim::SimUpsState& simState, const StringList& request, size_t maxCommands = 2000) {
    SimRun run;
    h.Start(request);
    {
        auto ctx = h.Context();
        if (!driver.ExpandRequest(ctx)) {
            run.answeredAtOnce = true;
            run.completed = true;
            return run;
        }
    }
    std::string receiveBuffer;
    while (!h.tx.Command.ProtocolCommandQueue.empty()) {
        if (run.sent.size() >= maxCommands) {
            return run;
        }
        auto ctx = h.Context();
        server::BuiltCommand built = driver.BuildCommand(ctx);
        run.sent.push_back({h.tx.Command.Frame, built});
        std::string reply = sim.OnBytes(h.tx.Command.Frame, simState);
        if (built.ReplyExpected) {
            receiveBuffer += reply;
            if (driver.ParseReply(ctx, receiveBuffer) != 1) {
                return run;
            }
        }
        auto& queue = h.tx.Command.ProtocolCommandQueue;
        if (!queue.empty()) {
            queue.erase(queue.begin());
        }
    }
    run.completed = true;
    return run;
}

}  // namespace ondalink::test

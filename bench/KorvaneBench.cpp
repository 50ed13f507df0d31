// Decode throughput of the maker's protocol: the replies of status polls
// (commands 3, 27, 1, 37, 41 of a type-2 UPS) as they arrive on the wire, cut
// out of the receive buffer and decoded into the record, one reply per
// delivery as the transaction manager hands them over. Bytes processed are
// the received bytes; items are replies.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/ModelTypes.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "server/protocols/Korvane.h"

namespace {

using namespace ondalink;

std::string Frame(int command, const std::vector<int>& params) {
    std::vector<std::string> texts;
    for (int p : params) {
        texts.push_back(std::to_string(p));
    }
    return server::BuildKorvaneFrame(command, texts);
}

struct StatusPoll {
    std::vector<int> commands = {3, 27, 1, 37, 41};
    std::vector<std::string> replies = {
        Frame(3, {0, 0, 158}),           Frame(27, {0, 0}), Frame(1, {0x2C, 0x01, 0xE6, 0x00, 0x0D, 0x00, 0x12, 0x00}),
        Frame(37, {0, 0xB0, 0x04, 100}), Frame(41, {5, 0}),
    };
};

void BM_DecodeStatusPollStream(benchmark::State& state) {
    const StatusPoll poll;
    TUpsData ups;
    TSetupData setup;
    setup.UpsSetup.ProtocolSetup.ModelType = ModelKorvane2;
    ups.Info.NominalPowerW = "1000";
    ups.Info.ModelModuleCount = "-1";
    server::TUpsMgrCommandRecord tx;
    uint32_t timeout = 0;
    bool fresh = false;
    server::ProtocolContext ctx{.Ups = ups,
                                .Setup = setup,
                                .Transaction = tx,
                                .ReplyTimeoutMs = timeout,
                                .EventListFresh = fresh,
                                .ServerRequestCode = 101,
                                .QueueInternalRequest = {}};
    std::string buffer;
    int64_t bytes = 0;
    int64_t replies = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < poll.replies.size(); ++i) {
            tx.Command.ProtocolCommandQueue.assign(1, std::to_string(poll.commands[i]));
            buffer.append(poll.replies[i]);
            benchmark::DoNotOptimize(server::ParseKorvaneReply(ctx, buffer));
            bytes += static_cast<int64_t>(poll.replies[i].size());
        }
        replies += static_cast<int64_t>(poll.replies.size());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(replies);
}
BENCHMARK(BM_DecodeStatusPollStream);

// The same stream with line noise and resynchronisation NULs between the
// replies, which the cutter skips.
void BM_DecodeNoisyStream(benchmark::State& state) {
    const StatusPoll poll;
    TUpsData ups;
    TSetupData setup;
    server::TUpsMgrCommandRecord tx;
    uint32_t timeout = 0;
    bool fresh = false;
    server::ProtocolContext ctx{.Ups = ups,
                                .Setup = setup,
                                .Transaction = tx,
                                .ReplyTimeoutMs = timeout,
                                .EventListFresh = fresh,
                                .ServerRequestCode = 101,
                                .QueueInternalRequest = {}};
    const std::string noise(64, '\0');
    std::string buffer;
    int64_t bytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < poll.replies.size(); ++i) {
            tx.Command.ProtocolCommandQueue.assign(1, std::to_string(poll.commands[i]));
            buffer.append(noise).append(poll.replies[i]);
            benchmark::DoNotOptimize(server::ParseKorvaneReply(ctx, buffer));
            bytes += static_cast<int64_t>(noise.size() + poll.replies[i].size());
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeNoisyStream);

}  // namespace

// Decode throughput of the Pantor protocol: the replies of a main-data poll
// (request 131 on a three-phase UPS: status, two parameters, battery and
// three output phases) as they arrive on the wire, cut out of the receive
// buffer and decoded into the record, one reply per delivery; and one power
// module's history reply, the longest fixed reply. Bytes processed are the
// received bytes; items are replies.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/ModelTypes.h"
#include "server/protocols/Pantor.h"
#include "tests/server/protocols/DriverHarness.h"

namespace {

using namespace ondalink;

std::string Frame(int command, const std::vector<int>& params) {
    StringList texts;
    for (int p : params) {
        texts.push_back(std::to_string(p));
    }
    return server::BuildPantorFrame(command, texts);
}

std::vector<int> OutputPhase(int phase) {
    return {0, phase, 0x8C, 0x0A, 0xB8, 0x0B, 0x46, 0x05, 0xDC, 0x05, 230, 0, 8, 0, 16, 0, 50, 0};
}

struct Record : test::DriverHarness {
    Record() : DriverHarness(ModelPantor4) {
        ups.Info.BatteryVoltageFactor = 2;
        ups.Battery.BatteryBoxes.assign(1, '2');  // not "= literal": a false -Wrestrict of g++ 12
    }
    server::PantorState state;
    server::ProtocolContext ctx = Context();
    // Decodes one reply as the answer to the command under way.
    int Deliver(const std::string& command, std::string& buffer, const std::string& bytes) {
        tx.Command.ProtocolCommandQueue.assign(1, command);
        buffer += bytes;
        return server::ParsePantorReply(ctx, state, buffer);
    }
};

void BM_DecodeMainDataPoll(benchmark::State& state) {
    const std::vector<std::pair<std::string, std::string>> poll = {
        {"32", Frame(32, {0, 0xC0, 0, 31})},
        {"67,35", Frame(67, {0, 35, 0, 0, 2, 0, 0, 0})},
        {"67,37", Frame(67, {0, 37, 0, 0, 9, 0, 0, 0})},
        {"35", Frame(35, {0, 27, 0, 2, 0, 100, 0xB0, 0x04, 0, 0, 0xB4, 0})},
        {"33,0", Frame(33, OutputPhase(0))},
        {"33,1", Frame(33, OutputPhase(1))},
        {"33,2", Frame(33, OutputPhase(2))},
    };
    Record r;
    std::string buffer;
    int64_t bytes = 0;
    int64_t replies = 0;
    for (auto _ : state) {
        for (const auto& [command, reply] : poll) {
            replies += r.Deliver(command, buffer, reply);
            bytes += static_cast<int64_t>(reply.size());
        }
    }
    if (replies != state.iterations() * static_cast<int64_t>(poll.size())) {
        state.SkipWithError("a reply did not decode");
    }
    state.SetItemsProcessed(replies);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeMainDataPoll);

void BM_DecodeModuleHistory(benchmark::State& state) {
    std::vector<int> params = {0, 3, 0};
    for (int i = 0; i < 24; ++i) {
        params.push_back(i * 7 % 256);
    }
    const std::string reply = Frame(45, params);
    Record r;
    std::string buffer;
    int64_t replies = 0;
    for (auto _ : state) {
        replies += r.Deliver("45,3", buffer, reply);
    }
    state.SetItemsProcessed(replies);
    state.SetBytesProcessed(replies * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_DecodeModuleHistory);

}  // namespace

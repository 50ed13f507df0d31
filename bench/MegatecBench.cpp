// Decode throughput of the Megatec protocol: status replies as they arrive on
// the wire, cut out of the receive buffer and decoded into the record, one
// reply per delivery as the transaction manager hands them over; and the
// same with the replies split in small chunks, as a slow serial line gives
// them. Bytes processed are the received bytes; items are replies.
#include <benchmark/benchmark.h>

#include <string>

#include "common/ModelTypes.h"
#include "server/protocols/Megatec.h"
#include "tests/server/protocols/DriverHarness.h"

namespace {

using namespace ondalink;

const std::string kStatusReply = "(230.0 229.0 231.0 045 50.0 27.4 30.0 00001000\r";

// A type-3 driver with a status inquiry under way.
struct Record : test::DriverHarness {
    Record() : DriverHarness(ModelMegatec3) { tx.Command.ProtocolCommandQueue = {"Q1"}; }
    server::MegatecState state;
    server::ProtocolContext ctx = Context();
};

void BM_DecodeStatusReply(benchmark::State& state) {
    Record r;
    std::string buffer;
    int64_t replies = 0;
    for (auto _ : state) {
        buffer += kStatusReply;
        replies += server::ParseMegatecReply(r.ctx, r.state, buffer);
    }
    if (replies != state.iterations()) {
        state.SkipWithError("a status reply did not decode");
    }
    state.SetItemsProcessed(replies);
    state.SetBytesProcessed(replies * static_cast<int64_t>(kStatusReply.size()));
}
BENCHMARK(BM_DecodeStatusReply);

void BM_DecodeStatusReplyInChunks(benchmark::State& state) {
    Record r;
    const size_t chunk = static_cast<size_t>(state.range(0));
    std::string buffer;
    int64_t replies = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < kStatusReply.size(); at += chunk) {
            buffer.append(kStatusReply, at, chunk);
            replies += server::ParseMegatecReply(r.ctx, r.state, buffer);
        }
    }
    state.SetItemsProcessed(replies);
    state.SetBytesProcessed(replies * static_cast<int64_t>(kStatusReply.size()));
}
BENCHMARK(BM_DecodeStatusReplyInChunks)->Arg(1)->Arg(8);

}  // namespace

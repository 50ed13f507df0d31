// libFuzzer harness: the maker's protocol reply path with any bytes on the
// wire and any command under way. The first input bytes choose the model
// type, the command under way (or none), the server request and the event
// list state; the rest arrives as received bytes, in two chunks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ModelTypes.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "server/protocols/Korvane.h"
#include "server/protocols/KorvaneDecoder.h"

namespace {

using namespace ondalink;

constexpr int32_t kModelTypes[] = {ModelKorvane0, ModelKorvane2, ModelKorvane5, ModelKorvane6};
constexpr int32_t kRequests[] = {1,   2,   100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                                 112, 113, 300, 301, 302, 303, 304, 305, 306, 307, 308, 400, 401};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) {
        return 0;
    }
    TUpsData ups;
    TSetupData setup;
    server::TUpsMgrCommandRecord tx;
    uint32_t replyTimeout = 0;
    bool eventListFresh = (data[3] & 1) != 0;
    setup.UpsSetup.ProtocolSetup.ModelType = kModelTypes[data[0] % 4];
    int32_t request = kRequests[data[2] % std::size(kRequests)];
    server::ProtocolContext ctx{.Ups = ups,
                                .Setup = setup,
                                .Transaction = tx,
                                .ReplyTimeoutMs = replyTimeout,
                                .EventListFresh = eventListFresh,
                                .ServerRequestCode = request,
                                .QueueInternalRequest = {}};
    tx.RequestCode = request;
    tx.RequestParams = {std::to_string(request), "1", "0,*,*,1,8,0,1", "2,12,24,*,12,0,3"};
    ups.Info.NominalPowerW = "1000";
    ups.Info.ModelModuleCount = (data[3] & 2) ? "4" : "-1";
    if (data[3] & 4) {
        ups.Events.List.resize(data[4] % 8);
        ups.Events.ReadIndex = data[4] >> 3;
    }
    // 255 stands for "no command under way".
    if (data[1] != 255) {
        tx.Command.ProtocolCommandQueue.push_back(std::to_string(data[1]));
    }

    std::string_view wire(reinterpret_cast<const char*>(data) + 5, size - 5);
    size_t cut = wire.empty() ? 0 : data[4] % (wire.size() + 1);
    std::string buffer(wire.substr(0, cut));
    for (int chunk = 0; chunk < 2; ++chunk) {
        // Parse until nothing more is consumed, as repeated deliveries would.
        for (;;) {
            size_t before = buffer.size();
            server::ParseKorvaneReply(ctx, buffer);
            if (buffer.size() == before || buffer.empty()) {
                break;
            }
        }
        buffer.append(wire.substr(cut));
        cut = wire.size();
    }
    // The decoder straight on the raw bytes as a payload, and the command
    // builder on whatever the walks queued.
    server::DecodeKorvaneReply(ctx, wire);
    while (!tx.Command.ProtocolCommandQueue.empty() && tx.Command.ProtocolCommandQueue.size() < 300) {
        server::BuildKorvaneCommand(ctx);
        tx.Command.ProtocolCommandQueue.erase(tx.Command.ProtocolCommandQueue.begin());
    }
    return 0;
}

// libFuzzer harness: the Pantor reply path with any bytes on the wire and any
// command under way, the decoder on raw payloads, and the request expansion
// and command build with request fields taken from the input. The first
// input bytes choose the command under way (or none), the request and the
// record's state; the rest arrives as received bytes, in two chunks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"
#include "server/protocols/Pantor.h"
#include "server/protocols/PantorDecoder.h"
#include "tests/server/protocols/DriverHarness.h"

namespace {

using namespace ondalink;

constexpr int32_t kRequests[] = {1,   2,   100, 110, 111, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140,
                                 150, 151, 152, 153, 154, 155, 303, 307, 310, 311, 312, 313, 314, 315, 402, 999};
constexpr const char* kConfigurations[] = {"0", "1", "2", ""};
constexpr const char* kModuleCounts[] = {"-1", "3", "0", "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) {
        return 0;
    }
    test::DriverHarness h(4);
    h.setup.UpsSetup.UpsModelName = "Fuzz";
    const int32_t request = kRequests[data[2] % std::size(kRequests)];
    h.serverRequestCode = request;
    server::ProtocolContext ctx = h.Context();
    TUpsData& ups = h.ups;
    server::TUpsMgrCommandRecord& tx = h.tx;
    server::PantorState state;
    state.WalkSteps = data[3] % 8 == 0 ? server::kMaxPantorWalkSteps - 2 : 0;
    ups.Output.OutputConfiguration = kConfigurations[data[3] % 4];
    ups.Input.InputConfiguration = kConfigurations[(data[3] >> 2) % 4];
    ups.Info.ModelModuleCount = kModuleCounts[(data[3] >> 4) % 4];
    ups.Info.BatteryVoltageFactor = data[5];
    ups.Battery.BatteryBoxes = (data[3] & 64) ? "3" : "";
    ups.Test.BatteryTestRunning = (data[3] & 128) ? "1" : "0";
    // 255 stands for "no command under way".
    if (data[1] != 255) {
        tx.Command.ProtocolCommandQueue.push_back(std::to_string(data[1]) + ",2,1");
        tx.Command.CommandNumber = data[1];
    }

    std::string_view wire(reinterpret_cast<const char*>(data) + 6, size - 6);
    size_t cut = wire.empty() ? 0 : data[4] % (wire.size() + 1);
    std::string buffer(wire.substr(0, cut));
    for (int chunk = 0; chunk < 2; ++chunk) {
        while (server::ParsePantorReply(ctx, state, buffer) == 1) {
        }
        buffer.append(wire.substr(cut));
        cut = wire.size();
    }

    // The decoder straight on the raw bytes as a payload.
    server::DecodePantorReply(ctx, state, wire);

    // The command builder on whatever the walks queued.
    for (size_t built = 0; !tx.Command.ProtocolCommandQueue.empty() && built < 300; ++built) {
        server::BuildPantorCommand(ctx);
        tx.Command.ProtocolCommandQueue.erase(tx.Command.ProtocolCommandQueue.begin());
    }

    // Expansion and build with the request fields cut from the input.
    StringList fields;
    SplitStringByChar(wire, '|', fields, true);
    tx = {};
    tx.RequestCode = request;
    tx.RequestParams.push_back(std::to_string(request));
    for (size_t i = 0; i < fields.size() && i < 9; ++i) {
        tx.RequestParams.push_back(fields[i]);
    }
    server::ExpandPantorRequest(ctx, state);
    while (!tx.Command.ProtocolCommandQueue.empty()) {
        server::BuildPantorCommand(ctx);
        tx.Command.ProtocolCommandQueue.erase(tx.Command.ProtocolCommandQueue.begin());
    }
    return 0;
}

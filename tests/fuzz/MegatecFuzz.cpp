// libFuzzer harness: the Megatec reply path with any bytes on the wire and
// any command under way, and the request expansion and command build with
// request fields taken from the input. The first input bytes choose the model
// type, the link kind, the command under way (or none), the request and the
// record's state; the rest arrives as received bytes, in two chunks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"
#include "common/ModelTypes.h"
#include "server/protocols/Megatec.h"
#include "tests/server/protocols/DriverHarness.h"

namespace {

using namespace ondalink;

constexpr int32_t kModelTypes[] = {ModelMegatec1, ModelMegatec3, ModelMegatec7};
constexpr const char* kUnderWay[] = {"Q1", "I", "F", "T", "Q", "S01R0001"};
constexpr int32_t kRequests[] = {1, 2, 100, 101, 102, 103, 106, 110, 303, 400, 401, 999};
constexpr const char* kBuzzer[] = {"0", "1", "&", ""};
constexpr const char* kRatings[] = {"0", "024.0", "-12", "abc"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) {
        return 0;
    }
    test::DriverHarness h(kModelTypes[data[0] % 3], static_cast<uint8_t>(data[0] / 3 % 3));
    const int32_t request = kRequests[data[2] % std::size(kRequests)];
    h.serverRequestCode = request;
    server::ProtocolContext ctx = h.Context();
    TUpsData& ups = h.ups;
    TSetupData& setup = h.setup;
    server::TUpsMgrCommandRecord& tx = h.tx;
    server::MegatecState state;
    state.BatteryRating = kRatings[data[3] % 4];
    ups.Hardware.Buzzer = kBuzzer[(data[3] >> 2) % 4];
    ups.MainData.PowerState = (data[3] & 16) ? "0" : "1";
    // 255 stands for "no command under way".
    if (data[1] != 255) {
        tx.Command.ProtocolCommandQueue.push_back(kUnderWay[data[1] % std::size(kUnderWay)]);
    }

    std::string_view wire(reinterpret_cast<const char*>(data) + 5, size - 5);
    size_t cut = wire.empty() ? 0 : data[4] % (wire.size() + 1);
    std::string buffer(wire.substr(0, cut));
    for (int chunk = 0; chunk < 2; ++chunk) {
        while (server::ParseMegatecReply(ctx, state, buffer) == 1) {
        }
        buffer.append(wire.substr(cut));
        cut = wire.size();
    }

    // The status decoder straight on the raw bytes split at blanks.
    StringList fields;
    SplitStringByChar(wire, ' ', fields, true);
    server::DecodeMegatecStatus(fields, setup.UpsSetup.ProtocolSetup.ModelType, state, ups);

    // Expansion and build with the request fields cut from the input.
    StringList requestFields;
    SplitStringByChar(wire, '|', requestFields, true);
    tx = {};
    tx.RequestCode = request;
    tx.RequestParams.push_back(std::to_string(request));
    for (size_t i = 0; i < requestFields.size() && i < 3; ++i) {
        tx.RequestParams.push_back(requestFields[i]);
    }
    server::ExpandMegatecRequest(ctx);
    while (!tx.Command.ProtocolCommandQueue.empty()) {
        server::BuildMegatecCommand(ctx);
        tx.Command.ProtocolCommandQueue.erase(tx.Command.ProtocolCommandQueue.begin());
    }
    server::ResetMegatecValues(ups, setup);
    return 0;
}

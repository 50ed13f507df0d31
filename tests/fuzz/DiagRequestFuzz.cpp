// libFuzzer harness: a request line of the diagnostic service as it arrives,
// through the line decoder (CR dropped, unscrambled) and the request
// validator, then the route and the reply of every request that passes, with
// the record's tables filled from the input. The first byte chooses whether
// the rest is a scrambled line (as on the wire) or an already clear one (so
// the validator is reached with any text), and the link and model.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "common/protocol/DiagRequests.h"
#include "common/protocol/ScheduleEntries.h"
#include "server/core/AutonomyTestRequest.h"
#include "server/services/DiagReplies.h"

namespace {

using namespace ondalink;

void FillRecord(TUpsData& ups, const ondalink::StringList& fields) {
    std::string a = fields.empty() ? "&" : fields.front();
    std::string b = fields.empty() ? "@" : fields.back();
    ups.Events.Count = a;
    ups.Events.List.assign(fields.size() % 4, {a, b, a, b, a, b, a});
    ups.AlarmTextTable = {a, {{a, b}, {b, a}}};
    ups.ModularEventList = {b, a, {{a, b, a}}};
    ups.Calendar.StepCount = static_cast<uint8_t>(fields.size());
    ups.Calendar.Steps.assign(fields.size() % 3, {a, b, a, b, a, b, a});
    ups.Output.PhaseR.ApparentPower = a;
    ups.Input.PhaseR.ApparentPower = b;
    ups.Test.AutonomyTestState = b;
    ups.Info.ModuleList = fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 20000) return 0;
    const uint8_t mode = data[0];
    std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string line;
    if (mode & 1) {
        line.assign(raw);
    } else {
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        line = UnscrambleText(raw);
    }
    std::optional<protocol::DiagRequest> request = protocol::ParseDiagRequest(line);
    protocol::IsValidScheduleRecord(line);
    if (!request) return 0;

    TSetupData setup;
    setup.ServerSetup.UpsLinkType = static_cast<uint8_t>((mode >> 1) % 3);
    setup.UpsSetup.ProtocolSetup.ModelType = (mode >> 3) % 8;
    setup.UpsSetup.UpsBatteryCapacity = static_cast<float>(mode) - 100.0f;
    TUpsData ups;
    FillRecord(ups, request->Fields);
    protocol::RouteNow(*protocol::FindRequestSpec(request->Code), setup, ups);
    if (request->Code == protocol::MsgAutonomyTest) {
        server::CheckAutonomyTestRequest(request->Fields[0], ups, setup.UpsSetup.UpsBatteryCapacity);
    }
    server::ReplyContext context{ups, setup, (mode & 0x80) != 0, "challenge"};
    std::string reply = server::BuildReply(request->Code, request->Fields.empty() ? "" : request->Fields[0], context);
    if (reply.size() < 5 || reply.compare(0, 2, "<|") != 0 || reply.compare(reply.size() - 2, 2, "|>") != 0) {
        __builtin_trap();
    }
    // A request line that passed must frame again to something that passes.
    if (!protocol::ParseDiagRequest(FrameList([&] {
            StringList items{std::to_string(request->Code)};
            items.insert(items.end(), request->Fields.begin(), request->Fields.end());
            return items;
        }()))) {
        __builtin_trap();
    }
    return 0;
}

#pragma once

// The requests of the diagnostic protocol: the catalogue of codes with the
// checks of their fields (one table, one validator), where the server
// handles each request, and the start and stop checks of the autonomy test.
// A request line is "<|code|field|...|>" after unscrambling; anything that
// is not a request of the catalogue is refused with MsgUnknownRequest.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "common/protocol/DiagCodes.h"

namespace ondalink::server {

using namespace ondalink::protocol;  // NOLINT: the codes are the protocol's vocabulary

// ---- Field checks ---------------------------------------------------------

// Bound value meaning "no bound" for the integer checks.
inline constexpr int64_t kNoBound = -1;

// True unless text is a decimal integer (64 bits) within minimum..maximum;
// a bound of kNoBound is no bound on that side.
bool IsBadInteger(std::string_view text, int64_t minimum, int64_t maximum);
// IsBadInteger and text is not "&".
bool IsBadIntegerOrUnknown(std::string_view text, int64_t minimum, int64_t maximum);
// IsBadInteger and text is not "*".
bool IsBadIntegerOrAny(std::string_view text, int64_t minimum, int64_t maximum);
// text is neither "0" nor "1".
bool IsBadFlag(std::string_view text);
// IsBadFlag and text is not "&".
bool IsBadFlagOrUnknown(std::string_view text);

// One check of a request field.
enum class FieldKind : uint8_t {
    Int,            // IsBadInteger (min, max)
    IntOrUnknown,   // IsBadIntegerOrUnknown (min, max)
    Flag,           // IsBadFlag
    FlagOrUnknown,  // IsBadFlagOrUnknown
    OneOf,          // one of the one-character texts listed in choices
    CalendarStep,   // seven items joined by "," (request 308)
    Text,           // any text
};

struct FieldCheck {
    FieldKind Kind = FieldKind::Text;
    int64_t Min = kNoBound;
    int64_t Max = kNoBound;
    std::string_view Choices;  // OneOf: each character is one allowed text
};

// True when text passes check.
bool FieldPasses(const FieldCheck& check, std::string_view text);

// One request of the catalogue: its fields in order; when Repeat is set, any
// number of further fields each pass the last check (the calendar steps of
// 308), so the request holds at least Fields.size() - 1 fields.
struct RequestSpec {
    int32_t Code = 0;
    std::string_view Name;
    std::span<const FieldCheck> Fields;
    bool Repeat = false;
};

// The catalogue entry of code; nullptr for a code that is not a request.
const RequestSpec* FindRequestSpec(int32_t code);
// The whole catalogue, in code order.
std::span<const RequestSpec> RequestCatalogue();

// ---- Request lines ----------------------------------------------------------

// A request that passed the checks.
struct DiagRequest {
    int32_t Code = 0;
    StringList Fields;  // the items between the code and ">"
};

// The request of an unscrambled line: "<" and ">" as the first and last
// items, an integer code of the catalogue and fields that pass its checks.
// Nothing when the line must be refused with MsgUnknownRequest.
std::optional<DiagRequest> ParseDiagRequest(std::string_view line);

// ---- Where a request is handled ----------------------------------------------

enum class RequestRoute : uint8_t {
    ClientThread,  // carried out in the client's thread (transfers, upload, 309, 160, 401 checks)
    Immediate,     // answered at once from the UPS data
    Queued,        // queued for the UPS
};

// The route of a valid request under the present settings and data: 100,
// 101 and 131 always at once; 102 to 113, 304, 305 and 400 at once on a USB
// link with a model of protocol type 3; 402 at once while a battery test runs.
RequestRoute RouteOf(int32_t code, const TSetupData& setup, const TUpsData& ups);

// True for the requests that change the UPS or the server (203, 300 to 315,
// 400 to 402): refused while a monitor password is set and not proved on
// the connection.
bool IsPrivilegedRequest(int32_t code);

// ---- Autonomy test ------------------------------------------------------------

enum class AutonomyDecision : uint8_t {
    ReplyNow,            // reply 401 with the state at once; nothing queued
    ReplyNowImpossible,  // as ReplyNow, and the start is logged as impossible
    Queue,               // queue the request for the UPS
};

// The checks of a 401 request with field ("1" start, "0" stop) that runs only
// while the UPS answers: sets ups.Test.AutonomyTestState as the decision
// needs. batteryCapacity is the running charge estimate in percent.
AutonomyDecision CheckAutonomyTestRequest(std::string_view field, TUpsData& ups, float batteryCapacity);

}  // namespace ondalink::server

#pragma once

// The requests of the diagnostic protocol: the catalogue of codes, one row
// per request with the checks of its fields, how the server handles it,
// whether it needs the monitor password and whether its completion goes to
// every client. A request line is "<|code|field|...|>" after unscrambling;
// anything that is not a request of the catalogue is refused with
// MsgUnknownRequest.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/GlobalUtils.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "common/protocol/DiagCodes.h"

namespace ondalink::protocol {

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

// How the server handles a valid request.
enum class RequestRoute : uint8_t {
    Immediate,       // answered at once from the UPS data
    Queued,          // queued for the UPS
    PasswordProof,   // 160: checks the proof against the connection's challenge
    FileTransfer,    // 200 to 202: sends the server's file line by line
    ScheduleUpload,  // 203: reads the block that follows the request line
    ServerShutdown,  // 309: the local shutdown the monitor asks for
    AutonomyTest,    // 401: the start and stop checks, then queued or answered at once
};

// Conditions under which a queued request is answered at once instead.
enum RouteRule : uint8_t {
    // On a USB link with a model of protocol type 3: such models keep every
    // value the UPS reports in the record by their own polling.
    kImmediateOnUsbType3 = 1,
    // While a battery test runs (the UPS takes no second one).
    kImmediateWhileBatteryTest = 2,
};

// One request of the catalogue: its fields in order; when Repeat is set, any
// number of further fields each pass the last check (the calendar steps of
// 308), so the request holds at least Fields.size() - 1 fields.
struct RequestSpec {
    int32_t Code = 0;
    std::string_view Name;
    std::span<const FieldCheck> Fields;
    bool Repeat = false;
    RequestRoute Route = RequestRoute::Queued;
    uint8_t RouteRules = 0;  // RouteRule bits, for a Queued request
    // Changes the UPS or the server: refused while a monitor password is set
    // and not proved on the connection.
    bool Privileged = false;
    // The reply after the UPS transaction goes to every client, not only
    // to the one that asked.
    bool Broadcast = false;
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

// A framed request line, "<|code|field|...|>", that passed the checks of
// the catalogue. Only CheckRequestLine makes one, so a client that holds
// one posts it as is: the server will not refuse it.
class CheckedRequestLine {
public:
    int32_t Code() const { return code_; }
    const std::string& Text() const { return text_; }

private:
    CheckedRequestLine(int32_t code, std::string text) : code_(code), text_(std::move(text)) {}
    friend std::optional<CheckedRequestLine> CheckRequestLine(int32_t code, const StringList& fields);

    int32_t code_;
    std::string text_;
};

// The line of request code with fields, checked once as the server checks
// it (ParseDiagRequest); nothing when the server would refuse it.
std::optional<CheckedRequestLine> CheckRequestLine(int32_t code, const StringList& fields);

// ---- Where a request is handled ----------------------------------------------

// The route of spec under the present settings and data: its RouteRules
// turn a Queued request into an Immediate one.
RequestRoute RouteNow(const RequestSpec& spec, const TSetupData& setup, const TUpsData& ups);

}  // namespace ondalink::protocol

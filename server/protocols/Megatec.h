#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"
#include "server/protocols/UpsProtocol.h"

namespace ondalink::server {

// The public Megatec ASCII protocol, spoken by the models of protocol type 1,
// 3 and 7. Commands are texts ended by CR; replies start with "(" (status
// inquiry) or "#" (information, ratings), end with CR and carry blank-separated
// fields. Types differ: 1 asks "I" at identification and reads its seventh
// status field as a frequency code; 3 and 7 read temperature and beeper from
// the status; 7 asks "F" at identification and, on a USB link, sends each
// command in a feature report with a three-byte header.

inline constexpr std::string_view kMegatecStatusInquiry = "Q1";
inline constexpr std::string_view kMegatecInformation = "I";
inline constexpr std::string_view kMegatecRatings = "F";
inline constexpr std::string_view kMegatecBatteryTest = "T";
inline constexpr std::string_view kMegatecBeeperToggle = "Q";

// Pause after the battery-test command, so that the status asked next shows
// the test under way.
inline constexpr int32_t kMegatecBatteryTestPauseMs = 12000;
// A reply longer than this without its CR is noise: its marker is dropped.
inline constexpr size_t kMaxMegatecReplyLength = 512;
// Longest command text a type-7 USB feature report can carry (64 bytes less
// the report id, kind and length bytes), CR included.
inline constexpr size_t kMaxMegatecUsbText = 61;

// The driver's own state that lives as long as the program: the nominal
// battery voltage of the last ratings reply, which scales the battery voltage
// of on-line models. "0" until a ratings reply was decoded.
struct MegatecState {
    std::string BatteryRating = "0";
};

// Written before a retry: a single CR.
std::string MegatecResyncBytes();

// Sets what Megatec cannot report to "&" (and the model name to the
// configured one), so clients never see stale values of another protocol.
// Run before every resynchronisation.
void ResetMegatecValues(TUpsData& ups, const TSetupData& setup);

// Appends the command texts of Transaction.RequestCode to the command queue;
// true when something was queued. Request 400 also sets BatteryTestResult
// ("0" when the test is started on mains, "@" when it is not possible).
// Request 303 sends the beeper toggle only when the asked state differs from
// the known one; while the state is unknown it only reads the status.
bool ExpandMegatecRequest(ProtocolContext& ctx);

// Builds the first queued command into Transaction.Command.Frame and sets
// ReplyTimeoutMs to the model's time-out. "I", "Q1" and "F" expect a reply;
// "T" (pause 12000 ms), "Q" and the shutdown command do not. An empty queue
// builds an empty frame that expects nothing.
BuiltCommand BuildMegatecCommand(ProtocolContext& ctx);

// The bytes written for a command text: the text and CR; for protocol type 7
// on a USB link (linkType 1) the feature-report form 0x05, kind (0 when the
// command expects a reply, 2 when not), length of text + CR, text, CR.
std::string MegatecCommandBytes(std::string_view command, int32_t modelType, uint8_t linkType);

// The shutdown command "S<mm>R<mmmm>" for an off delay and an on delay in
// seconds (decimal texts): each delay in whole minutes, at least 1 (also when
// the text is not an integer), S with at least two digits, R with at least
// four. 180 and 3600 give "S03R0060".
std::string MegatecShutdownText(std::string_view offSeconds, std::string_view onSeconds);

// Cuts the next reply out of buffer: drops the bytes before the first marker
// ("(" or "#"), and when its CR is there returns the text between marker and
// CR (trimmed) and removes it with the CR. Nothing when no complete reply is
// there; a buffer without a marker is emptied (no later byte can make it a
// reply), and unterminated text longer than kMaxMegatecReplyLength is dropped
// up to the last marker that may still start a reply.
std::optional<std::string> CutMegatecReply(std::string& buffer);

// Decodes the fields of a status-inquiry reply into the record. False (record
// untouched) when it does not hold exactly eight fields or its status field
// is not eight "0"/"1" characters. A measure that is not a number gives "&"
// for that value alone (a load of -1).
bool DecodeMegatecStatus(const StringList& fields, int32_t modelType, const MegatecState& state, TUpsData& ups);

// Takes replies out of receiveBuffer until one decodes as the reply to the
// command under way: 1 then, 0 when none does (no complete reply yet, no
// command under way, wrong field count). Replies that do not decode are
// consumed.
int ParseMegatecReply(ProtocolContext& ctx, MegatecState& state, std::string& receiveBuffer);

// The driver the transaction manager runs for the Megatec model types. It
// keeps the battery rating for its own lifetime.
class MegatecDriver : public UpsProtocolDriver {
public:
    std::string ResyncText(ProtocolContext& ctx) override;
    bool ExpandRequest(ProtocolContext& ctx) override;
    BuiltCommand BuildCommand(ProtocolContext& ctx) override;
    int ParseReply(ProtocolContext& ctx, std::string& receiveBuffer) override;
    std::string ReadExchange(int32_t requestCode, const TSetupData& setup) const override;

    const MegatecState& State() const { return state_; }

private:
    MegatecState state_;
};

}  // namespace ondalink::server

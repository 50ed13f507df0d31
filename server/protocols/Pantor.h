#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/GlobalUtils.h"
#include "server/protocols/UpsProtocol.h"

namespace ondalink::server {

// The binary protocol of the modular Pantor UPS (protocol type 4). Frames are
// those of the maker's protocol (STX, LEN, CMD, parameters, CHK). A queued
// command is the text "command,value,value...", each value a 32-bit unsigned
// number; every command expects a reply, none has a pause.

// Values of a queued command.
using TParamArray = std::vector<uint32_t>;

// Walks that the UPS drives (text tables, event list) end after this many
// replies of one transaction, so a UPS that never ends a list cannot hold the
// link for ever or grow a list without bound.
inline constexpr int kMaxPantorWalkSteps = 1024;
// Longest event list kept from one walk.
inline constexpr size_t kMaxPantorEvents = 512;
// Status polls of the battery test answered "no test" before a test that
// never started is given up.
inline constexpr int kMaxPantorTestWaits = 30;

// The driver's own state: the counters of one transaction (reset by every
// request) and what it keeps for its whole life.
struct PantorState {
    int WalkSteps = 0;  // replies of the running walk
    int TestWaits = 0;  // battery-test polls that found no test running
    // The model leaves its module count to the UPS ("-1" from the model
    // database). The first identification overwrites that count, so later
    // ones (after a lost link) know it from here and name the power again.
    bool LearnsPower = false;
};

// How a parameter's 32-bit value maps to its record field.
enum class PantorParameterKind {
    kFlag,          // 1 is "1", 0 is "0"
    kInvertedFlag,  // 0 is "1", 1 is "0"
    kDipSpeed,      // "1".."3"
    kRelays,        // parameter 12: the four relay contacts, bits 1, 2, 4, 8
    kValue,         // the decimal value
};

// A numbered parameter of the UPS (read by command 67, written by 66) and the
// record field it feeds.
struct PantorParameter {
    uint16_t Number;
    PantorParameterKind Kind;
    std::string& (*Field)(TUpsData&);  // nullptr for the relay contacts
};

// The parameter of that number; nullptr for a number the driver does not use.
const PantorParameter* FindPantorParameter(uint16_t number);

// Written before a retry: 255 NUL bytes.
std::string PantorResyncBytes();

// Queueing routines: append "command,value,..." to queue.
void QueuePantorCommand(StringList& queue, int32_t command, const TParamArray& values);
void QueuePantorCommand1(StringList& queue, int32_t command, uint32_t value);
void QueuePantorCommand2(StringList& queue, int32_t command, uint32_t value1, uint32_t value2);

// Splits a queued command into its number and values. False when an item is
// not a decimal number that fits its width.
bool SplitPantorCommand(std::string_view item, int32_t& command, TParamArray& values);

// Appends the commands of Transaction.RequestCode to the command queue
// (emptying the tables that the request reads afresh, and queueing the
// server's own input request for a data sample); true when something was
// queued. A setting or clock write whose numeric field is not a number queues
// nothing, so the UPS is never written a value nobody asked for; a four-digit
// year goes to the UPS clock as its last two digits. UPS-off delays that are
// "@" or not a number mean "never" (4294967295).
bool ExpandPantorRequest(ProtocolContext& ctx, PantorState& state);

// The parameter bytes of a command for its values, as decimal byte texts
// (a missing value counts as 0).
StringList PantorParameterBytes(int32_t command, const TParamArray& values);

// The frame of a command number and its parameter byte texts.
std::string BuildPantorFrame(int32_t command, const StringList& params);

// Builds the first queued command into Transaction.Command.Frame, sets
// Transaction.Command.CommandNumber and ReplyTimeoutMs (the model's time-out).
// Every command expects a reply. An empty or unreadable queue item builds an
// empty frame.
BuiltCommand BuildPantorCommand(ProtocolContext& ctx);

// Takes frames out of receiveBuffer until one completes the command under
// way: 1 then. 0 when none does: no complete frame yet, a damaged frame, a
// refusal ("K", "o" after the command byte, or in place of it), an unknown
// command, a payload too short for its command, no command under way, or the
// answer to another command than the one under way or, for the replies that
// name their module, phase, parameter or table entry, to another item (a
// late one).
int ParsePantorReply(ProtocolContext& ctx, PantorState& state, std::string& receiveBuffer);

// The driver the transaction manager runs for protocol type 4.
class PantorDriver : public UpsProtocolDriver {
public:
    std::string ResyncText(ProtocolContext& ctx) override;
    bool ExpandRequest(ProtocolContext& ctx) override;
    BuiltCommand BuildCommand(ProtocolContext& ctx) override;
    int ParseReply(ProtocolContext& ctx, std::string& receiveBuffer) override;

private:
    PantorState state_;
};

}  // namespace ondalink::server

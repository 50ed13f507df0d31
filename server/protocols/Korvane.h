#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/protocols/UpsProtocol.h"

namespace ondalink::server {

// The maker's binary protocol (model types 0, 2, 5 and 6). Frames, both
// directions: STX, LEN, CMD, parameter bytes, CHK, where LEN is the number of
// parameter bytes + 2 and CHK = (LEN + CMD + every parameter byte) mod 256.
// A refusal carries "K", "o" as its first two parameter bytes.

inline constexpr char kKorvaneStx = 0x02;

// Written before a retry: 255 NUL bytes.
std::string KorvaneResyncBytes();

// Appends the command numbers of Transaction.RequestCode to the command queue
// (and prepares the record for walks that refill it); true when something
// was queued. Unknown request codes queue nothing.
bool ExpandKorvaneRequest(ProtocolContext& ctx);

// Builds the first queued command, with the parameters taken from the request
// fields and the record, into Transaction.Command.Frame and sets
// ReplyTimeoutMs. Every command expects a reply and has no pause. An empty
// queue builds nothing.
BuiltCommand BuildKorvaneCommand(ProtocolContext& ctx);

// The frame of a command number and its parameter texts. Each text is read
// as an integer taken modulo 256; a text that is not a number gives 0. At most
// 253 parameters fit one frame; more are not written.
std::string BuildKorvaneFrame(int command, const std::vector<std::string>& params);

// Outcome of cutting one frame out of a receive buffer.
enum class KorvaneCut {
    NeedMore,  // no complete frame yet: nothing usable was consumed
    Damaged,   // a broken frame (length or checksum) was consumed
    Frame,     // payload holds CMD, P1..Pn, CHK
};

// Drops the bytes before the first STX and cuts the frame that starts there.
// A length byte below 2 cannot frame a command: only its STX is dropped.
KorvaneCut CutKorvaneFrame(std::string& buffer, std::string& payload);

// Takes frames out of receiveBuffer until one completes the command under
// way, decoded into the record: 1 then. 0 when none does: no complete frame
// yet, a damaged or short frame, no command under way, or the answer to
// another command (a late one); such frames are consumed.
int ParseKorvaneReply(ProtocolContext& ctx, std::string& receiveBuffer);

// The driver the transaction manager runs for the maker's model types.
class KorvaneDriver : public UpsProtocolDriver {
public:
    std::string ResyncText(ProtocolContext& ctx) override;
    bool ExpandRequest(ProtocolContext& ctx) override;
    BuiltCommand BuildCommand(ProtocolContext& ctx) override;
    int ParseReply(ProtocolContext& ctx, std::string& receiveBuffer) override;
};

}  // namespace ondalink::server

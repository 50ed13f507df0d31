#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/SetupData.h"
#include "common/UpsData.h"

namespace ondalink::server {

// The device command under way and the commands still to send.
struct TUpsMgrUpsCommand {
    int32_t CommandNumber = 0;  // set by the Pantor driver, needed again for a refusal
    std::string Frame;          // bytes as written to the link
    // First item = the command under way. Maker's protocol: decimal command
    // numbers; Pantor: "number,value,value..."; Megatec: command texts.
    std::vector<std::string> ProtocolCommandQueue;
};

// The one transaction the manager runs at a time.
struct TUpsMgrCommandRecord {
    int32_t RequestCode = 0;
    // Item 0 the request code, items 1.. the parameters in the order of the
    // diagnostic line; drivers read parameters by index and some expansions
    // insert or delete items.
    std::vector<std::string> RequestParams;
    TUpsMgrUpsCommand Command;
};

// Result of building the first queued command.
struct BuiltCommand {
    bool ReplyExpected = true;
    int32_t PauseMs = 0;  // the device's time after the write when no reply is expected
};

// Everything a protocol driver may read or change. The manager builds one
// per call, under its lock; the references outlive the call.
struct ProtocolContext {
    TUpsData& Ups;
    TSetupData& Setup;  // the learned values (UpsBatteryCapacity) are written by drivers
    TUpsMgrCommandRecord& Transaction;
    // Interval of the reply timer for the command being built, in ms. Kept
    // in 32 bits: model time-outs above 65 s must not wrap.
    uint32_t& ReplyTimeoutMs;
    uint32_t ModelReplyTimeoutMs = 10000;        // model database field 25 x 1000
    uint32_t BatteryTestReplyTimeoutMs = 10000;  // model database field 26 x 1000
    // Server state the drivers read or change.
    bool& EventListFresh;           // the type-2 event list is read afresh
    int32_t ServerRequestCode = 0;  // request code of the command being executed
    // Queues one of the server's own requests (code, parameters) in the
    // server's request queue; empty in unit tests that do not need it.
    std::function<void(int32_t, const std::vector<std::string>&)> QueueInternalRequest;
};

// One device protocol, as the transaction manager drives it. Every method
// runs under the manager's lock; none may block on I/O.
class UpsProtocolDriver {
public:
    virtual ~UpsProtocolDriver() = default;

    // Bytes written before a retry (the maker's and Pantor: 255 NUL bytes;
    // Megatec: one CR, after resetting the values it cannot report).
    virtual std::string ResyncText(ProtocolContext& ctx) = 0;
    // Expands Transaction.RequestCode/RequestParams into
    // Transaction.Command.ProtocolCommandQueue; true when something was queued.
    virtual bool ExpandRequest(ProtocolContext& ctx) = 0;
    // Builds the first queued command into Transaction.Command.Frame and sets
    // ReplyTimeoutMs.
    virtual BuiltCommand BuildCommand(ProtocolContext& ctx) = 0;
    // Takes at most one reply out of receiveBuffer (consuming what it used)
    // and decodes it into the record; 1 when a complete reply was decoded.
    // Bytes from the wire are untrusted: a short, long or damaged frame gives
    // 0 and never reads out of bounds.
    virtual int ParseReply(ProtocolContext& ctx, std::string& receiveBuffer) = 0;
    // The device exchange that the read request code needs, named so that
    // two reads that need the same one get the same name: the server then
    // answers both from one exchange. Empty when the driver does not name
    // it: only the same request line shares then. Reads only, never a write
    // or a test; asked under the server lock, it changes nothing.
    virtual std::string ReadExchange(int32_t requestCode, const TSetupData& setup) const {
        (void)requestCode;
        (void)setup;
        return {};
    }
};

// The driver for a model (protocol) type; nullptr for types above 7, which
// have no device commands.
std::unique_ptr<UpsProtocolDriver> MakeProtocolDriver(int32_t modelType);

}  // namespace ondalink::server

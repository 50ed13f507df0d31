#pragma once

// The UPS transaction manager: owns the device link, turns one server
// request into the protocol's device commands, writes them one after the
// other, collects each reply through the driver's parser, and retries after
// a resynchronisation when a reply does not come. The server core reads the
// outcome from three flags in its 100 ms command tick and never waits: the
// pauses of the device protocols (the resynchronisation, a command without
// reply that needs time, the wait before a feature report) are deadlines on
// the clock that the command tick ends, so nobody holds the server lock
// through them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"
#include "common/ServerSettings.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "platform/Clock.h"
#include "server/link/UpsLink.h"
#include "server/protocols/ReplyTimer.h"
#include "server/protocols/UpsProtocol.h"

namespace ondalink::server {

// Link kinds of UpsLinkType.
inline constexpr uint8_t kLinkSerial = 0;
inline constexpr uint8_t kLinkUsbHid = 1;
inline constexpr uint8_t kLinkDeviceServer = 2;

// Reply time-out after OpenUpsLink, before a driver sets its own.
inline constexpr uint32_t kInitialReplyTimeoutMs = 10000;
// Pause of every resynchronisation, and the wait before a type-7 USB model's
// reply report is fetched.
inline constexpr int64_t kResyncPauseMs = 2000;
inline constexpr int64_t kFeatureReportWaitMs = 500;
// Time-outs of one command before the link counts as lost (two retries).
inline constexpr int kMaxCommandAttempts = 3;
// Received bytes kept for the parser. Device replies are far shorter; a
// device that sends only noise cannot make the buffer grow without bound.
inline constexpr size_t kMaxReceiveBufferBytes = 8192;

// What the manager uses of the server that owns it. The references must
// outlive the manager; the records are guarded by the server lock, which the
// owner holds around every call (reader threads included: lock order server
// lock, then the manager's lock).
struct UpsManagerHost {
    TSetupData& Setup;
    TUpsData& Ups;
    platform::Clock& Clock;
    // The server's run-time state that the drivers read or change.
    bool& EventListFresh;
    const int32_t& ServerRequestCode;     // code of the request under way
    const TModelReplyTimeouts& Timeouts;  // the model's reply time-outs
    bool DebugMode = false;               // "/DEBUG": the links log their traffic
    // Queues one of the server's own requests; may be empty.
    std::function<void(int32_t, const StringList&)> QueueInternalRequest{};
    // Runs a link reader's delivery of received bytes; the owner takes its
    // server lock around it. Empty: the bytes are handled straight away in
    // the reader's thread.
    std::function<void(const std::function<void()>&)> RunDelivery{};
};

// Builds the link object of a link kind (MakeUpsLink's contract).
using UpsLinkFactory = std::function<std::unique_ptr<UpsLink>(uint8_t, UpsLinkConfig, UpsLink::Receiver)>;
// Builds the driver of a protocol type; nullptr for types without one.
using ProtocolDriverFactory = std::function<std::unique_ptr<UpsProtocolDriver>(int32_t)>;

class UpsManager {
public:
    // makeLink builds the link at OpenUpsLink (the server passes
    // MakeUpsLink); makeDriver the driver of the model's protocol type (the
    // server passes MakeProtocolDriver).
    UpsManager(UpsManagerHost host, UpsLinkFactory makeLink, ProtocolDriverFactory makeDriver);
    // Closes the link (see CloseUpsLink: not under the server lock).
    ~UpsManager();
    UpsManager(const UpsManager&) = delete;
    UpsManager& operator=(const UpsManager&) = delete;

    // Builds the link of UpsLinkType (it keeps the traffic log in debug
    // mode) and the driver of the model's protocol type; ReplyTimeout :=
    // 10000. 0, or 100000 (unknown link kind), 100002 (link or its debug log
    // not created), 100007 (link settings not applicable); on an error
    // everything is closed again.
    int OpenUpsLink();
    // Activates the link (serial: open the port; USB: scan; TCP: connect),
    // then clears CommLost, ReplyOk and TransactionBusy. 0; 100004 when the
    // serial device is missing or denied; another system error of the
    // serial open; 100000 without a link. The flags stay on an error.
    int ConnectUpsLink();
    // Closes and frees the link, stops the reply timer and clears the
    // transaction. Call it without the server lock: freeing the link waits
    // for its reader, which may be waiting for that lock.
    void CloseUpsLink();

    // Starts a transaction for request (item 0 the decimal request code,
    // then its parameters). True when nothing was queued: the server answers
    // from its data at once and TransactionBusy is false. False when device
    // commands were queued (the first is written before the return; commands
    // without reply and their pauses run here too).
    bool RequestUps(const StringList& request);
    // The driver's name for the device exchange the read request code needs
    // (UpsProtocolDriver::ReadExchange); empty without a driver.
    std::string ReadExchange(int32_t requestCode) const;
    // The resynchronisation of a retry: the driver's text written to the
    // link (serial one byte a write; TCP reconnects first while CommLost),
    // then a 2 s pause, then the receive buffer is emptied. Returns at once:
    // the pause is a deadline (see PollReplyTimer); commands of a request
    // started meanwhile wait for its end, and bytes received during it are
    // dropped with the buffer.
    void ResyncLink();
    // Received bytes from a link: appended to the buffer and parsed. The
    // parser's result (1 = one complete reply decoded).
    int ReceiveUpsData(std::string_view bytes);
    // Ends a pause whose deadline has come (and carries on with the
    // transaction), then fires the reply timer when it is due on the clock;
    // the owner calls it from its 100 ms command tick. True when the reply
    // timer fired.
    bool PollReplyTimer();
    // The reply timer fired: retry after a resynchronisation, or give up
    // after the third time-out of one command (CommLost).
    void HandleReplyTimeout();
    // Monotonic time at which the reply timer fires; nothing when stopped.
    std::optional<int64_t> ReplyTimerDeadlineMs() const;
    // Monotonic time at which the pause under way ends; nothing without one.
    std::optional<int64_t> PauseDeadlineMs() const;
    // The earlier of the two deadlines: when the command tick has work.
    std::optional<int64_t> NextDeadlineMs() const;

    // The estimate routines of the 1 s tick and the model load, on the
    // host's records (see common/BatteryEstimate.h).
    int32_t CountDownTimeLeft();
    void UpdateRechargeEstimate();
    void UpdateTimeLeftEstimate();

    bool TransactionBusy() const;
    bool CommLost() const;
    bool ReplyOk() const;
    uint8_t RetryCount() const;
    uint32_t ReplyTimeout() const;
    // Copies for tests and diagnostics.
    std::string ReceiveBuffer() const;
    TUpsMgrCommandRecord Transaction() const;

private:
    ProtocolContext Context();
    void SendNextCommand();
    int DropSentCommand();
    void StartReplyTimer();
    void StopReplyTimer();
    void ReadFeatureReportIfNeeded();
    // What happens when the pause under way ends.
    enum class PauseKind : uint8_t {
        Resync,         // the buffer is emptied, then the next command goes out
        AfterCommand,   // a command without reply had its time; the next one goes out
        FeatureReport,  // the reply of a type-7 USB model is fetched
    };
    void StartPause(PauseKind kind, int64_t ms);
    void EndPause();
    void DeliverFromLink(const std::string& bytes);
    int32_t ModelType() const;

    UpsManagerHost host_;
    UpsLinkFactory makeLink_;
    ProtocolDriverFactory makeDriver_;

    // The manager lock: every field below. Recursive, because a reply that a
    // link delivers while a command is written (a type-7 feature report, a
    // synchronous test link) re-enters ReceiveUpsData on the same thread.
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<UpsLink> link_;
    std::unique_ptr<UpsProtocolDriver> driver_;
    TUpsMgrCommandRecord transaction_;
    std::string receiveBuffer_;
    ReplyTimer replyTimer_;
    ReplyTimer pause_;
    PauseKind pauseKind_ = PauseKind::Resync;
    uint32_t replyTimeout_ = kInitialReplyTimeoutMs;
    uint8_t retryCount_ = 0;
    bool transactionBusy_ = false;
    bool commLost_ = false;
    bool replyOk_ = false;
};

}  // namespace ondalink::server

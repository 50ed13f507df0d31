/*
 * Runs one transaction at a time, from request to last reply. RequestUps has the driver fill the
 * command queue, SendNextCommand builds and writes the front entry, and ReceiveUpsData drops that
 * entry after a complete reply and sends the next. PollReplyTimer does the work that depends on
 * time: it ends pauses and turns an overdue reply into a retry or a lost link. One recursive mutex
 * guards the shared state, so these methods can call each other while holding it. OpenUpsLink must
 * come before ConnectUpsLink, which needs its link.
 */
#include "server/protocols/UpsManager.h"

#include <algorithm>
#include <utility>

#include "common/BatteryEstimate.h"
#include "common/ModelTypes.h"

namespace ondalink::server {

UpsManager::UpsManager(UpsManagerHost host, UpsLinkFactory makeLink, ProtocolDriverFactory makeDriver)
    : host_(std::move(host)), makeLink_(std::move(makeLink)), makeDriver_(std::move(makeDriver)) {}

UpsManager::~UpsManager() {
    CloseUpsLink();
}

int32_t UpsManager::ModelType() const {
    return host_.Setup.UpsSetup.ProtocolSetup.ModelType;
}

// ReplyTimeoutMs and Transaction refer to the manager's own members, so what a driver writes there
// takes effect at once: StartReplyTimer arms with the interval BuildCommand has just set.
// ServerRequestCode is a copy, so a context must be built for each driver call to stay current.
ProtocolContext UpsManager::Context() {
    return ProtocolContext{
        .Ups = host_.Ups,
        .Setup = host_.Setup,
        .Transaction = transaction_,
        .ReplyTimeoutMs = replyTimeout_,
        .ModelReplyTimeoutMs = host_.Timeouts.ModelReplyTimeoutMs,
        .BatteryTestReplyTimeoutMs = host_.Timeouts.BatteryTestReplyTimeoutMs,
        .EventListFresh = host_.EventListFresh,
        .ServerRequestCode = host_.ServerRequestCode,
        .QueueInternalRequest = host_.QueueInternalRequest,
    };
}

// ---- Link lifecycle --------------------------------------------------------

int UpsManager::OpenUpsLink() {
    CloseUpsLink();  // a link left from an earlier open is freed outside the lock
    std::unique_lock lock(mutex_);
    uint8_t linkType = host_.Setup.ServerSetup.UpsLinkType;
    int result = kLinkErrInvalidSetup;
    if (linkType <= kLinkDeviceServer) {
        UpsLinkConfig config = UpsLinkConfig::FromSetup(host_.Setup, host_.DebugMode);
        config.Clock = &host_.Clock;
        link_ = makeLink_ ? makeLink_(linkType, std::move(config),
                                      [this](const std::string& bytes) { DeliverFromLink(bytes); })
                          : nullptr;
        result = link_ ? link_->Open() : kLinkErrCreate;
    }
    if (result != 0) {
        // The mutex is recursive, so CloseUpsLink would run with it still held. It has to be
        // released first, or freeing the link could wait for a reader that waits for this mutex.
        lock.unlock();
        CloseUpsLink();
        return result;
    }
    replyTimeout_ = kInitialReplyTimeoutMs;
    replyTimer_.Stop();
    pause_.Stop();
    transaction_ = {};
    if (!driver_ && makeDriver_) driver_ = makeDriver_(ModelType());
    return 0;
}

int UpsManager::ConnectUpsLink() {
    std::lock_guard lock(mutex_);
    if (!link_) return kLinkErrInvalidSetup;
    int result = link_->Connect();
    if (result != 0) return result;
    commLost_ = false;
    replyOk_ = false;
    transactionBusy_ = false;
    return 0;
}

void UpsManager::CloseUpsLink() {
    std::unique_ptr<UpsLink> link;
    {
        std::lock_guard lock(mutex_);
        link = std::move(link_);
        if (link) link->Close();
        replyTimer_.Stop();
        pause_.Stop();
        transaction_ = {};
    }
    // Freed outside the manager's lock: the link waits for its reader, which
    // may be waiting for that lock to deliver bytes.
    link.reset();
}

// ---- Transactions ----------------------------------------------------------

bool UpsManager::RequestUps(const StringList& request) {
    std::lock_guard lock(mutex_);
    transactionBusy_ = true;
    transaction_.RequestParams.clear();
    transaction_.Command.Frame.clear();
    transaction_.Command.ProtocolCommandQueue.clear();
    transaction_.RequestCode = request.empty() ? 0 : TryParseInt32(request.front()).value_or(0);
    transaction_.RequestParams = request;

    bool queued = false;
    if (driver_) {
        ProtocolContext ctx = Context();
        queued = driver_->ExpandRequest(ctx) && !transaction_.Command.ProtocolCommandQueue.empty();
    }
    if (!queued) {
        transactionBusy_ = false;
        return true;
    }
    retryCount_ = 0;
    SendNextCommand();
    return false;
}

std::string UpsManager::ReadExchange(int32_t requestCode) const {
    std::lock_guard lock(mutex_);
    return driver_ ? driver_->ReadExchange(requestCode, host_.Setup) : std::string();
}

// Works on the front entry without removing it: when a reply is expected, the entry stays until
// ReceiveUpsData drops it, so a retry can build it again. Entries without a reply are dropped
// here, and the loop goes on until one needs a reply or a pause, or the queue is empty.
void UpsManager::SendNextCommand() {
    std::lock_guard lock(mutex_);
    for (;;) {
        if (transaction_.Command.ProtocolCommandQueue.empty() || !driver_) {
            transactionBusy_ = false;
            return;
        }
        // The end of the pause sends it.
        if (pause_.Running()) return;
        ProtocolContext ctx = Context();
        BuiltCommand built = driver_->BuildCommand(ctx);
        // Armed before the write: a link may hand the reply back before
        // Write returns, and that reply must find the timer running so it
        // can stop it. The frame is copied because that reply may already
        // build the next command.
        if (built.ReplyExpected) StartReplyTimer();
        std::string frame = transaction_.Command.Frame;
        if (link_) link_->Write(frame);
        if (built.ReplyExpected) {
            ReadFeatureReportIfNeeded();
            return;
        }
        int left = DropSentCommand();
        if (built.PauseMs > 0) {
            // Busy until the pause ends, even after the last command: the
            // device needs the time before anything else is asked of it.
            StartPause(PauseKind::AfterCommand, built.PauseMs);
            return;
        }
        transactionBusy_ = left > 0;
        if (!transactionBusy_) return;
    }
}

// There is one pause at a time, so a new one replaces both deadline and kind. ms must not be
// negative, since the cast would turn it into a very long wait. At clock 50000 a resynchronisation
// pause of 2000 ends at 52000.
void UpsManager::StartPause(PauseKind kind, int64_t ms) {
    pauseKind_ = kind;
    pause_.Start(host_.Clock.MonotonicMs(), static_cast<uint32_t>(ms));
}

void UpsManager::EndPause() {
    // Stopped first, because SendNextCommand returns without writing while a pause is running.
    pause_.Stop();
    switch (pauseKind_) {
        case PauseKind::Resync:
            receiveBuffer_.clear();
            // A resynchronisation can also run with no transaction busy; commands left in the
            // queue after giving up then stay unsent.
            if (transactionBusy_) SendNextCommand();
            break;
        case PauseKind::AfterCommand:
            SendNextCommand();
            break;
        case PauseKind::FeatureReport:
            // The report reaches ReceiveUpsData through the receiver, in this thread.
            if (link_) link_->FetchReply();
            break;
    }
}

void UpsManager::ReadFeatureReportIfNeeded() {
    // Type-7 USB models answer in a feature report that must be fetched.
    if (ModelType() != ModelMegatec7 || host_.Setup.ServerSetup.UpsLinkType != kLinkUsbHid || !link_) return;
    // The reply timer was armed before the write, so this wait counts against the reply time-out.
    StartPause(PauseKind::FeatureReport, kFeatureReportWaitMs);
}

int UpsManager::DropSentCommand() {
    auto& queue = transaction_.Command.ProtocolCommandQueue;
    // An empty queue is left alone and gives 0, on which ReceiveUpsData simply ends the
    // transaction.
    if (!queue.empty()) queue.erase(queue.begin());
    return static_cast<int>(queue.size());
}

void UpsManager::StartReplyTimer() {
    commLost_ = false;
    replyTimer_.Start(host_.Clock.MonotonicMs(), replyTimeout_);
}

void UpsManager::StopReplyTimer() {
    replyTimer_.Stop();
}

void UpsManager::DeliverFromLink(const std::string& bytes) {
    if (host_.RunDelivery) {
        // The lambda holds bytes by reference, so RunDelivery has to run it before returning.
        host_.RunDelivery([this, &bytes] { ReceiveUpsData(bytes); });
    } else {
        ReceiveUpsData(bytes);
    }
}

int UpsManager::ReceiveUpsData(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    receiveBuffer_.append(bytes);
    // The oldest bytes go first: with 8000 held and 300 received, 108 are cut from the front and
    // the newest 8192 stay for the parser.
    if (receiveBuffer_.size() > kMaxReceiveBufferBytes) {
        receiveBuffer_.erase(0, receiveBuffer_.size() - kMaxReceiveBufferBytes);
    }
    if (!driver_) return 0;
    // Bytes that come while the device is given its time answer nothing
    // that was asked: after a resynchronisation they go with the buffer.
    if (pause_.Running() && pauseKind_ != PauseKind::FeatureReport) return 0;
    ProtocolContext ctx = Context();
    int result = driver_->ParseReply(ctx, receiveBuffer_);
    if (result != 1) return result;

    StopReplyTimer();
    commLost_ = false;
    replyOk_ = true;
    if (DropSentCommand() > 0) {
        retryCount_ = 0;
        SendNextCommand();
    } else {
        transactionBusy_ = false;
    }
    return result;
}

bool UpsManager::PollReplyTimer() {
    std::lock_guard lock(mutex_);
    // Pauses come first: ending one may fetch a report whose reply stops the timer before the
    // check below.
    if (pause_.Due(host_.Clock.MonotonicMs())) EndPause();
    if (!replyTimer_.Due(host_.Clock.MonotonicMs())) return false;
    HandleReplyTimeout();
    return true;
}

std::optional<int64_t> UpsManager::ReplyTimerDeadlineMs() const {
    std::lock_guard lock(mutex_);
    return replyTimer_.Deadline();
}

std::optional<int64_t> UpsManager::PauseDeadlineMs() const {
    std::lock_guard lock(mutex_);
    return pause_.Deadline();
}

std::optional<int64_t> UpsManager::NextDeadlineMs() const {
    std::lock_guard lock(mutex_);
    std::optional<int64_t> reply = replyTimer_.Deadline();
    std::optional<int64_t> pause = pause_.Deadline();
    // Both run during the wait for a feature report: with a 10000 ms time-out and a 500 ms pause
    // started together, the pause deadline is returned.
    if (reply && pause) return std::min(*reply, *pause);
    return reply ? reply : pause;
}

void UpsManager::HandleReplyTimeout() {
    std::lock_guard lock(mutex_);
    StopReplyTimer();
    retryCount_ = static_cast<uint8_t>(retryCount_ + 1);
    // The count was raised just above, so the first and second time-outs give 1 and 2 and retry,
    // while the third gives 3 and gives up.
    if (retryCount_ < kMaxCommandAttempts) {
        ResyncLink();
        // The pause just started makes this call return without writing. EndPause sends the
        // command again, still first in the queue, when the pause is over.
        SendNextCommand();
        return;
    }
    // Given up: the queue keeps its commands until the next request.
    commLost_ = true;
    replyOk_ = false;
    transactionBusy_ = false;
}

void UpsManager::ResyncLink() {
    std::lock_guard lock(mutex_);
    std::string text;
    if (driver_) {
        ProtocolContext ctx = Context();
        // The driver is asked even when there is no link, as building the text may also reset
        // values in the record.
        text = driver_->ResyncText(ctx);
    }
    if (!text.empty() && link_) link_->WriteResync(text, commLost_);
    // Started even without a text or a link, so the receive buffer is emptied in those cases too.
    StartPause(PauseKind::Resync, kResyncPauseMs);
}

// ---- Estimates -------------------------------------------------------------

int32_t UpsManager::CountDownTimeLeft() {
    // The qualifier is needed, as the plain name would find this member. The manager's lock is not
    // taken: the records are the host's, guarded by the server lock.
    return ondalink::CountDownTimeLeft(host_.Setup, host_.Ups);
}

void UpsManager::UpdateRechargeEstimate() {
    ondalink::UpdateRechargeEstimate(host_.Setup, host_.Ups);
}

void UpsManager::UpdateTimeLeftEstimate() {
    ondalink::UpdateTimeLeftEstimate(host_.Setup, host_.Ups);
}

// ---- Flags -----------------------------------------------------------------

bool UpsManager::TransactionBusy() const {
    std::lock_guard lock(mutex_);
    return transactionBusy_;
}

bool UpsManager::CommLost() const {
    std::lock_guard lock(mutex_);
    return commLost_;
}

bool UpsManager::ReplyOk() const {
    std::lock_guard lock(mutex_);
    return replyOk_;
}

uint8_t UpsManager::RetryCount() const {
    std::lock_guard lock(mutex_);
    return retryCount_;
}

uint32_t UpsManager::ReplyTimeout() const {
    std::lock_guard lock(mutex_);
    return replyTimeout_;
}

std::string UpsManager::ReceiveBuffer() const {
    std::lock_guard lock(mutex_);
    return receiveBuffer_;
}

TUpsMgrCommandRecord UpsManager::Transaction() const {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so request code, parameters and queue belong to the same moment.
    return transaction_;
}

}  // namespace ondalink::server

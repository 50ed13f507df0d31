#include "server/core/ServerCore.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "common/ModelTypes.h"
#include "common/WinUtils.h"
#include "common/protocol/DiagRequests.h"
#include "common/protocol/InternalRequests.h"

namespace ondalink::server {

namespace {

bool IsAutonomyTestStart(int32_t code, const StringList& params) {
    return code == protocol::MsgAutonomyTest && params.size() >= 2 && params[1] == "1";
}

}  // namespace

ServerCore::ServerCore(platform::Clock& clock, platform::Registry& registry, UpsLinkFactory makeLink,
                       ProtocolDriverFactory makeDriver)
    : clock_(clock),
      registry_(registry),
      makeLink_(std::move(makeLink)),
      makeDriver_(std::move(makeDriver)),
      log_(setup_, clock_),
      learned_(registry_, setup_.UpsSetup.UpsBatteryCapacity),
      localShutdown_(setup_, ups_, state_, learned_, clock_, *this),
      evaluator_(state_, ups_, setup_, *this),
      scriptRunner_([](const std::string& path) { RunInConsoleSessionOrShell(path, "", kSwHide); }) {}

ServerCore::~ServerCore() {
    CloseUpsLink();
}

std::unique_ptr<EventActionRunner> ServerCore::SetActionRunner(std::unique_ptr<EventActionRunner> runner) {
    std::swap(runner_, runner);
    evaluator_.SetRunner(runner_.get());
    return runner;
}

void ServerCore::SetReplySink(ReplySink* sink) {
    replies_ = sink ? sink : &noReplies_;
}

void ServerCore::SetSchedule(ScheduleHook* schedule) {
    schedule_ = schedule ? schedule : &emptySchedule_;
}

void ServerCore::SettingsLoaded() {
    std::lock_guard lock(lock_);
    learned_.RememberStoredCharge(setup_.UpsSetup.UpsBatteryCapacity);
}

// ---- Link ---------------------------------------------------------------

int ServerCore::OpenUpsLink(bool debugMode) {
    CloseUpsLink();
    std::unique_ptr<UpsManager> manager;
    {
        std::lock_guard lock(lock_);
        UpsManagerHost host{
            .Setup = setup_,
            .Ups = ups_,
            .Clock = clock_,
            .EventListFresh = state_.EventListFresh,
            .ServerRequestCode = state_.TcpCmdInfo.Code,
            .Timeouts = state_.ReplyTimeouts,
            .DebugMode = debugMode,
            .QueueInternalRequest = [this](int32_t code,
                                           const StringList& params) { QueueInternalRequest(code, params); },
            .RunDelivery =
                [this](const std::function<void()>& deliver) {
                    {
                        std::lock_guard inner(lock_);
                        deliver();
                        // A reply that ends the transaction is completed at
                        // once rather than at the next 100 ms tick.
                        if (manager_ && !manager_->TransactionBusy()) Kick();
                    }
                    WakeSettled();
                },
        };
        manager_ = std::make_unique<UpsManager>(std::move(host), makeLink_, makeDriver_);
    }
    // Opening joins nothing, but an error closes the link again, which may
    // join a reader: outside the lock.
    int result = manager_->OpenUpsLink();
    if (result != 0) CloseUpsLink();
    return result;
}

int ServerCore::ConnectUpsLink() {
    std::lock_guard lock(lock_);
    if (!manager_) return kLinkErrInvalidSetup;
    return manager_->ConnectUpsLink();
}

void ServerCore::CloseUpsLink() {
    std::unique_ptr<UpsManager> manager;
    {
        std::lock_guard lock(lock_);
        if (!manager_) return;
        manager = std::move(manager_);
    }
    manager->CloseUpsLink();
}

bool ServerCore::ReplyOk() const {
    std::lock_guard lock(lock_);
    return manager_ && manager_->ReplyOk();
}

// ---- Queue --------------------------------------------------------------

void ServerCore::Kick() {
    if (timers_) timers_->KickCommandTick();
}

bool ServerCore::QueueIpCommand(std::string_view source, std::string_view line, bool urgent, bool preferred) {
    std::lock_guard lock(lock_);
    const QueueTraits traits{DriverExchangeOf(source, line), preferred};
    bool added = queue_.Queue(source, line, urgent, traits);
    if (added) Kick();
    return added;
}

std::string ServerCore::DriverExchangeOf(std::string_view source, std::string_view line) const {
    const int32_t code = CodeOfRequestLine(line);
    // The server's own reads are named too (a poll is a status inquiry), so
    // that clients' reads go with them; its writes are not reads.
    if (!manager_ || (source != kInternalSource && !SharesTransaction(code))) return {};
    return manager_->ReadExchange(code);
}

std::string ServerCore::ExchangeOf(std::string_view source, std::string_view line) const {
    return SharedExchangeOf(line, DriverExchangeOf(source, line));
}

int64_t ServerCore::RecordPeriodMs() const {
    return int64_t{setup_.ServerSetup.SrvPollingUps} * 1000;
}

bool ServerCore::AnswersFromRecord(std::string_view source, std::string_view line) const {
    std::lock_guard lock(lock_);
    return PendingRequests(source) == 0 &&
           exchanges_.Answers(source, ExchangeOf(source, line), clock_.MonotonicMs(), RecordPeriodMs());
}

void ServerCore::QueueInternalRequest(int32_t code, const StringList& params) {
    QueueIpCommand(kInternalSource, FrameInternalRequest(code, params), true);
}

void ServerCore::SendReply(const std::string& source, std::string_view value, int code) {
    // The server's own requests have nobody to answer.
    if (source.empty() || source == kInternalSource) return;
    // Every reply of a queued request is followed by its settle.
    replies_->SendReplyBeforeSettle(source, value, code);
}

void ServerCore::Settle(const std::string& source) {
    if (source.empty() || source == kInternalSource) return;
    settled_.push_back(source);
}

void ServerCore::WakeSettled() {
    std::vector<std::string> settled;
    {
        std::lock_guard lock(lock_);
        settled.swap(settled_);
    }
    for (const std::string& source : settled) replies_->RequestSettled(source);
}

void ServerCore::SettlePartners(bool answer) {
    std::vector<Partner> partners;
    partners.swap(partners_);
    for (const Partner& partner : partners) {
        if (answer) SendReply(partner.Source, "", partner.Code);
        Settle(partner.Source);
    }
}

bool ServerCore::AdmitsRequestOf(std::string_view source) const {
    std::lock_guard lock(lock_);
    return queue_.Admits(source);
}

void ServerCore::WaitForRoom(std::unique_lock<std::recursive_mutex>& lock, std::string_view source, int64_t ms) {
    const std::string address(AddressOfSource(source));
    // Elements of the map keep their place while others come and go.
    RoomWait& wait = roomWaits_[address];
    ++wait.Waiters;
    wait.Room.wait_for(lock, std::chrono::milliseconds(ms));
    --wait.Waiters;
    // Woken or not, this waiter now looks for room itself.
    if (wait.Woken > 0) --wait.Woken;
    if (wait.Waiters == 0) roomWaits_.erase(address);
}

void ServerCore::NotifyRoom() {
    for (auto& [address, wait] : roomWaits_) NotifyRoomOf(address, wait);
}

void ServerCore::NotifyRoomOf(std::string_view source) {
    auto it = roomWaits_.find(std::string(AddressOfSource(source)));
    if (it != roomWaits_.end()) NotifyRoomOf(it->first, it->second);
}

void ServerCore::NotifyRoomOf(const std::string& address, RoomWait& wait) {
    // One waiter for each free place, counting those woken already that
    // have not run yet: a drain of many entries does not wake every waiter
    // of the address again at each entry.
    const size_t wanted = std::min(queue_.RoomFor(address), wait.Waiters);
    for (; wait.Woken < wanted; ++wait.Woken) wait.Room.notify_one();
}

size_t ServerCore::PendingRequests(std::string_view source) const {
    std::lock_guard lock(lock_);
    const bool underWay = !state_.CompletionDone && (state_.TcpCmdInfo.Source == source ||
                                                     std::any_of(partners_.begin(), partners_.end(),
                                                                 [&](const Partner& p) { return p.Source == source; }));
    return queue_.CountOf(source) + (underWay ? 1 : 0);
}

void ServerCore::DropRequestsOf(std::string_view source) {
    std::lock_guard lock(lock_);
    if (queue_.DropSource(source) > 0) NotifyRoomOf(source);
}

bool ServerCore::ProcessNextIpCommand() {
    std::lock_guard lock(lock_);
    std::optional<IpCommandQueue::Entry> first = queue_.TakeEntry();
    if (!first) return false;
    QueueEntryParts parts;
    // Only the addresses whose entries leave get room: with hundreds of
    // hosts waiting, looking at every one for each entry cost a tenth of the
    // server's time, under its lock.
    if (!SplitQueueEntry(first->Text, parts) || !manager_) {
        NotifyRoomOf(SourceOfEntry(first->Text));
        Settle(parts.Source);
        return false;
    }
    // Queued before the exchange it needs last completed: answered from
    // that record like a request that comes now.
    if (exchanges_.Answers(parts.Source, first->Exchange, clock_.MonotonicMs(), RecordPeriodMs())) {
        NotifyRoomOf(parts.Source);
        SendReply(parts.Source, "", parts.Code);
        Settle(parts.Source);
        return false;
    }
    std::vector<Partner> partners;
    for (const std::string& partner : queue_.TakePartners(*first)) {
        QueueEntryParts partnerParts;
        if (SplitQueueEntry(partner, partnerParts)) partners.push_back({partnerParts.Source, partnerParts.Code});
    }
    NotifyRoomOf(parts.Source);
    for (const Partner& partner : partners) NotifyRoomOf(partner.Source);
    TTcpCmdInfo& cmd = state_.TcpCmdInfo;
    cmd.Source = std::move(parts.Source);
    cmd.Code = parts.Code;
    cmd.Params = std::move(parts.Params);
    partners_ = std::move(partners);
    underWayExchange_ = std::move(first->Exchange);
    if (manager_->RequestUps(cmd.Params)) {
        SendReply(cmd.Source, "", cmd.Code);
        Settle(cmd.Source);
        SettlePartners(true);
        return false;
    }
    exchanges_.Started(underWayExchange_);
    state_.CompletionDone = false;
    return true;
}

void ServerCore::CompleteAutonomyTest(const std::string& prefix, bool& evaluate) {
    TTcpCmdInfo& cmd = state_.TcpCmdInfo;
    bool start = cmd.Params.size() >= 2 && cmd.Params[1] == "1";
    if (start) {
        localShutdown_.StartCalibration();
        AppendLogLine(prefix + LogText("AutonomyTestStart"));
        replies_->BroadcastReply(protocol::MsgAutonomyTest, kAutonomyTestStarted);
        return;
    }
    if (ups_.MainData.CalibrationState == kCalibrationRunning) {
        bool measured = localShutdown_.StopCalibration();
        bool own = cmd.Source == kInternalSource;
        if (measured) {
            std::string text = LogText(own ? "AutonomyTestEnd" : "AutonomyTestStop");
            AppendLogLine(ExpandText(text, MinutesText(setup_.UpsSetup.UpsAutonomyTime)));
        } else {
            AppendLogLine(LogText("AutonomyTestNoResult"));
        }
        // Clients waiting for the end learn it either way, with the
        // autonomy now learned.
        replies_->BroadcastReply(protocol::MsgAutonomyTest, own ? kAutonomyTestEnded : kAutonomyTestStopped);
        return;
    }
    evaluate = true;
    SendReply(cmd.Source, "", cmd.Code);
}

void ServerCore::CompleteIpCommand() {
    std::lock_guard lock(lock_);
    state_.CommLostNow = false;
    TTcpCmdInfo& cmd = state_.TcpCmdInfo;
    if (cmd.Source.empty()) return;
    if (state_.ServerInfo.IdentifyPending) {
        // Event 2; the request is completed again at the next tick.
        state_.ServerInfo.IdentifyResult = kIdentifyOk;
        EvaluateUpsStatus();
        return;
    }
    const std::string prefix = cmd.Source == kInternalSource ? schedulerPrefix_ : std::string();
    bool evaluate = false;
    switch (cmd.Code) {
        case 1:
            state_.DataSampleDue = true;
            evaluate = true;
            break;
        case protocol::MsgResetBatteryHistory:
            AppendLogLine(LogText("BatteryHistoryReset"));
            SendReply(cmd.Source, "", cmd.Code);
            break;
        case protocol::MsgResetEventList:
            AppendLogLine(LogText("EventListReset"));
            SendReply(cmd.Source, "", cmd.Code);
            break;
        case protocol::MsgBatteryTest: {
            const std::string& result = ups_.Test.BatteryTestResult;
            if (result == kFieldNotAvailable) {
                evaluate = true;
            } else if (result == kFieldNotApplicable) {
                AppendLogLine(prefix + LogText("BatteryTestImpossible"));
            } else {
                std::string value = result == "0"     ? std::string("Ok")
                                    : result == "255" ? LogText("BatteryToReplace")
                                                      : result + " %";
                AppendLogLine(prefix + ExpandText(LogText("BatteryTestExecuted"), value));
            }
            SendReply(cmd.Source, "", cmd.Code);
            break;
        }
        case protocol::MsgAutonomyTest:
            CompleteAutonomyTest(prefix, evaluate);
            break;
        default:
            if (const protocol::RequestSpec* spec = protocol::FindRequestSpec(cmd.Code); spec && spec->Broadcast) {
                replies_->BroadcastReply(cmd.Code, "");
            } else {
                evaluate = true;
                SendReply(cmd.Source, "", cmd.Code);
            }
            break;
    }
    // Only an exchange the UPS answered stands for it; a transaction that
    // changed the UPS makes every record old.
    if (!manager_ || manager_->ReplyOk()) exchanges_.Completed(underWayExchange_, clock_.MonotonicMs());
    underWayExchange_.clear();
    if (evaluate && cmd.Source == kInternalSource) EvaluateUpsStatus();
    state_.CompletionDone = true;
    Settle(cmd.Source);
    // Whatever the request they went with (a poll of the server's own, a
    // data sample), the partners read the record of its exchange.
    SettlePartners(true);
}

void ServerCore::RestartWithIdentify() {
    std::lock_guard lock(lock_);
    exchanges_.ForgetAll();
    if (!manager_) return;
    manager_->ResyncLink();
    manager_->RequestUps({std::to_string(protocol::MsgIdentification)});
}

void ServerCore::ResetServerState() {
    std::lock_guard lock(lock_);
    server::ResetServerState(state_);
}

bool ServerCore::RequestPending() const {
    std::lock_guard lock(lock_);
    return (manager_ && manager_->TransactionBusy()) || !state_.CompletionDone;
}

std::optional<int64_t> ServerCore::CommandWorkDueMs() const {
    std::lock_guard lock(lock_);
    if (!manager_) return std::nullopt;
    int64_t now = clock_.MonotonicMs();
    if (manager_->TransactionBusy()) {
        // A transaction without a reply timer ends by itself: look again soon.
        return manager_->NextDeadlineMs().value_or(now + kCommandTickMs);
    }
    if (manager_->CommLost()) return now;
    if (!state_.CompletionDone && !state_.TcpCmdInfo.Source.empty()) return now;
    // Held requests wait for the end of the hold, not a tick every 100 ms.
    if (!queue_.Empty()) return std::max(now, requestsHeldUntilMs_);
    return std::nullopt;
}

// ---- Ticks --------------------------------------------------------------

void ServerCore::MainTick() {
    MainTickLocked();
    WakeSettled();
}

void ServerCore::MainTickLocked() {
    std::lock_guard lock(lock_);
    const TServerSetup& server = setup_.ServerSetup;
    TUpsMainData& main = ups_.MainData;
    if (CountSeconds(state_.PollCounter, server.SrvPollingUps)) {
        const bool modular = setup_.UpsSetup.ProtocolSetup.ModelType == ModelPantor4;
        QueueInternalRequest(modular ? protocol::MsgModularMainData : protocol::MsgMainData, {});
    }
    localShutdown_.UpdateBatteryEstimates();
    if (main.PowerState == kPowerOnBattery) {
        ++state_.SecondsOnBattery;
        if (main.CalibrationState != kCalibrationRunning && RoundedMinutes(main.SecondsLeft) != 0 &&
            CountSeconds(state_.BroadcastCounter, server.SrvBroadcast)) {
            state_.TimeLeftNoticeDue = true;
            EvaluateUpsStatus();
        }
    }
    if (setup_.DataEnabled && CountSeconds(state_.DataCounter, setup_.DataRate)) {
        QueueInternalRequest(protocol::ReqDataSample, {});
    }
    if (schedule_->HasEntries() && CountSeconds(state_.ScheduleCounter, 30)) {
        schedule_->CheckSchedule();
    }
    // The counter runs whatever the state, so the event list is read at most
    // once every half hour.
    if (CountSeconds(state_.EventListCounter, 1800) && main.PowerState == kPowerOnMains && main.Fault == kFaultNone &&
        main.CalibrationState != kCalibrationRunning) {
        QueueInternalRequest(protocol::MsgEventList, {});
    }
}

void ServerCore::CommandTick() {
    CommandTickLocked();
    WakeSettled();
}

void ServerCore::CommandTickLocked() {
    std::lock_guard lock(lock_);
    if (!manager_) return;
    manager_->PollReplyTimer();
    if (manager_->TransactionBusy()) return;
    if (manager_->CommLost()) {
        state_.CommLostNow = true;
        DropUpsOffRequests();
        EvaluateUpsStatus();
        RestartWithIdentify();
        return;
    }
    if (!state_.CompletionDone) CompleteIpCommand();
    if (RequestsHeld()) return;
    // Requests answered without the UPS do not each wait for a tick of their
    // own; the first one that starts a transaction ends the round. So does a
    // handful of answers: the lock is let go and the settled connections
    // woken before the next round, which is kicked at once.
    for (size_t answered = 0; !queue_.Empty(); ++answered) {
        if (answered == kAnswersPerCommandTick) {
            Kick();
            return;
        }
        if (ProcessNextIpCommand()) return;
    }
}

void ServerCore::DropUpsOffRequests() {
    // A UPS-off still waiting when the UPS stops answering would go out
    // whenever it answers again: never switch the UPS off on an old request.
    auto isUpsOff = [](std::string_view entry) {
        QueueEntryParts parts;
        return SplitQueueEntry(entry, parts) && parts.Code == protocol::ReqUpsOff;
    };
    if (queue_.TakeIf(isUpsOff).empty()) return;
    NotifyRoom();
    AppendLogLine(LogText(kUpsOffImpossibleText));
}

void ServerCore::HoldRequestsMs(int64_t ms) {
    std::lock_guard lock(lock_);
    requestsHeldUntilMs_ = std::max(requestsHeldUntilMs_, clock_.MonotonicMs() + ms);
}

bool ServerCore::RequestsHeld() const {
    return clock_.MonotonicMs() < requestsHeldUntilMs_;
}

void ServerCore::EvaluateUpsStatus() {
    std::lock_guard lock(lock_);
    evaluator_.Evaluate();
}

// ---- Hosts ----------------------------------------------------------------

void ServerCore::AppendLogLine(std::string_view text) {
    std::lock_guard lock(lock_);
    log_.AppendLogLine(text);
}

void ServerCore::NoteRefusedThread(const std::string& peer, int error) {
    uint64_t count = 0;
    {
        std::lock_guard notice(refusedMutex_);
        count = refusedThreads_.Note(clock_.MonotonicMs());
    }
    if (count == 0) return;
    const std::string reason = std::error_code(error, std::generic_category()).message();
    std::lock_guard lock(lock_);
    log_.AppendLogLine(ExpandTextArgs(LogText("ThreadRefused"), {peer, reason, std::to_string(count)}));
}

std::string ServerCore::LogText(std::string_view key) const {
    return ReadLangText(setup_.LanguagePath, "LOGS", key);
}

int32_t ServerCore::TimeToShutdown() const {
    std::lock_guard lock(lock_);
    return localShutdown_.TimeToShutdown();
}

void ServerCore::ShutdownLocalComputer(bool scheduled, bool upsOnEnabled) {
    std::lock_guard lock(lock_);
    localShutdown_.ShutdownLocalComputer(scheduled, upsOnEnabled);
}

std::optional<TScheduleRecord> ServerCore::ScheduleEntry(int32_t index) const {
    return schedule_->Entry(index);
}

void ServerCore::RunShutdownScript(const std::string& path) {
    if (scriptRunner_) scriptRunner_(path);
}

void ServerCore::DropQueuedRequests() {
    // A start of the autonomy test that never reaches the UPS must not leave
    // the test marked as started.
    TTcpCmdInfo& cmd = state_.TcpCmdInfo;
    bool startLost = !state_.CompletionDone && IsAutonomyTestStart(cmd.Code, cmd.Params);
    if (!state_.CompletionDone) Settle(cmd.Source);
    SettlePartners(false);
    exchanges_.ForgetAll();
    underWayExchange_.clear();
    for (const std::string& entry : queue_.TakeAll()) {
        QueueEntryParts parts;
        if (!SplitQueueEntry(entry, parts)) continue;
        if (IsAutonomyTestStart(parts.Code, parts.Params)) startLost = true;
        Settle(parts.Source);
    }
    NotifyRoom();
    if (startLost && ups_.Test.AutonomyTestState == kAutonomyTestStarted) {
        ups_.Test.AutonomyTestState = kAutonomyTestIdle;
    }
    state_.CompletionDone = false;
    cmd.Source = std::string(kInternalSource);
    cmd.Code = 0;
}

void ServerCore::AnnounceLinkLost() {
    replies_->BroadcastReply(protocol::MsgCommLost, "");
    if (timers_) timers_->SetMainTimerEnabled(false);
}

void ServerCore::AnnounceLinkRestored() {
    replies_->BroadcastReply(protocol::MsgCommRestored, "");
    server::ResetServerState(state_);
    QueueInternalRequest(protocol::MsgEventList, {});
    if (timers_) timers_->SetMainTimerEnabled(true);
}

void ServerCore::WriteDataSample() {
    log_.AppendDataSample(ups_);
}

}  // namespace ondalink::server

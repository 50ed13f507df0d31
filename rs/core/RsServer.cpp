/*
 * Runs a TCP server that takes one scrambled command line per connection from allowed peers, and a
 * timer that checks whether the configured servers are alive. Starting loads the settings, opens
 * the event log and only then listens, because connection threads use both. Each connection passes
 * the greeting, which yields the configured address, then the command step, which acts on the line
 * and logs it. The owner has to keep calling PollMainTimer, as nothing here fires the timer by
 * itself. Stopping ends the connections before it frees what their threads use.
 */
#include "rs/core/RsServer.h"

#include <cstdio>

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"
#include "common/protocol/RsProtocol.h"
#include "platform/Socket.h"
#include "rs/core/AliveCheck.h"

namespace ondalink::rs {

using platform::EventType;

// LogNotExecutedRepeated shares index 7 with LogNotExecuted, so both refusal texts are reported
// under one event id, 0x20064 + 7 = 0x2006B.
const std::array<RsLogKey, 11> kRsLogKeys = {{
    {"LogStart", 0, EventType::Information},
    {"LogStop", 1, EventType::Information},
    {"LogShutdown", 2, EventType::Warning},
    {"LogMessage", 3, EventType::Information},
    {"LogCustom_1", 4, EventType::Information},
    {"LogCustom_2", 5, EventType::Information},
    {"LogCustom_3", 6, EventType::Information},
    {"LogNotExecuted", 7, EventType::Warning},
    {"LogAliveKo", 8, EventType::Warning},
    {"LogUnknown", 9, EventType::Error},
    {"LogNotExecutedRepeated", 7, EventType::Warning},
}};

namespace {

constexpr int64_t kMsPerSecond = 1000;

}  // namespace

RsServer::RsServer(RsServerConfig config)
    : config_(std::move(config)), allowedList_(config_.resolver), refusals_(config_.refusalLogIntervalMs) {}

RsServer::~RsServer() {
    // Needed because members are destroyed in reverse order: the allowed list, both mutexes and
    // the throttle would be gone before tcpServer_, while its connection threads could still use
    // them.
    StopRsServer();
}

uint16_t RsServer::ListeningPort() const {
    return tcpServer_ ? tcpServer_->Port() : 0;
}

bool RsServer::StartRsServer() {
    if (Running()) {
        return true;
    }
    // Starting from defaults keeps values of an earlier run or a failed load out of this one.
    settings_ = TRsSetupData{};
    if (!LoadRsSettings(settings_, kRsLoadStrict, *config_.registry)) {
        config_.actions->ShowInvalidSetup();
        return false;
    }
    if (config_.isNt && !OpenEventLog()) {
        config_.actions->ShowError(settings_.LanguageFile, kRsErrorObjects, "");
        return false;
    }
    if (!Listen()) {
        // Released here because StopRsServer does nothing while no server is listening.
        eventLog_.reset();
        return false;
    }
    if (settings_.AliveCheck.AliveEnabled) {
        // Widened before the multiplication so that a long period cannot overflow; 60 s becomes
        // 60000 ms, and 0 or below leaves the timer off.
        mainTimer_.Enable(config_.clock->MonotonicMs(), int64_t{settings_.AliveCheck.AliveFrequency} * kMsPerSecond);
    }
    WriteRsLog("LogStart", "");
    LogRsEvent("LogStart", {});
    return true;
}

bool RsServer::OpenEventLog() {
    try {
        eventLog_ = std::make_unique<TNTEventLog>(*config_.registry);
        eventLog_->SetAppName(kRsEventSource);
        eventLog_->Open();
        return true;
    } catch (const std::exception&) {
        eventLog_.reset();
        return false;
    }
}

bool RsServer::Listen() {
    platform::TcpServer::Options options;
    options.address = config_.listenAddress;
    options.port = config_.listenPortOverride.value_or(settings_.ListenPort);
    options.maxConnections = config_.maxConnections;
    options.maxPerPeer = config_.maxConnectionsPerPeer;
    int err = 0;
    tcpServer_ = TRshTcpServer::Start(
        options, [this](platform::TcpConnection& c) { HandleConnection(c); }, &err);
    if (tcpServer_) {
        return true;
    }
    // An error without a number of its own keeps the errno, for which RsErrorText can fall back on
    // the system's message.
    int number = err;
    switch (platform::WindowsSocketError(err)) {
        case platform::kWsaSocketNotSupported:
            number = kRsErrorSocketKind;
            break;
        case platform::kWsaAddressInUse:
            number = kRsErrorPortInUse;
            break;
        default:
            break;
    }
    config_.actions->ShowError(settings_.LanguageFile, number, std::to_string(options.port));
    return false;
}

void RsServer::StopRsServer() {
    if (!Running()) {
        return;
    }
    // This comes first because it joins the connection threads: after it they no longer use the
    // settings, the event log or the throttle, which are flushed and freed below.
    tcpServer_->Stop();
    mainTimer_.Disable();
    {
        std::unique_lock lock(refusalMutex_);
        const std::vector<RefusalLine> pending = refusals_.Flush();
        lock.unlock();
        LogRefusals(pending);
    }
    WriteRsLog("LogStop", "");
    LogRsEvent("LogStop", {});
    tcpServer_.reset();
    eventLog_.reset();
    FreeRsSettings(settings_);
    allowedList_.Clear();
}

void RsServer::HandleConnection(platform::TcpConnection& connection) {
    if (auto configured = TcpServerConnect(connection)) {
        TcpServerExecute(connection, *configured);
    }
}

std::optional<std::string> RsServer::TcpServerConnect(platform::TcpConnection& connection) {
    const std::string& peer = connection.PeerAddress();
    std::optional<std::string> configured = allowedList_.RebuildAndFind(settings_.AddressList, peer);
    if (!configured) {
        // The result of the send is ignored: a peer that has already gone still counts as refused.
        platform::SendLine(connection.Socket(), protocol::RsGreeting(false), config_.sendTimeoutMs);
        std::unique_lock lock(refusalMutex_);
        const std::vector<RefusalLine> due = refusals_.Refused(peer, config_.clock->MonotonicMs());
        // Unlocked before logging, so that slow file writes hold up no other refused peer at the
        // throttle.
        lock.unlock();
        LogRefusals(due);
        return std::nullopt;
    }
    if (!platform::SendLine(connection.Socket(), protocol::RsGreeting(true), config_.sendTimeoutMs)) {
        return std::nullopt;
    }
    return configured;
}

void RsServer::TcpServerExecute(platform::TcpConnection& connection, const std::string& configuredAddress) {
    platform::TcpLineReader reader(connection.Socket(), config_.maxLineBytes);
    std::string line;
    if (reader.ReadLine(line, config_.commandTimeoutMs) != platform::LineStatus::Line) {
        return;
    }
    // The unscrambled text lives only until the end of this statement, so the returned key must
    // never be a view into it.
    const std::string_view key = ParseRsCommand(UnscrambleText(line));
    // Logged with the address the greeting allowed, even when its name has
    // resolved otherwise since: a command that ran is never left unlogged.
    WriteRsLog(key, configuredAddress);
    LogRsEvent(key, {configuredAddress});
}

void RsServer::LogRefusals(const std::vector<RefusalLine>& lines) {
    for (const RefusalLine& line : lines) {
        // A count of 1 takes the plain text, also when it comes from a sweep or a flush; a count
        // of 4 takes the repeated text with the address and "4".
        if (line.refused == 1) {
            WriteRsLog("LogNotExecuted", line.address);
            LogRsEvent("LogNotExecuted", {line.address});
        } else {
            const StringList arguments = {line.address, std::to_string(line.refused)};
            AppendRsLogLine(RsText("LogNotExecutedRepeated", arguments));
            LogRsEvent("LogNotExecutedRepeated", arguments);
        }
    }
}

const std::string& RsServer::ScriptOf(int script) const {
    switch (script) {
        case 1:
            return settings_.ScriptCustom_1;
        case 2:
            return settings_.ScriptCustom_2;
        case 3:
            return settings_.ScriptCustom_3;
        // Any number other than 1 to 3 selects the shutdown script.
        default:
            return settings_.ScriptShutdown;
    }
}

std::string_view RsServer::ParseRsCommand(std::string_view clearLine) {
    const protocol::RsCommandDecision decision = protocol::DecideRsCommand(clearLine);
    switch (decision.action) {
        case protocol::RsCommandDecision::Action::RunScript:
            // With no script configured nothing starts, yet the key is still returned and so the
            // command is logged.
            if (const std::string& script = ScriptOf(decision.script); !script.empty()) {
                config_.actions->RunScript(script);
            }
            break;
        case protocol::RsCommandDecision::Action::ShowMessage:
            config_.actions->ShowMessage(decision.message);
            break;
        case protocol::RsCommandDecision::Action::None:
            break;
    }
    return decision.logKey;
}

std::string RsServer::RsText(std::string_view key, const StringList& arguments) const {
    return ExpandTextArgs(ReadLangText(settings_.LanguageFile, kRsLangSection, key), arguments);
}

void RsServer::WriteRsLog(std::string_view key, const std::string& argument) {
    AppendRsLogLine(ExpandText(ReadLangText(settings_.LanguageFile, kRsLangSection, key), argument));
}

void RsServer::AppendRsLogLine(const std::string& text) {
    if (!settings_.LogEnabled) {
        return;
    }
    // One lock covers the size check, the rename and the append: otherwise two threads could both
    // see a full file, and the second rename would replace the kept log with a nearly empty one.
    std::lock_guard lock(logMutex_);
    const std::string file = settings_.InstallPath + "data/rs_log.txt";
    if (GetTextFileSize(file) >= settings_.LogMaxSize) {
        // The full log is kept aside rather than deleted; a failed rename
        // leaves the restart to the append below.
        std::rename(file.c_str(), (file + ".old").c_str());
    }
    AppendTextLine(file, "", "", text, settings_.LogMaxSize, 0, *config_.clock);
}

void RsServer::LogRsEvent(std::string_view key, const StringList& arguments) {
    if (!config_.isNt || !settings_.MsLogEnabled || !eventLog_) {
        return;
    }
    for (const RsLogKey& k : kRsLogKeys) {
        if (k.key != key) {
            continue;
        }
        const std::string text = RsText(key, arguments);
        switch (k.type) {
            case EventType::Information:
                eventLog_->LogInformation(k.eventIndex, text);
                break;
            case EventType::Warning:
                eventLog_->LogWarning(k.eventIndex, text);
                break;
            case EventType::Error:
                eventLog_->LogError(k.eventIndex, text);
                break;
        }
        return;
    }
}

void RsServer::MainTimerTimer() {
    RunAliveCheck();
}

void RsServer::RunAliveCheck() {
    const int64_t interval = mainTimer_.Interval();
    mainTimer_.Disable();
    const TRsAliveCheck& alive = settings_.AliveCheck;
    StringList results;
    StringList attempts;
    // The attempts list is only appended to, so it must start empty for its indexes to match those
    // of results and AddressList.
    CheckServersAlive(settings_.AddressList, alive.AlivePort, alive.AliveRetries, results, &attempts, alive,
                      *config_.clock);
    bool anyFailed = false;
    for (size_t i = 0; i < results.size() && i < settings_.AddressList.size(); ++i) {
        if (results[i] != "KO") {
            continue;
        }
        anyFailed = true;
        const StringList arguments = {settings_.AddressList[i], attempts[i]};
        AppendRsLogLine(RsText("LogAliveKo", arguments));
        LogRsEvent("LogAliveKo", arguments);
    }
    if (anyFailed && !alive.AliveExecute.empty()) {
        config_.actions->RunAliveExecute(alive.AliveExecute);
    }
    // Counted from the end of the check: a 60 s interval and a check of 25 s put 85 s between two
    // starts. An interval of 0 leaves the timer off.
    mainTimer_.Enable(config_.clock->MonotonicMs(), interval);
}

bool RsServer::PollMainTimer() {
    // A late poll runs one check, not one per missed interval, since the next deadline is set only
    // after the check.
    if (!mainTimer_.Due(config_.clock->MonotonicMs())) {
        return false;
    }
    MainTimerTimer();
    return true;
}

}  // namespace ondalink::rs

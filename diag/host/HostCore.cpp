/*
 * Runs the host's link to the server as a state machine without blocking waits. A connect goes
 * from Connecting over Identifying to Connected or Failed, and a password check leaves Connected
 * for Proving and comes back. Tick drives the time limits, the regular poll and the request queue,
 * while HandleLine takes the received lines and ends the waits they answer. identity_ holds the
 * latest identification and lastModel_ the model seen before it, where "&" stands for no UPS;
 * comparing the two tells a first contact from a UPS that has come back.
 */
#include "diag/host/HostCore.h"

#include <utility>

#include "common/protocol/DiagCodes.h"
#include "common/protocol/DiagLineClient.h"
#include "common/protocol/DiagReplyFields.h"
#include "common/protocol/PasswordProof.h"
#include "common/protocol/ScheduleEntries.h"
#include "platform/Crypto.h"

namespace ondalink::host {

using namespace ondalink::protocol;

namespace {

std::string Framed(int code) {
    return FrameNumber(code);
}

// The proof of the monitor password; the typed text is wiped.
std::string MakePasswordProof(std::string_view challenge, std::string& typed) {
    std::string proof = PasswordProof(challenge, typed);
    platform::WipeString(typed);
    typed.clear();
    return proof;
}

}  // namespace

// Gives the bytes to write for a request, or nothing when the line has no message code or a
// schedule upload has no fields. Lines other than schedule uploads are scrambled as they are. An
// upload whose first field is "0" is too; otherwise its fields become entries with commas turned
// into bars, so "a,b,c" is sent as "a|b|c".
std::optional<std::string> RequestBytes(const std::string& line) {
    const int code = GetMessageCode(line);
    if (code == 0) return std::nullopt;
    if (code != MsgScheduleUpload) return ScrambledLine(line);
    StringList items;
    SplitMessage(line, items);  // the code, then the fields
    if (items.size() < 2) return std::nullopt;
    const StringList fields(items.begin() + 1, items.end());
    if (fields.front() == "0") return ScrambledLine(line);
    StringList entries;
    for (std::string entry : fields) {
        for (char& c : entry) {
            if (c == ',') c = '|';
        }
        entries.push_back(std::move(entry));
    }
    return ScheduleUploadBytes(entries);
}

HostCore::HostCore(HostEvents& events, LineConnection& connection, const HostTexts& texts, platform::Clock& clock,
                   HostSettings settings)
    : events_(events), connection_(connection), texts_(texts), clock_(clock), settings_(std::move(settings)) {}

// While a target is set it decides the name; without one the stored settings do, as after a
// disconnect.
std::string HostCore::ServerDisplayName() const {
    const bool local = target_ ? target_->localHost : settings_.localHost;
    return local ? texts_.Host("LocalHostName") : (target_ ? target_->ipAddr : settings_.ipAddr);
}

ConnectionPanels HostCore::Panels() const {
    const Target shown = target_.value_or(Target{settings_.ipAddr, settings_.localHost});
    return MakeConnectionPanels(identity_, shown.localHost, shown.ipAddr, texts_);
}

InfoPanel HostCore::Info() const {
    return MakeInfoPanel(identity_, texts_);
}

// False means that nothing was written in full: there is no connection, the line gives no bytes,
// or the write failed.
bool HostCore::SendRequestLine(const std::string& line) {
    if (!connection_.Connected()) return false;
    const std::optional<std::string> bytes = RequestBytes(line);
    return bytes && connection_.WriteRaw(*bytes);
}

void HostCore::ConnectToServer() {
    BeginConnect(settings_, false);
}

// Works on a copy, so the server from the command line does not overwrite the stored settings.
void HostCore::ConnectFromCommandLine(const std::string& server, int port) {
    HostSettings to = settings_;
    to.ipAddr = server;
    to.ipPort = port;
    to.localHost = server == "127.0.0.1";
    BeginConnect(to, true);
}

// The old connection is taken down first because that resets target_ and ends a quiet startup;
// both are set only afterwards. The state is Connecting before Open is called, since
// ConnectionOpened ignores a result that comes in any other state.
void HostCore::BeginConnect(const HostSettings& to, bool quiet) {
    DisconnectFromServer();
    // The new connection supersedes what a lost one left to do.
    disconnectPending_ = false;
    if (quiet) startupState_ = 1;
    target_ = Target{to.ipAddr, to.localHost};
    state_ = LinkState::Connecting;
    connection_.Open(to.localHost ? std::string("127.0.0.1") : Trim(to.ipAddr), to.ipPort, kConnectTimeoutMs);
}

void HostCore::ConnectionOpened(bool connected) {
    // A result that arrives after the attempt was given up is dropped.
    if (state_ != LinkState::Connecting) return;
    if (!connected) {
        EndConnect(false);
        return;
    }
    events_.ShowConnectionPanel(ExpandText(texts_.Host("ConnectionTrying"), ServerDisplayName()));
    // An identification left from earlier must not end the new wait.
    identity_.clear();
    state_ = LinkState::Identifying;
    waitStartedAt_ = clock_.MonotonicMs();
    if (!SendRequestLine(Framed(MsgIdentification))) EndConnect(false);
}

void HostCore::EndConnect(bool identified) {
    // Read before state_ is overwritten: the panel shows the "trying" text only if the connection
    // had opened, so only then is it put back.
    const bool opened = state_ == LinkState::Identifying;
    state_ = identified ? LinkState::Connected : LinkState::Failed;
    events_.ConnectEnded();
    const std::string name = ServerDisplayName();
    if (identified) {
        if (Gated()) events_.SaveConnectionSettings(settings_);
        serverActions_ = true;
        events_.RefreshPanels();
        events_.StartUpsView();
    } else {
        if (opened) events_.ShowConnectionPanel(texts_.Host("NoServerConnected"));
        if (Gated()) events_.ShowWarning(ExpandText(texts_.Host("ConnectionFailedMsg"), name));
    }
    // With no last poll time, the next poll does not wait for the interval.
    lastPollAt_.reset();
    // A quiet connect from the command line is over.
    if (startupState_ == 1) startupState_ = 3;
}

// Whether a link was in progress and who waits for a proof are read before the state is reset. The
// proof callback is called last, with no verdict, when everything is already cleared and
// proofDone_ is empty, so it does not run twice.
void HostCore::DisconnectFromServer() {
    const bool linking = Linking();
    ProofDone proofDone = std::exchange(proofDone_, nullptr);
    state_ = LinkState::Idle;
    if (startupState_ == 1) startupState_ = 3;
    Disconnect();
    if (linking) events_.ConnectEnded();
    if (proofDone) proofDone(std::nullopt);
}

void HostCore::Disconnect() {
    if (events_.EndUpsView()) disconnectPending_ = false;
    lastModel_.clear();
    calibration_.StopBlinking();
    serverActions_ = false;
    connection_.Close();
    queue_.Clear();
    identity_.clear();
    monitorChallenge_.clear();
    passwordNeeded_ = true;
    calibration_.Clear();
    target_.reset();
    // Connecting, Identifying and Proving are left as they are here, so that a wait under way
    // still ends through EndConnect or EndProof.
    if (state_ == LinkState::Connected || state_ == LinkState::Failed) state_ = LinkState::Idle;
    events_.RefreshPanels();
}

void HostCore::ConnectionLost() {
    // The notice comes before Disconnect, which resets the target that the server name is taken
    // from.
    events_.ShowNotice(NoticeKind::ConnectionLost, ExpandText(texts_.Host("ConnectionLost"), ServerDisplayName()),
                       kIconWarning);
    // Set before Disconnect, which clears it again if EndUpsView returns true. If not, Tick
    // repeats the disconnect until it does or a new connect begins.
    disconnectPending_ = true;
    Disconnect();
}

void HostCore::Tick() {
    const int64_t now = clock_.MonotonicMs();
    // startupState_ starts at 0 and is 2 while the command line is processed, so a nested tick
    // does not process it again. A quiet connect makes it 1 until that attempt ends; 3 means
    // startup is over.
    if (startupState_ == 0) {
        startupState_ = 2;
        events_.ProcessCommandLine();
        // A quiet connect it started keeps its own state until it ends.
        if (startupState_ == 2) startupState_ = 3;
    }
    if (disconnectPending_ && !Linking()) Disconnect();
    events_.PluginTick();
    if (state_ == LinkState::Identifying && now - waitStartedAt_ > kIdentificationWaitMs) EndConnect(false);
    if (state_ == LinkState::Proving && now - waitStartedAt_ > kPasswordWaitMs) EndProof(std::nullopt);
    if (!Linking()) PollServer(now);
    calibration_.Tick(now);
    events_.CalibrationChanged();
    if (!Linking() && connection_.Connected()) {
        queue_.Service(now, [this](const std::string& line) { return SendRequestLine(line); });
    }
}

// No poll is queued while a reply is awaited. The interval must be exceeded: with pollTick 1000
// and the last poll at 5000, the next is queued at 6001 at the earliest.
void HostCore::PollServer(int64_t now) {
    if (!connection_.Connected() || queue_.AwaitingReply()) return;
    if (lastPollAt_ && now - *lastPollAt_ <= settings_.pollTick) return;
    queue_.Queue(Framed(MsgIdentification), lastModel_ != "&");
    lastPollAt_ = now;
}

// Lines left from a transfer that broke off must not mix with the new file.
void HostCore::RequestFile(int code) {
    (code == MsgLogFile ? logTransfer_ : dataTransfer_).Reset();
    queue_.Queue(Framed(code), true);
}

void HostCore::HandleLine(const std::string& line) {
    bool forward = true;
    try {
        forward = HandleClearLine(line);
    } catch (const std::exception&) {
        // A line the host cannot handle must not stop the next one; it
        // still reaches the plug-in and the windows.
    }
    // Only a lost-UPS message that comes before any identification is held back.
    if (!forward) return;
    events_.ForwardToPlugin(line);
    events_.ForwardToWindows(line);
    // A wait ends once the line that ends it has reached everyone.
    if (state_ == LinkState::Identifying && Identified() && identity_[0] == "100") EndConnect(true);
    // This asks whether a verdict has arrived, not whether it is good: a refused password ends the
    // wait too.
    if (state_ == LinkState::Proving && proofVerdict_) EndProof(proofVerdict_);
}

// Returns whether the line goes on to the plug-in and the windows. The queue is told of the reply
// first, so it is not left waiting if handling the line throws.
bool HostCore::HandleClearLine(const std::string& line) {
    const int code = GetMessageCode(line);
    queue_.ReplyArrived(code);
    StringList fields;
    SplitMessage(line, fields);  // the code, then the fields
    // A field the reply lacks reads as empty, so a short reply counts as not "1".
    auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    const int64_t now = clock_.MonotonicMs();
    switch (code) {
        case MsgIdentification:
            HandleIdentification(fields, now);
            break;
        case MsgMainData:
        case MsgAutonomyTest:
            calibration_.Show(fields, texts_);
            events_.CalibrationChanged();
            break;
        case MsgLogFile:
        case MsgDataFile: {
            FileTransfer& transfer = code == MsgLogFile ? logTransfer_ : dataTransfer_;
            if (transfer.Collect(line)) events_.TransferComplete(code, transfer.Lines());
            break;
        }
        case MsgServerShutdown:
            events_.ShutdownResult(field(ReplyItemIndex(MsgServerShutdown, "Value")) == "1");
            break;
        case MsgPasswordProof:
            // A verdict that comes after the wait has ended is ignored.
            if (state_ == LinkState::Proving) proofVerdict_ = field(ReplyItemIndex(MsgPasswordProof, "Value")) == "1";
            break;
        case MsgCommLost:
            if (!Identified()) return false;
            HandleUpsLost();
            break;
        case MsgCommRestored:
            // Lets the next poll go out without waiting for the interval, so the restored UPS is
            // identified soon.
            lastPollAt_.reset();
            break;
        default:
            break;
    }
    return true;
}

// The model of the old identification is saved before the new one replaces it. For example,
// HandleUpsLost leaves "&" in identity_ and empties lastModel_; the next reply sets lastModel_ to
// "&", and if it names a real model, the view starts again and a remote server gets a notice. An
// empty lastModel_ after this step means first contact, when the plug-in file is set and the
// module list requested.
void HostCore::HandleIdentification(const StringList& fields, int64_t now) {
    if (!identity_.empty() && identity_.size() > kIdModel) lastModel_ = identity_[kIdModel];
    identity_ = fields;
    // A reply with the wrong number of items is discarded whole, so the fixed indexes below stay
    // in range.
    if (identity_.size() != kIdentityItems) {
        identity_.clear();
    } else {
        monitorChallenge_ = Trim(identity_[kIdPassword]);
    }
    events_.RefreshPanels();
    if (Identified()) {
        const std::string model = Trim(identity_[kIdModel]);
        if (lastModel_.empty()) {
            events_.SetPluginFile(identity_[kIdPlugin]);
            queue_.Queue(Framed(MsgModuleList), false);
            // Remembered at once, so that a UPS lost before the next poll
            // still ends the view it started.
            lastModel_ = identity_[kIdModel];
        } else {
            if (model != "&" && Trim(lastModel_) == "&") {
                events_.StartUpsView();
                const Target shown = target_.value_or(Target{settings_.ipAddr, settings_.localHost});
                if (!shown.localHost) {
                    events_.ShowNotice(
                        NoticeKind::UpsRestored,
                        ExpandTextArgs(texts_.Host("UPSConnectionRestored"), {shown.ipAddr, identity_[kIdModel]}),
                        kIconInformation);
                }
            }
            lastModel_ = identity_[kIdModel];
        }
    }
    // The interval runs from the reply, not just from the request.
    lastPollAt_ = now;
}

// Needs a filled identity_, which the caller checks with Identified(). The notice is made before
// the model is overwritten because its text names the model; a model that is already "&" brings no
// second notice.
void HostCore::HandleUpsLost() {
    const Target shown = target_.value_or(Target{settings_.ipAddr, settings_.localHost});
    if (!shown.localHost && Trim(identity_[kIdModel]) != "&") {
        events_.ShowNotice(NoticeKind::UpsLost,
                           ExpandTextArgs(texts_.Host("UPSConnectionLost"), {shown.ipAddr, identity_[kIdModel]}),
                           kIconWarning);
    }
    identity_[kIdModel].assign(1, '&');  // no UPS any more
    events_.RefreshPanels();
    const std::string last = Trim(lastModel_);
    // Emptying lastModel_ below makes this run once per loss: a repeated message finds it empty
    // and does not end the view again.
    if (!last.empty() && last != "&") {
        if (events_.EndUpsView()) disconnectPending_ = false;
        lastModel_.clear();
        passwordNeeded_ = true;
        calibration_.StopBlinking();
    }
}

void HostCore::ProvePassword(std::string typed, ProofDone done) {
    // The proof is made before any check, so the typed password is wiped even when nothing can be
    // sent. In that case done is told at once that there is no verdict; otherwise it waits for the
    // reply, the time limit or a disconnect.
    const std::string proof = MakePasswordProof(monitorChallenge_, typed);
    if (proof.empty() || state_ != LinkState::Connected ||
        !SendRequestLine(FrameMessage(std::to_string(MsgPasswordProof) + "|" + proof))) {
        done(std::nullopt);
        return;
    }
    proofVerdict_.reset();
    proofDone_ = std::move(done);
    state_ = LinkState::Proving;
    waitStartedAt_ = clock_.MonotonicMs();
}

// The state is back at Connected and the callback moved out of its member before it is called, so
// it can start another ProvePassword itself. No verdict means that the wait ran out.
void HostCore::EndProof(std::optional<bool> verdict) {
    state_ = LinkState::Connected;
    proofVerdict_.reset();
    if (ProofDone done = std::exchange(proofDone_, nullptr)) done(verdict);
}

}  // namespace ondalink::host

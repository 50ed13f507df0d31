#include "server/services/DiagRequestHandler.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "common/protocol/ScheduleEntries.h"
#include "platform/ReplaceFile.h"
#include "server/core/AutonomyTestRequest.h"
#include "server/services/DiagReplies.h"
#include "server/services/FileSnapshot.h"
#include "server/services/TransferPace.h"

namespace ondalink::server {

using namespace protocol;  // NOLINT: the handler speaks the protocol's codes and routes

namespace {

std::string FramedCode(int32_t code) {
    return "<|" + std::to_string(code) + "|>";
}

// The address this computer's own clients (the console monitor, a host on
// the same machine) reach the server from: localhost. The other loopback
// addresses are this computer too, but no client of the suite uses them, so
// they get no precedence over the hosts of the network.
bool IsLocalHostAddress(std::string_view address) {
    return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
}

}  // namespace

std::string DiagRequestHandler::BuildReplyFor(int32_t code, std::string_view value, DiagClient* client) {
    std::string_view challenge;
    if (client) challenge = client->Gate().ChallengeField(core_.Setup().ServerSetup.SrvMonitorPassword);
    ReplyContext context{core_.Ups(), core_.Setup(), !core_.State().ServerInfo.IdentifyPending, challenge};
    return BuildReply(code, value, context);
}

void DiagRequestHandler::Reply(DiagClient& client, int32_t code, std::string_view value) {
    std::string line;
    {
        std::lock_guard lock(core_.Lock());
        line = BuildReplyFor(code, value, &client);
    }
    client.SendReplyLine(line, false);
}

bool DiagRequestHandler::HandleClientRequest(std::string_view line, DiagClient* client, bool urgent) {
    std::optional<DiagRequest> request = ParseDiagRequest(line);
    if (!request) return false;
    const int32_t code = request->Code;
    const RequestSpec& spec = *FindRequestSpec(code);
    bool answers;
    bool refused;
    {
        std::lock_guard lock(core_.Lock());
        answers = core_.ReplyOk();
        refused = answers && client && spec.Privileged &&
                  !client->Gate().Open(core_.Setup().ServerSetup.SrvMonitorPassword,
                                       IsLoopbackAddress(client->PeerAddress()));
    }
    if (refused) {
        // A refused upload's block follows all the same: read and dropped
        // (without the lock), so that its lines are not taken for requests.
        if (spec.Route == RequestRoute::ScheduleUpload) SkipUploadBlock(*client, request->Fields[0]);
        return false;
    }
    // Until the UPS has answered, nothing is served: no transfer, upload,
    // proof or shutdown either, so no client acts on a UPS that is not
    // watched. The server's own requests are dropped.
    if (!answers) {
        if (!client) return true;
        // The block of an upload follows its request line at once: it is
        // read and dropped, so that its lines are not taken for requests.
        if (spec.Route == RequestRoute::ScheduleUpload) SkipUploadBlock(*client, request->Fields[0]);
        client->SendReplyLine(FramedCode(MsgCommLost), false);
        return true;
    }

    switch (spec.Route) {
        case RequestRoute::PasswordProof:
            if (client) ProvePassword(*client, request->Fields[0]);
            return true;
        case RequestRoute::FileTransfer:
            if (client) {
                std::string_view path = code == MsgLogFile    ? kServerLogFile
                                        : code == MsgDataFile ? kDataFile
                                                              : kScheduleFile;
                SendFileToClient(*client, path, code);
            }
            return true;
        case RequestRoute::ScheduleUpload:
            if (client) ReceiveScheduleUpload(*client, request->Fields[0]);
            return true;
        case RequestRoute::ServerShutdown:
            if (client) ServerShutdown(*client);
            return true;
        case RequestRoute::AutonomyTest:
            return AutonomyTest(*request, client, urgent);
        case RequestRoute::Immediate:
        case RequestRoute::Queued:
            break;
    }

    std::string reply;
    const std::string source = client ? client->Source() : std::string(kInternalSource);
    const std::string framed = FrameInternalRequest(request->Code, request->Fields);
    // This computer's clients and those that proved the password go before
    // the hosts that did not.
    const bool preferred = client && (IsLocalHostAddress(client->PeerAddress()) || client->Gate().Proved());
    {
        std::unique_lock lock(core_.Lock());
        for (;;) {
            if (!core_.ReplyOk()) {
                // Nothing is queued while the UPS does not answer.
                if (!client) return true;
                reply = FramedCode(MsgCommLost);
                break;
            }
            if (RouteNow(spec, core_.Setup(), core_.Ups()) == RequestRoute::Immediate) {
                if (!client) return true;
                reply = BuildReplyFor(code, "", client);
                break;
            }
            // The exchange it needs ran within the last poll: no new one. At
            // once for this computer and proven hosts; the others' reads are
            // answered from the record in their turns, so that a crowd of
            // hosts takes no more of the server's time than its lanes give.
            if (preferred && core_.AnswersFromRecord(source, framed)) {
                reply = BuildReplyFor(code, "", client);
                break;
            }
            if (core_.AdmitsRequestOf(source)) {
                core_.QueueIpCommand(source, framed, urgent, preferred);
                return true;
            }
            // The peer's address has its share of the queue: this connection
            // is not read until one of the address's requests has left it.
            // The wait releases the server lock; woken without room, the
            // connection is looked at (without the lock) before waiting again.
            core_.WaitForRoom(lock, source, kRoomWaitSliceMs);
            if (core_.AdmitsRequestOf(source)) continue;
            lock.unlock();
            const bool open = client->Pause(1);
            lock.lock();
            if (!open) return true;
        }
    }
    client->SendReplyLine(reply, false);
    return true;
}

bool DiagRequestHandler::AutonomyTest(const DiagRequest& request, DiagClient* client, bool urgent) {
    std::string reply;
    {
        std::lock_guard lock(core_.Lock());
        const AutonomyOutcome outcome = RequestAutonomyTest(
            core_, request.Fields[0], client ? client->Source() : std::string(kInternalSource), urgent);
        if (outcome == AutonomyOutcome::Queued || !client) return true;
        reply =
            outcome == AutonomyOutcome::CommLost ? FramedCode(MsgCommLost) : BuildReplyFor(MsgAutonomyTest, "", client);
    }
    client->SendReplyLine(reply, false);
    return true;
}

void DiagRequestHandler::ProvePassword(DiagClient& client, std::string_view proof) {
    const bool localPeer = IsLoopbackAddress(client.PeerAddress());
    std::optional<int64_t> waitMs = 0;
    {
        std::lock_guard lock(core_.Lock());
        // Without a password there is nothing to check, so no turn is taken.
        if (MonitorPasswordSet(core_.Setup().ServerSetup.SrvMonitorPassword)) {
            waitMs = client.Gate().BookProofCheckWithin(core_.Clock().MonotonicMs(), kProofTurnHorizonMs);
        }
    }
    if (!waitMs) {
        // Its turn is far away: waiting for it would hold the connection
        // (and its slot) for up to minutes. The proof is refused unchecked,
        // as the third wrong one is, and the connection closed.
        Reply(client, MsgPasswordProof, "0");
        client.Drop();
        return;
    }
    // The wait for the proof's turn is the connection's own: its thread
    // waits without the lock; other connections are served meanwhile. A peer
    // that closes meanwhile ends it, and its turn goes back to the others.
    if (*waitMs > 0 && !client.Pause(*waitMs)) {
        std::lock_guard lock(core_.Lock());
        client.Gate().ReleaseProofCheck();
        return;
    }
    bool proved;
    bool spent;
    {
        std::lock_guard lock(core_.Lock());
        PasswordGate& gate = client.Gate();
        const int64_t now = core_.Clock().MonotonicMs();
        const int wrongBefore = gate.WrongProofs();
        proved = gate.Prove(core_.Setup().ServerSetup.SrvMonitorPassword, proof, localPeer, now);
        if (gate.WrongProofs() > wrongBefore) NoteWrongProof(client.PeerAddress(), now);
        spent = gate.Spent();
    }
    Reply(client, MsgPasswordProof, proved ? "1" : "0");
    if (spent) client.Drop();
}

void DiagRequestHandler::NoteWrongProof(const std::string& address, int64_t nowMs) {
    // Entries whose interval is over are forgotten when many addresses have
    // guessed, so the table stays small.
    if (wrongProofs_.size() >= 1024) {
        std::erase_if(wrongProofs_,
                      [&](const auto& entry) { return nowMs - entry.second.LoggedMs >= kWrongProofLogIntervalMs; });
    }
    auto [it, first] = wrongProofs_.try_emplace(address);
    WrongProofLog& entry = it->second;
    ++entry.Unlogged;
    if (!first && nowMs - entry.LoggedMs < kWrongProofLogIntervalMs) return;
    core_.AppendLogLine(
        ExpandTextArgs(core_.LogText("MonitorPasswordWrong"), {address, std::to_string(entry.Unlogged)}));
    entry.LoggedMs = nowMs;
    entry.Unlogged = 0;
}

// One of the server's transfer slots, held for the whole transfer.
class TransferSlot {
public:
    TransferSlot(DiagRequestHandler::TransfersInUse& inUse, const std::string& peer) : inUse_(inUse), peer_(peer) {}
    ~TransferSlot() {
        std::lock_guard lock(inUse_.Mutex);
        ReleaseLocked();
    }
    TransferSlot(const TransferSlot&) = delete;
    TransferSlot& operator=(const TransferSlot&) = delete;

    // Takes a slot, waiting up to waitMs (on clock) for one in the
    // client's pauses, so a client that ends meanwhile is noticed; false
    // when none came. A request whose address holds its whole share does not
    // wait: only its own transfers could free it. While it waits, the
    // transfers of other addresses give way (Continue).
    bool Take(DiagClient& client, int64_t waitMs, platform::Clock& clock) {
        {
            std::lock_guard lock(inUse_.Mutex);
            if (TryTakeLocked()) return true;
            auto it = inUse_.ByPeer.find(peer_);
            if (it != inUse_.ByPeer.end() && it->second >= kMaxTransfersPerPeer) return false;
            ++inUse_.Waiting[peer_];
            ++inUse_.WaitingTotal;
        }
        const int64_t deadline = clock.MonotonicMs() + waitMs;
        for (;;) {
            const int64_t left = deadline - clock.MonotonicMs();
            if (left <= 0 || !client.Pause(std::min(left, kRoomWaitSliceMs))) break;
            std::lock_guard lock(inUse_.Mutex);
            if (TryTakeLocked()) break;
        }
        std::lock_guard lock(inUse_.Mutex);
        if (--inUse_.Waiting[peer_] == 0) inUse_.Waiting.erase(peer_);
        --inUse_.WaitingTotal;
        return held_;
    }

    // Whether the transfer goes on after sentBytes in all at nowMs. A
    // steady reader keeps its slot as long as nobody else waits for one;
    // while another address waits, an address keeps one transfer at most
    // (this one ends when its address holds another) and each must keep
    // its pace. A transfer that ends frees its slot at once.
    bool Continue(TransferPace& pace, int64_t sentBytes, int64_t nowMs) {
        std::lock_guard lock(inUse_.Mutex);
        const bool othersWait = inUse_.OthersWait(peer_);
        const bool secondOfPeer = othersWait && inUse_.ByPeer[peer_] > 1;
        if (!secondOfPeer && pace.Keep(sentBytes, nowMs, othersWait)) return true;
        ReleaseLocked();
        return false;
    }

    // Whether a request of another address waits for a slot now.
    bool OthersWait() {
        std::lock_guard lock(inUse_.Mutex);
        return inUse_.OthersWait(peer_);
    }

private:
    // Caller holds inUse_.Mutex.
    bool TryTakeLocked() {
        if (held_) return true;
        auto it = inUse_.ByPeer.find(peer_);
        const int ofPeer = it == inUse_.ByPeer.end() ? 0 : it->second;
        if (ofPeer >= kMaxTransfersPerPeer) return false;
        // While another address waits, one slot is this address's share.
        if (ofPeer >= 1 && inUse_.OthersWait(peer_)) return false;
        if (inUse_.Total < kMaxConcurrentTransfers) {
            ++inUse_.Total;
        } else if (inUse_.Local < kLocalTransfers && IsLoopbackAddress(peer_)) {
            ++inUse_.Local;
            local_ = true;
        } else {
            return false;
        }
        ++inUse_.ByPeer[peer_];
        held_ = true;
        return true;
    }
    // Caller holds inUse_.Mutex.
    void ReleaseLocked() {
        if (!held_) return;
        held_ = false;
        --(local_ ? inUse_.Local : inUse_.Total);
        auto it = inUse_.ByPeer.find(peer_);
        if (--it->second == 0) inUse_.ByPeer.erase(it);
    }

    DiagRequestHandler::TransfersInUse& inUse_;
    const std::string peer_;
    bool held_ = false;
    bool local_ = false;  // one of the slots for peers on this machine
};

void DiagRequestHandler::SendFileToClient(DiagClient& client, std::string_view relativePath, int32_t code) {
    // A few transfers at once, and only a share of them for one peer: each
    // reads and sends a whole file, and a crowd of them would starve the
    // ticks. A request that finds none waits a while for one; then it is
    // answered as for a file that cannot be read.
    TransferSlot slot(transfers_, client.PeerAddress());
    if (!slot.Take(client, kTransferWaitMs, core_.Clock())) {
        Reply(client, code, "0");
        return;
    }
    // The snapshot is taken under the lock, so no line is half written; the
    // lines go out without it, however slow the client.
    FileSnapshot snapshot;
    bool opened;
    {
        std::lock_guard lock(core_.Lock());
        opened = snapshot.Open(core_.Setup().InstallPath + std::string(relativePath));
    }
    // The count leads the lines, so it is found first, by a scan of the line
    // ends alone; the lines themselves are built once, while they are sent.
    const int64_t count = opened ? snapshot.CountLines() : -1;
    if (count <= 0) {
        Reply(client, code, "0");
        return;
    }
    if (!client.SendReplyLine(BuildValueReply(code, std::to_string(count)), false)) return;
    // A transfer that gives its slot up ends with the connection, whose
    // stream is then out of step.
    TransferPace pace(snapshot.Size(), core_.Clock().MonotonicMs());
    int64_t sent = 0;
    int64_t index = 0;
    bool written = true;
    const std::function<bool()> othersWait = [&slot] { return slot.OthersWait(); };
    snapshot.ForEachLine(kMaxTextLineBytes, [&](const std::string& line) {
        ++index;
        const std::string reply = BuildValueReply(code, std::to_string(index) + "|" + line);
        written = client.SendTransferLine(reply, othersWait);
        sent += static_cast<int64_t>(reply.size());
        if (written && !slot.Continue(pace, sent, core_.Clock().MonotonicMs())) {
            client.Drop();
            written = false;
        }
        return written && index < count;
    });
    if (written && index == count) client.SendTransferLine(BuildValueReply(code, kFieldNotApplicable), othersWait);
}

void DiagRequestHandler::LogUpload(std::string_view key, const std::string& peer) {
    core_.AppendLogLine(core_.SchedulerPrefix() + ExpandText(core_.LogText(key), peer));
}

void DiagRequestHandler::SkipUploadBlock(DiagClient& client, std::string_view countText) {
    const int64_t count = TryParseInt64(countText).value_or(-1);
    if (count <= 0) return;
    std::string block;
    if (count > kMaxUploadBytes || !client.ReadBlock(block, static_cast<size_t>(count))) client.Drop();
}

void DiagRequestHandler::ReceiveScheduleUpload(DiagClient& client, std::string_view countText) {
    const int64_t count = TryParseInt64(countText).value_or(-1);
    std::string file;
    bool deleted = false;
    {
        std::lock_guard lock(core_.Lock());
        file = core_.Setup().InstallPath + std::string(kScheduleFile);
        if (count == 0) {
            // A deletion takes effect at once: the loaded entries go too.
            deleted = std::remove(file.c_str()) == 0 || errno == ENOENT;
            if (deleted) core_.Schedule().ReloadSchedule();
            LogUpload("SchedulerDeleteFile", client.PeerAddress());
        }
    }
    if (count == 0) {
        Reply(client, MsgScheduleUpload, deleted ? "1" : "0");
        return;
    }
    auto refuse = [&] {
        {
            std::lock_guard lock(core_.Lock());
            LogUpload("SchedulerDeleteFile", client.PeerAddress());
        }
        Reply(client, MsgScheduleUpload, "0");
    };
    if (count < 0 || count > kMaxUploadBytes) {
        refuse();
        // Bytes of an oversized block would be read as request lines.
        if (count > 0) client.Drop();
        return;
    }
    // The block is read without the server lock, within the connection's
    // deadline; the old schedule stays in force until the new one is whole
    // and valid, and is replaced in one rename.
    std::string block;
    if (!client.ReadBlock(block, static_cast<size_t>(count))) {
        refuse();
        client.Drop();
        return;
    }
    StringList lines;
    if (!ParseScheduleUpload(block, lines)) {
        refuse();
        return;
    }
    std::string content;
    for (const std::string& line : lines) content += line + "\r\n";
    bool stored;
    {
        std::lock_guard lock(core_.Lock());
        stored = platform::ReplaceFile(file, content, 0644);
        if (stored) core_.Schedule().ReloadSchedule();
        LogUpload(stored ? "SchedulerNewFile" : "SchedulerDeleteFile", client.PeerAddress());
    }
    Reply(client, MsgScheduleUpload, stored ? "1" : "0");
}

void DiagRequestHandler::ServerShutdown(DiagClient& client) {
    bool accepted;
    {
        std::lock_guard lock(core_.Lock());
        const TServerSetup& server = core_.Setup().ServerSetup;
        accepted = server.SrvDownEnabled && server.SrvDownFromMonitor &&
                   core_.Ups().MainData.CalibrationState != kCalibrationRunning;
    }
    // The answer goes out first: the shutdown's actions may take a while.
    Reply(client, MsgServerShutdown, accepted ? "1" : "0");
    if (!accepted) return;
    std::lock_guard lock(core_.Lock());
    core_.State().MonitorShutdownDue = true;
    core_.EvaluateUpsStatus();
}

}  // namespace ondalink::server

#pragma once

// What the server does with one request line of a diagnostic client: the
// checks of the catalogue and of the monitor password, the requests carried
// out in the client's thread (password proof, file transfers, schedule
// upload, server shutdown, the autonomy test's checks), the replies given at
// once from the UPS data, and the queueing of everything else for the UPS.
// While the UPS has not answered, every valid request gets MsgCommLost at
// once and nothing is carried out. The connection itself is behind
// DiagClient, so the decisions are tested without sockets.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/protocol/DiagRequests.h"
#include "server/core/ServerCore.h"
#include "server/services/DiagPassword.h"
#include "server/services/TransferPace.h"

namespace ondalink::server {

// Largest schedule upload block accepted; a count above it is refused
// without reading (and the connection, whose stream would then be out of
// step, is dropped).
inline constexpr int64_t kMaxUploadBytes = 256 * 1024;
// File transfers served at once, server-wide; one more is answered as for a
// file that cannot be read.
inline constexpr int kMaxConcurrentTransfers = 4;
// Of those, the transfers of one peer address: a host that reads its
// transfers slowly cannot take every slot from the others.
inline constexpr int kMaxTransfersPerPeer = 2;
// A request held back by its address's bound waits for room in slices of
// this length, between which its connection is looked at: a connection that
// ended (or the service's stop) is noticed within one slice.
inline constexpr int64_t kRoomWaitSliceMs = 250;
// Besides those, transfers only peers on this machine take (within their
// share): the local console and configuration programs get their logs
// whoever holds the others.
inline constexpr int kLocalTransfers = 1;
// A transfer that finds no slot waits this long for one (its connection's
// thread, reading nothing) before it is answered as for a file that cannot
// be read. While it waits, another address holds one transfer at most (the
// newest of a second one ends) and the others' transfers must keep their
// pace (TransferPace), so a slot comes free within about a pace window.
inline constexpr int64_t kTransferWaitMs = kTransferRateWindowMs + 5000;
// Wrong proofs of one peer address are logged at most once in this time.
inline constexpr int64_t kWrongProofLogIntervalMs = 60000;

// One client connection as the request handler sees it.
class DiagClient {
public:
    virtual ~DiagClient() = default;
    // The queue source of the connection: the peer's address, "#" and the
    // connection's number, so that replies find this connection and no
    // other of the same host.
    virtual const std::string& Source() const = 0;
    // The peer's dotted address (the log lines name it).
    virtual const std::string& PeerAddress() const = 0;
    // The connection's monitor password state.
    virtual PasswordGate& Gate() = 0;
    // Sends one framed reply line (clear text; the connection scrambles it
    // and ends it with CR LF). underServerLock: the caller holds the server
    // lock, so the wait for a slow peer is short. False when the line was not
    // written; a peer that does not take its replies is then dropped.
    virtual bool SendReplyLine(const std::string& framed, bool underServerLock) = 0;
    // Sends one line of a file transfer from the connection's own thread, as
    // SendReplyLine does without the lock. othersWait, asked while the peer
    // takes nothing, tells whether another address waits for a transfer
    // slot: the peer is given longer while nobody does
    // (SendStallAllowanceMs).
    virtual bool SendTransferLine(const std::string& framed, [[maybe_unused]] const std::function<bool()>& othersWait) {
        return SendReplyLine(framed, false);
    }
    // Reads exactly count raw bytes that follow the request line, within the
    // connection's deadline. False on time-out or end of the stream.
    virtual bool ReadBlock(std::string& block, std::size_t count) = 0;
    // Ends the connection: its stream cannot be read in step any more.
    virtual void Drop() = 0;
    // Waits ms in the connection's own thread, reading nothing; the caller
    // holds no lock, so other connections and the ticks go on. False when
    // the connection ended meanwhile (dropped, or the service stopping).
    virtual bool Pause(int64_t ms) = 0;
};

class DiagRequestHandler {
public:
    // core outlives the handler.
    explicit DiagRequestHandler(ServerCore& core) : core_(core) {}

    // HandleClientRequest: true when line (unscrambled) is a valid request,
    // which has then been answered, carried out or queued; false when the
    // caller must refuse it with MsgUnknownRequest (also a privileged request
    // on a connection that has not proved the monitor password, or, while
    // none is set, from a peer that is not on this machine; a refused
    // upload's block is read and dropped first). While the UPS
    // does not answer, every valid request is answered MsgCommLost at once
    // and nothing else happens (an upload's block is read and dropped).
    // A request for the UPS whose peer address has its bound of requests
    // waiting is held in the caller's thread (which reads nothing meanwhile)
    // until one of them leaves the queue. client is nullptr for the server's own requests (source "@"), which get
    // no reply and are dropped while the UPS does not answer. Takes the server lock
    // itself; the caller must not hold it (replies are sent without it).
    bool HandleClientRequest(std::string_view line, DiagClient* client, bool urgent);

    // The reply of code with value as client receives it (its password
    // challenge in reply 100). The caller holds the server lock.
    std::string BuildReplyFor(int32_t code, std::string_view value, DiagClient* client);

private:
    // Builds the reply under the lock, sends it without.
    void Reply(DiagClient& client, int32_t code, std::string_view value);
    bool AutonomyTest(const protocol::DiagRequest& request, DiagClient* client, bool urgent);
    void ProvePassword(DiagClient& client, std::string_view proof);
    void SendFileToClient(DiagClient& client, std::string_view relativePath, int32_t code);
    void ReceiveScheduleUpload(DiagClient& client, std::string_view countText);
    // Reads and drops the block of an upload that is not carried out; a block
    // that cannot be read in step drops the connection.
    void SkipUploadBlock(DiagClient& client, std::string_view countText);
    void ServerShutdown(DiagClient& client);
    void LogUpload(std::string_view key, const std::string& peer);
    // Logs a wrong proof of address unless one was logged less than
    // kWrongProofLogIntervalMs ago; the line counts the wrong proofs since
    // the address's last line. The caller holds the server lock.
    void NoteWrongProof(const std::string& address, int64_t nowMs);

    struct WrongProofLog {
        int64_t LoggedMs = 0;
        int Unlogged = 0;
    };
    // The transfers running now, in all and by peer address, and the
    // requests waiting for a slot.
    struct TransfersInUse {
        std::mutex Mutex;
        int Total = 0;                                 // under Mutex
        int Local = 0;                                 // under Mutex: of kLocalTransfers
        std::unordered_map<std::string, int> ByPeer;   // under Mutex; no zero counts
        std::unordered_map<std::string, int> Waiting;  // under Mutex; no zero counts
        int WaitingTotal = 0;                          // under Mutex
        // Whether a request of another address than peer waits for a slot.
        // Caller holds Mutex.
        bool OthersWait(const std::string& peer) const {
            auto it = Waiting.find(peer);
            return WaitingTotal > (it == Waiting.end() ? 0 : it->second);
        }
    };
    friend class TransferSlot;

    ServerCore& core_;
    TransfersInUse transfers_;
    std::unordered_map<std::string, WrongProofLog> wrongProofs_;  // under the server lock
};

}  // namespace ondalink::server

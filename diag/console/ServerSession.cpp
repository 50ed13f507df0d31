/*
 * Runs one request at a time against the server while a second thread decodes the lines that
 * arrive. The calling thread clears replyComplete_, writes the request and then sleeps in short
 * steps until the receive thread sets that flag or the polls run out. Decoded values land in
 * values_ under valuesMutex_, and the two flags that both threads touch are atomics. Close joins
 * the receive thread before it releases the socket.
 */
#include "diag/console/ServerSession.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/protocol/ScheduleEntries.h"
#include "diag/console/ReplyDecoder.h"

namespace ondalink::console {

ServerSession::ServerSession(Screen& screen, platform::Clock& clock) : screen_(screen), clock_(clock) {}

ServerSession::~ServerSession() {
    Close();
}

bool ServerSession::Open(const std::string& host, uint16_t port) {
    Close();
    upsPresent_ = false;
    replyComplete_ = false;
    pollCount_ = 0;
    // Close has joined the old receive thread by now, so no late line of the previous connection
    // can refill the emptied record.
    UpdateValues([](TUpsData& values) { ClearMonitorValues(values); });
    std::string error;
    if (client_.Connect(host, port, kConnectTimeoutMs, error)) {
        receiver_ = std::jthread([this](std::stop_token stop) { ReceiveLoop(stop); });
    }
    connected_ = client_.Connected();
    return connected_;
}

void ServerSession::Close() {
    if (receiver_.joinable()) {
        receiver_.request_stop();
        // The stop token is only looked at between lines, so Shutdown is what ends a read that is
        // still waiting; without it the join could block.
        client_.Shutdown();
        receiver_.join();
    }
    client_.Close();
    connected_ = false;
}

void ServerSession::ReceiveLoop(std::stop_token stop) {
    std::string clear;
    while (!stop.stop_requested() && client_.ReadLine(clear) == protocol::DiagReadStatus::Line) {
        // Every text of a reply may end up on the terminal: a control
        // character from the server (an escape sequence, a carriage return)
        // is shown as "?" instead of acting on the user's terminal.
        std::replace_if(
            clear.begin(), clear.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
        try {
            DecodeOutcome outcome;
            {
                // The lock covers the decoding alone. ShowBroadcast below waits for ENTER, and
                // holding the lock that long would block Values and UpdateValues.
                std::lock_guard guard(valuesMutex_);
                outcome = DecodeReply(clear, values_);
            }
            // A decoded line that does not complete a reply sets the flag back to false.
            if (outcome.result != DecodeResult::Failed) {
                replyComplete_ = outcome.result == DecodeResult::Complete;
            }
            if (outcome.upsPresent) {
                upsPresent_ = *outcome.upsPresent;
            }
            if (outcome.notice) {
                screen_.ShowBroadcast(*outcome.notice);
            }
        } catch (const std::exception&) {
            // A line that cannot be applied leaves the flag as it was.
        }
    }
}

bool ServerSession::PollReply(bool first) {
    if (first) {
        pollCount_ = 0;
    }
    clock_.SleepMs(kPollIntervalMs);
    // The first call counts as well, so WaitForReply sleeps at most 400 times 100 ms, which is 40
    // s.
    ++pollCount_;
    return pollCount_ >= kMaxPolls;
}

bool ServerSession::SendRequest(protocol::DiagMessage code, const StringList& fields, bool wait) {
    std::string line;
    if (!fields.empty()) {
        StringList items{fmt::format("{}", static_cast<int>(code))};
        items.insert(items.end(), fields.begin(), fields.end());
        line = FrameList(items);
    } else {
        line = FrameMessage(fmt::format("{}", static_cast<int>(code)));
    }
    if (!Send(protocol::ScrambledLine(line))) {
        return false;
    }
    if (!wait) {
        return replyComplete_;
    }
    return WaitForReply();
}

bool ServerSession::SendScheduleUpload(const StringList& entries) {
    const bool written = Send(protocol::ScheduleUploadBytes(entries));
    if (!entries.empty()) {
        return written;
    }
    if (written) {
        WaitForReply();
    }
    return true;
}

bool ServerSession::Send(std::string_view bytes) {
    // Cleared before the write: a quick answer could otherwise set the flag first and then have it
    // wiped.
    replyComplete_ = false;
    if (!client_.SendRaw(bytes)) {
        screen_.WriteError("Error while sending request to server !");
        return false;
    }
    return true;
}

bool ServerSession::WaitForReply() {
    PollReply(true);
    bool limitHit = false;
    // Two sleeps, 200 ms, pass before the flag is looked at for the first time.
    do {
        limitHit = PollReply(false);
    } while (!replyComplete_ && !limitHit);
    if (limitHit) {
        screen_.WriteError("Communication timeout with server module !");
        return false;
    }
    return true;
}

TUpsData ServerSession::Values() const {
    std::lock_guard guard(valuesMutex_);
    return values_;
}

}  // namespace ondalink::console

#pragma once

// The monitor's connection to a UPS server: the line client, the receive
// thread that decodes every line into the record of display texts, and the
// request/response exchange (one request at a time, waiting at most
// 400 x 100 ms for any line that completes a reply).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/GlobalUtils.h"
#include "common/protocol/DiagCodes.h"
#include "common/protocol/DiagLineClient.h"
#include "diag/console/MonitorData.h"
#include "diag/console/Screen.h"
#include "platform/Clock.h"

namespace ondalink::console {

inline constexpr int kConnectTimeoutMs = 10000;
inline constexpr int kPollIntervalMs = 100;
inline constexpr int kMaxPolls = 400;

class ServerSession {
public:
    ServerSession(Screen& screen, platform::Clock& clock);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // Closes any connection, empties the record and connects anew; starts
    // the receive thread on success. Returns IsConnected().
    bool Open(const std::string& host, uint16_t port);
    // Stops the receive thread and closes the connection.
    void Close();
    // The state taken at the last open or close.
    bool IsConnected() const { return connected_; }
    bool IsUpsPresent() const { return upsPresent_; }
    void SetUpsPresent(bool present) { upsPresent_ = present; }

    // Sends the request (the code, then the fields) as a scrambled line.
    // With wait: true only when a line completed a reply within the wait;
    // the send and time-out errors are written here. Without wait: the
    // reply flag right after the write.
    bool SendRequest(protocol::DiagMessage code, const StringList& fields = {}, bool wait = true);
    // Sends the schedule upload of entries (protocol::ScheduleUploadBytes)
    // in one write. Without entries it waits for the reply as SendRequest
    // does and is true; with entries it does not wait (the verdict comes in
    // the record) and is true when the write succeeded.
    bool SendScheduleUpload(const StringList& entries);

    // A copy of the record taken under the monitor lock.
    TUpsData Values() const;
    // Changes the record under the monitor lock.
    template <typename Change>
    void UpdateValues(Change change) {
        std::lock_guard guard(valuesMutex_);
        change(values_);
    }
    platform::Clock& clock() { return clock_; }

private:
    void ReceiveLoop(std::stop_token stop);
    bool PollReply(bool first);
    // Writes the bytes of a request; the send error is written here.
    bool Send(std::string_view bytes);
    // Waits for a line that completes a reply; the time-out error is
    // written here.
    bool WaitForReply();

    Screen& screen_;
    platform::Clock& clock_;
    protocol::DiagLineClient client_;
    std::jthread receiver_;
    bool connected_ = false;
    int pollCount_ = 0;
    std::atomic<bool> upsPresent_{false};
    std::atomic<bool> replyComplete_{false};

    mutable std::mutex valuesMutex_;
    TUpsData values_;
};

}  // namespace ondalink::console

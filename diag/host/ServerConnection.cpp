/*
 * Three kinds of thread work together: a connect thread finds the socket, a reader thread blocks
 * in ReadLine, and the thread of this object runs the callbacks. The first two report only through
 * queued calls to Opened and Deliver, so pending_, current_ and the lists need no lock. Open
 * starts a connect, Opened turns its client into the current reader, and Close only signals. The
 * lists keep ended threads' objects alive until Reap or the destructor has joined them.
 */
#include "diag/host/ServerConnection.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "common/protocol/DiagLineClient.h"

namespace ondalink::host {

// The flags are atomic because both threads use them: stop is set by the owner, lost and done by
// the reader thread. The mutex guards waiting.
struct ServerConnection::Reader {
    protocol::DiagLineClient client;
    std::atomic<bool> stop{false};
    std::atomic<bool> lost{false};
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::condition_variable taken;
    bool waiting = false;  // a line was handed over and not yet taken
    std::thread thread;

    void Taken() {
        std::lock_guard lock(mutex);
        waiting = false;
        taken.notify_all();
    }
    void Stop() {
        // Set before the shutdown, so a read that the shutdown wakes finds stop set and does not
        // report a loss. Taken then locks the mutex, so a reader about to wait cannot miss the
        // wake-up.
        stop = true;
        client.Shutdown();
        Taken();
    }
};

// One connect: its thread, and what it found. A connect whose time runs out
// is tried again in short rounds, so that an abandoned one ends within a
// round and never holds the program's end for the whole time-out.
struct ServerConnection::Connect {
    static constexpr int kRoundMs = 200;

    // Made before the connect, so the client that connects is the one later read from, without
    // handing the socket over.
    std::shared_ptr<Reader> reader = std::make_shared<Reader>();
    std::atomic<bool> abandoned{false};
    std::atomic<bool> done{false};
    bool connected = false;  // read once done
    std::string error;
    std::thread thread;

    // A round ends with ETIMEDOUT only once its time ran out, so the rounds
    // add up to the time-out.
    void Run(const std::string& host, int port, int timeoutMs) {
        // A time-out of 500 ms gives rounds of 200, 200 and 100; zero or less is raised to 1, so
        // one attempt is still made.
        for (int left = std::max(timeoutMs, 1);; left -= kRoundMs) {
            connected = reader->client.Connect(host, static_cast<uint16_t>(port), std::min(left, kRoundMs), error);
            if (connected || abandoned || reader->client.ConnectErrno() != ETIMEDOUT || left <= kRoundMs) break;
        }
    }
};

ServerConnection::ServerConnection(std::function<void(bool, const std::string&)> onOpened,
                                   std::function<void(const std::string&)> onLine, std::function<void()> onLost)
    : onOpened_(std::move(onOpened)), onLine_(std::move(onLine)), onLost_(std::move(onLost)) {}

// Everything is signalled before anything is joined, so the threads wind down side by side instead
// of one after another. The joins must come before the members go, since the threads use raw
// pointers to them.
ServerConnection::~ServerConnection() {
    for (const std::shared_ptr<Connect>& attempt : connects_) attempt->abandoned = true;
    for (const std::shared_ptr<Reader>& reader : readers_) reader->Stop();
    for (const std::shared_ptr<Connect>& attempt : connects_) {
        if (attempt->thread.joinable()) attempt->thread.join();
    }
    for (const std::shared_ptr<Reader>& reader : readers_) {
        if (reader->thread.joinable()) reader->thread.join();
    }
}

void ServerConnection::Open(const std::string& host, int port, int timeoutMs) {
    Close();
    auto attempt = std::make_shared<Connect>();
    pending_ = attempt;
    connects_.push_back(attempt);
    if (port < 1 || port > 65535) {
        attempt->error = "port " + std::to_string(port) + " is not a TCP port";
        attempt->done = true;
        // Queued like a real outcome, so onOpened_ does not run before Open has returned.
        QMetaObject::invokeMethod(
            this, [this, attempt] { Opened(attempt); }, Qt::QueuedConnection);
        return;
    }
    // The connect runs beside the user-interface loop, so an unreachable
    // server never freezes the window; its outcome comes as a queued call,
    // dropped by Qt when this object is gone by then.
    attempt->thread =
        std::thread([this, raw = attempt.get(), weak = std::weak_ptr<Connect>(attempt), host, port, timeoutMs] {
            raw->Run(host, port, timeoutMs);
            raw->done = true;
            QMetaObject::invokeMethod(
                this,
                [this, weak] {
                    if (std::shared_ptr<Connect> attempt = weak.lock()) Opened(attempt);
                },
                Qt::QueuedConnection);
        });
}

void ServerConnection::Opened(const std::shared_ptr<Connect>& attempt) {
    if (attempt != pending_) return;  // abandoned: Reap closes what it found
    // Cleared before the callback, so that the callback may call Open again.
    pending_.reset();
    if (!attempt->connected) {
        onOpened_(false, attempt->error);
        return;
    }
    // Comes before onOpened_, so the callback can already write its first request.
    StartReading(attempt->reader);
    onOpened_(true, std::string());
}

void ServerConnection::StartReading(std::shared_ptr<Reader> reader) {
    std::weak_ptr<Reader> weak = reader;
    reader->thread = std::thread([this, raw = reader.get(), weak] {
        for (;;) {
            std::string clear;
            const bool read = raw->client.ReadLine(clear) == protocol::DiagReadStatus::Line;
            std::optional<std::string> line = read ? std::optional<std::string>(std::move(clear)) : std::nullopt;
            if (raw->stop) break;
            {
                std::lock_guard lock(raw->mutex);
                // Set before the call is posted; set afterwards, it could overwrite an early Taken
                // and leave the reader waiting for good.
                raw->waiting = true;
            }
            Handover handover{weak.lock(), line.value_or(std::string()), !line};
            // Makes Connected false at once, before the queued loss is handled.
            if (!line) raw->lost = true;
            QMetaObject::invokeMethod(
                this, [this, handover = std::move(handover)]() mutable { Deliver(std::move(handover)); },
                Qt::QueuedConnection);
            if (!line) break;
            std::unique_lock lock(raw->mutex);
            raw->taken.wait(lock, [raw] { return !raw->waiting || raw->stop; });
            if (raw->stop) break;
        }
        raw->done = true;
    });
    current_ = reader;
    readers_.push_back(std::move(reader));
}

bool ServerConnection::Connected() const {
    return current_ && !current_->stop && !current_->lost;
}

bool ServerConnection::WriteRaw(std::string_view bytes) {
    return Connected() && current_->client.SendRaw(bytes);
}

void ServerConnection::Close() {
    if (pending_) {
        pending_->abandoned = true;
        pending_.reset();
    }
    if (!current_) return;
    // The reader stays in readers_; its socket is closed only after its thread is joined.
    current_->Stop();
    current_.reset();
}

void ServerConnection::Reap() {
    for (auto it = connects_.begin(); it != connects_.end();) {
        Connect& attempt = **it;
        // An attempt still pending has an outcome that Opened has yet to collect, so it is kept
        // even when done.
        if (attempt.done && *it != pending_) {
            if (attempt.thread.joinable()) attempt.thread.join();
            // What an abandoned connect found is closed; a connection that
            // was taken lives on in its reader.
            if (attempt.reader->thread.get_id() == std::thread::id()) attempt.reader->client.Close();
            it = connects_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = readers_.begin(); it != readers_.end();) {
        Reader& reader = **it;
        if (reader.done && &reader != current_.get()) {
            if (reader.thread.joinable()) reader.thread.join();
            reader.client.Close();
            it = readers_.erase(it);
        } else {
            ++it;
        }
    }
}

void ServerConnection::Deliver(Handover handover) {
    // Reached while a callback runs its own event loop. Handle releases the reader before calling
    // onLine_, so one further line can arrive meanwhile; it is parked here, and its reader waits
    // until it is handled.
    if (handling_) {
        waiting_.push_back(std::move(handover));
        return;
    }
    handling_ = true;
    Handle(handover);
    while (!waiting_.empty()) {
        // Moved out first, because a callback inside Handle may append to waiting_ and reallocate
        // it.
        Handover next = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        Handle(next);
    }
    handling_ = false;
}

void ServerConnection::Handle(const Handover& handover) {
    const std::shared_ptr<Reader>& reader = handover.reader;
    if (!reader) return;
    // A line parked before Close is dropped here.
    const bool stopped = reader->stop;
    if (!handover.lost) reader->Taken();
    if (stopped) return;
    if (handover.lost) {
        // Reset before onLost_, so the callback may open a new connection.
        if (reader == current_) current_.reset();
        onLost_();
    } else {
        onLine_(handover.line);
    }
}

}  // namespace ondalink::host

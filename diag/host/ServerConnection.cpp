#include "diag/host/ServerConnection.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/protocol/DiagLineClient.h"

namespace ondalink::host {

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
        stop = true;
        client.Shutdown();
        Taken();
    }
};

ServerConnection::ServerConnection(std::function<void(const std::string&)> onLine, std::function<void()> onLost)
    : onLine_(std::move(onLine)), onLost_(std::move(onLost)) {}

ServerConnection::~ServerConnection() {
    for (const std::shared_ptr<Reader>& reader : readers_) reader->Stop();
    for (const std::shared_ptr<Reader>& reader : readers_) {
        if (reader->thread.joinable()) reader->thread.join();
    }
}

bool ServerConnection::Open(const std::string& host, int port, int timeoutMs, std::string& error) {
    Close();
    if (port < 1 || port > 65535) {
        error = "port " + std::to_string(port) + " is not a TCP port";
        return false;
    }
    auto reader = std::make_shared<Reader>();
    // The connect runs beside the user-interface loop, so an unreachable
    // server never freezes the window for the whole time-out.
    std::atomic<bool> done{false};
    bool connected = false;
    std::string connectError;
    std::thread connector([&] {
        connected = reader->client.Connect(host, static_cast<uint16_t>(port), timeoutMs, connectError);
        done = true;
    });
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done) loop.quit();
    });
    check.start();
    if (!done) loop.exec();
    connector.join();
    if (!connected) {
        error = connectError;
        return false;
    }
    std::weak_ptr<Reader> weak = reader;
    reader->thread = std::thread([this, raw = reader.get(), weak] {
        for (;;) {
            std::string clear;
            const bool read = raw->client.ReadLine(clear) == protocol::DiagReadStatus::Line;
            std::optional<std::string> line = read ? std::optional<std::string>(std::move(clear)) : std::nullopt;
            if (raw->stop) break;
            {
                std::lock_guard lock(raw->mutex);
                raw->waiting = true;
            }
            Handover handover{weak.lock(), line.value_or(std::string()), !line};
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
    return true;
}

bool ServerConnection::Connected() const {
    return current_ && !current_->stop && !current_->lost;
}

bool ServerConnection::WriteRaw(std::string_view bytes) {
    return Connected() && current_->client.SendRaw(bytes);
}

void ServerConnection::Close() {
    if (!current_) return;
    current_->Stop();
    current_.reset();
}

void ServerConnection::Reap() {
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
    if (handling_) {
        pending_.push_back(std::move(handover));
        return;
    }
    handling_ = true;
    Handle(handover);
    while (!pending_.empty()) {
        Handover next = std::move(pending_.front());
        pending_.erase(pending_.begin());
        Handle(next);
    }
    handling_ = false;
}

void ServerConnection::Handle(const Handover& handover) {
    const std::shared_ptr<Reader>& reader = handover.reader;
    if (!reader) return;
    const bool stopped = reader->stop;
    if (!handover.lost) reader->Taken();
    if (stopped) return;
    if (handover.lost) {
        if (reader == current_) current_.reset();
        onLost_();
    } else {
        onLine_(handover.line);
    }
}

}  // namespace ondalink::host

#pragma once

// The host's connection to its server: a connect in a thread of its own
// whose outcome, and then every line its reader thread receives and the loss
// of the connection, reach the user-interface thread as queued calls. There a
// guard handles one hand-over at a time: a line that arrives while another
// is being handled (inside a box that the plug-in's handling of it opened)
// waits until that handling is over.
//
// The reader waits until the user-interface thread has taken its line, so
// lines never pile up. Close never waits: it abandons a connect under way
// (which then reports nothing), marks the reader stopped and shuts the
// socket; ended connects and readers are joined by Reap or the destructor. A
// stopped reader hands nothing more over, not even the loss.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diag/host/LineConnection.h"

namespace ondalink::host {

class ServerConnection final : public QObject, public LineConnection {
public:
    // onOpened gets the outcome of each connect that was not abandoned (the
    // error says what failed); onLine each line as received (unscrambled);
    // onLost the loss.
    ServerConnection(std::function<void(bool connected, const std::string& error)> onOpened,
                     std::function<void(const std::string&)> onLine, std::function<void()> onLost);
    ~ServerConnection() override;

    // Connects in a thread of its own; returns at once.
    void Open(const std::string& host, int port, int timeoutMs) override;
    bool Connected() const override;
    bool WriteRaw(std::string_view bytes) override;
    void Close() override;

    // Joins the connects and readers that have ended; the tick calls it.
    void Reap();
    // Readers not yet joined (the current one included).
    std::size_t ReaderCount() const { return readers_.size(); }
    // Connects not yet joined (one under way included).
    std::size_t ConnectCount() const { return connects_.size(); }

private:
    struct Reader;
    struct Connect;
    struct Handover {
        std::shared_ptr<Reader> reader;
        std::string line;
        bool lost = false;
    };
    void Opened(const std::shared_ptr<Connect>& attempt);
    void StartReading(std::shared_ptr<Reader> reader);
    void Deliver(Handover handover);
    void Handle(const Handover& handover);

    std::function<void(bool, const std::string&)> onOpened_;
    std::function<void(const std::string&)> onLine_;
    std::function<void()> onLost_;
    std::shared_ptr<Connect> pending_;
    std::vector<std::shared_ptr<Connect>> connects_;
    std::shared_ptr<Reader> current_;
    std::vector<std::shared_ptr<Reader>> readers_;
    std::vector<Handover> waiting_;
    bool handling_ = false;
};

}  // namespace ondalink::host

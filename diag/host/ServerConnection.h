#pragma once

// The host's connection to its server: a line client whose reader thread
// hands every received line, and the loss of the connection, to the
// user-interface thread. There a guard handles one hand-over at a time: a
// line that arrives while another is being handled (inside a box or a
// dialog that the handling opened) waits until that handling is over.
//
// The reader waits until the user-interface thread has taken its line, so
// lines never pile up; Close never waits for the reader (it may run inside a
// hand-over of that very reader): it marks the reader stopped and shuts the
// socket, and ended readers are joined by Reap or the destructor. A stopped
// reader hands nothing more over, not even the loss.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diag/host/LineConnection.h"

namespace ondalink::host {

class ServerConnection final : public QObject, public LineConnection {
public:
    // onLine gets each line as received (unscrambled); onLost the loss.
    ServerConnection(std::function<void(const std::string&)> onLine, std::function<void()> onLost);
    ~ServerConnection() override;

    // Connects in a thread of its own while the user-interface loop runs.
    bool Open(const std::string& host, int port, int timeoutMs, std::string& error) override;
    bool Connected() const override;
    bool WriteRaw(std::string_view bytes) override;
    void Close() override;

    // Joins the readers that have ended; the tick calls it.
    void Reap();
    // Readers not yet joined (the current one included).
    std::size_t ReaderCount() const { return readers_.size(); }

private:
    struct Reader;
    struct Handover {
        std::shared_ptr<Reader> reader;
        std::string line;
        bool lost = false;
    };
    void Deliver(Handover handover);
    void Handle(const Handover& handover);

    std::function<void(const std::string&)> onLine_;
    std::function<void()> onLost_;
    std::shared_ptr<Reader> current_;
    std::vector<std::shared_ptr<Reader>> readers_;
    std::vector<Handover> pending_;
    bool handling_ = false;
};

}  // namespace ondalink::host

/*
 * Sends event reports to one of two sinks, chosen once when a source is opened: syslog, or a text
 * file when the environment names one. The returned object keeps that choice for its life, so
 * callers just call Report. The file sink builds its line through FormatEventLine, which escapes
 * the free text so that an entry stays on one line. The syslog sink has no separate field for the
 * event number and puts it into the message.
 */
#include "platform/EventLog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <list>
#include <mutex>

#include <fmt/format.h>

namespace ondalink::platform {
namespace {

const char* TypeWord(EventType type) {
    switch (type) {
        case EventType::Error:
            return "error";
        case EventType::Warning:
            return "warning";
        case EventType::Information:
            return "information";
    }
    // Reached only when a number outside the enum was cast to it; such an entry counts as
    // information.
    return "information";
}

int SyslogPriority(EventType type) {
    switch (type) {
        case EventType::Error:
            return LOG_ERR;
        case EventType::Warning:
            return LOG_WARNING;
        case EventType::Information:
            return LOG_INFO;
    }
    return LOG_INFO;
}

// The backslash is escaped too, so the result can be turned back without doubt: a real TAB becomes
// \t, while a typed backslash followed by t becomes \\t.
void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
}

// openlog keeps the ident pointer it is given, and other threads may be inside
// syslog() while a new source opens, so every ident ever used stays alive for
// the life of the process (a handful of short strings at most).
class SyslogIdents {
public:
    static void Open(const std::string& source) {
        static SyslogIdents idents;
        std::lock_guard lock(idents.mutex_);
        // A list never moves its elements when it grows, so the pointers given to openlog earlier
        // stay valid; a vector would move short strings.
        const std::string& kept = idents.names_.emplace_back(source);
        openlog(kept.c_str(), LOG_PID, LOG_DAEMON);
    }

private:
    std::mutex mutex_;
    std::list<std::string> names_;
};

class SyslogSource final : public EventSource {
public:
    explicit SyslogSource(const std::string& source) { SyslogIdents::Open(source); }

    void Report(EventType type, uint32_t eventId, std::string_view text) override {
        const std::string message = fmt::format("[event 0x{:08X}] {}", eventId, text);
        // The text goes in as an argument, so a percent sign in it is not taken as a format
        // directive.
        syslog(LOG_DAEMON | SyslogPriority(type), "%s", message.c_str());
    }
};

class FileSource final : public EventSource {
public:
    FileSource(std::string source, int fd) : source_(std::move(source)), fd_(fd) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    void Report(EventType type, uint32_t eventId, std::string_view text) override {
        std::string line = FormatEventLine(source_, type, eventId, text);
        line += '\n';
        // One write per entry on an O_APPEND descriptor keeps entries of
        // concurrent reporters (threads or processes) whole.
        const char* p = line.data();
        size_t left = line.size();
        while (left > 0) {
            ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR) continue;
            // An entry that cannot be written is dropped here; after a short write the loop goes
            // on with the rest.
            if (n <= 0) return;
            p += n;
            left -= static_cast<size_t>(n);
        }
    }

private:
    std::string source_;
    int fd_;
};

}  // namespace

std::string FormatEventLine(std::string_view source, EventType type, uint32_t eventId, std::string_view text) {
    std::string line;
    // The fixed part needs at most 24 bytes (three TABs, "information", ten for the number);
    // escapes may still make the line grow.
    line.reserve(source.size() + text.size() + 32);
    AppendEscaped(line, source);
    line += fmt::format("\t{}\t0x{:08X}\t", TypeWord(type), eventId);
    AppendEscaped(line, text);
    return line;
}

std::unique_ptr<EventSource> OpenEventSource(const std::string& source) {
    const char* file = std::getenv("ONDALINK_EVENTLOG_FILE");
    // An empty variable counts as unset and leaves syslog in use.
    if (file != nullptr && *file != '\0') {
        int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return nullptr;
        return std::make_unique<FileSource>(source, fd);
    }
    return std::make_unique<SyslogSource>(source);
}

}  // namespace ondalink::platform

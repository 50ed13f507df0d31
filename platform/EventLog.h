#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ondalink::platform {

// The entry types of the system event log, numbered as the suite reports them.
enum class EventType : int { Error = 1, Warning = 2, Information = 4 };

// One opened event source. Reports may come from several threads at once.
class EventSource {
public:
    virtual ~EventSource() = default;

    // Writes one entry of the given type carrying the event identifier and the
    // text. Failures of the underlying log are not reported.
    virtual void Report(EventType type, uint32_t eventId, std::string_view text) = 0;
};

// Opens the event source `source` ("UPS Server", "RS System").
//
// By default entries go to syslog (ident = source, facility LOG_DAEMON, LOG_PID)
// as "[event 0x00020064] text"; the priority follows the type (LOG_ERR,
// LOG_WARNING, LOG_INFO). syslog has one ident per process: the source opened
// last names every entry of the process.
//
// When ONDALINK_EVENTLOG_FILE names a file, entries are appended to it instead,
// one line per entry ended by LF, four fields separated by TAB:
//   <source> TAB <error|warning|information> TAB 0x<id, 8 hex digits> TAB <text>
// where the source and the text have '\\' written as "\\\\", TAB as "\\t",
// CR as "\\r" and LF as "\\n". Returns nothing when that file cannot be opened
// for appending (the source cannot be registered).
std::unique_ptr<EventSource> OpenEventSource(const std::string& source);

// One line of the file form above, without its LF.
std::string FormatEventLine(std::string_view source, EventType type, uint32_t eventId, std::string_view text);

}  // namespace ondalink::platform

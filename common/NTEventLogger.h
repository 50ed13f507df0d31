#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/EventLog.h"
#include "platform/Registry.h"

namespace ondalink {

// Raised by TNTEventLog::Open when the source cannot be registered.
class ENTLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A server's event source in the system log. Each report names an event index
// 0..100, mapped to the identifier 0x20064 + index.
//
// Open once, right after SetAppName, from one thread; the Log* calls only read
// the object and may then come from any thread.
class TNTEventLog {
public:
    // The source name used while none (or an empty one) is set.
    static constexpr const char* kDefaultAppName = "Ondalink";
    // Number of event indexes (0..100).
    static constexpr int kEventCount = 101;

    // Not enabled, the default name; registration values go to `registry`.
    explicit TNTEventLog(platform::Registry& registry = platform::MachineRegistry());
    ~TNTEventLog();
    TNTEventLog(const TNTEventLog&) = delete;
    TNTEventLog& operator=(const TNTEventLog&) = delete;

    const std::string& AppName() const { return appName_; }
    // Sets the source name; the empty text restores the default name.
    void SetAppName(std::string_view name);
    // True once Open has registered and opened the source.
    bool Enabled() const { return enabled_; }

    // RegisterApplication, then opens the source. Raises ENTLogError
    // "Unable to register application." or "Unable to register event source.";
    // Enabled tells the outcome.
    void Open();
    // Writes the registration values under the source's key unless the key
    // already exists (an existing registration is left as it is). Raises
    // ENTLogError "Unable to register application." when the key cannot be
    // created or written.
    void RegisterApplication();

    // One entry of the type with the index's identifier and the text as its one
    // string; nothing while not enabled or for an index outside 0..100.
    void LogInformation(int eventIndex, std::string_view text);
    void LogWarning(int eventIndex, std::string_view text);
    void LogError(int eventIndex, std::string_view text);

    // The identifier of an index, 0 when the index is outside the list.
    uint32_t GetEventId(int eventIndex) const;

    // "SYSTEM\CurrentControlSet\Services\EventLog\Application\" + name.
    static std::string RegistrationKey(std::string_view appName);

private:
    void LoadEventIds();
    void Report(platform::EventType type, int eventIndex, std::string_view text);

    platform::Registry& registry_;
    std::string appName_ = kDefaultAppName;
    bool enabled_ = false;
    std::unique_ptr<platform::EventSource> source_;
    std::vector<uint32_t> eventIds_;
};

}  // namespace ondalink

/*
 * Maps event indexes to identifiers and writes text entries to a log source. The constructor fills
 * the identifier table; Open registers the application's key, then opens the source and raises the
 * enabled flag last. The Log calls all go through Report, which passes an entry on only while that
 * flag is set. Open takes the name current at that moment, so a later SetAppName does not affect a
 * source already open.
 */
#include "common/NTEventLogger.h"

#include <filesystem>
#include <system_error>

namespace ondalink {
namespace {

constexpr uint32_t kFirstEventId = 0x20064;
constexpr uint32_t kTypesSupported = 7;  // error, warning and information

// The running program: the file a log reader would name as the origin of the
// entries.
std::string RunningProgramPath() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A failed link read gives an empty path, and the registration goes on with it.
    return ec ? std::string() : exe.string();
}

}  // namespace

TNTEventLog::TNTEventLog(platform::Registry& registry) : registry_(registry) {
    LoadEventIds();
}

TNTEventLog::~TNTEventLog() = default;

void TNTEventLog::SetAppName(std::string_view name) {
    if (name == appName_) return;
    appName_ = name.empty() ? std::string(kDefaultAppName) : std::string(name);
}

std::string TNTEventLog::RegistrationKey(std::string_view appName) {
    return "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + std::string(appName);
}

void TNTEventLog::RegisterApplication() {
    const std::string key = RegistrationKey(appName_);
    try {
        // A store that cannot be read is a key that cannot be opened: the
        // registration is attempted, and its failure is the unit's error.
        if (registry_.KeyExists(key)) return;
    } catch (const platform::RegistryError&) {
    }
    try {
        // A false answer and a RegistryError end in the same ENTLogError, so callers have one type
        // to catch.
        if (!registry_.CreateKey(key)) throw ENTLogError("Unable to register application.");
        registry_.Write(key, "EventMessageFile", platform::RegValue::String(RunningProgramPath()));
        registry_.Write(key, "TypesSupported", platform::RegValue::Dword(kTypesSupported));
    } catch (const platform::RegistryError&) {
        throw ENTLogError("Unable to register application.");
    }
}

void TNTEventLog::Open() {
    // The old state is dropped first, so a reopening that throws leaves the logger disabled
    // instead of writing to the former source.
    enabled_ = false;
    source_.reset();
    RegisterApplication();
    source_ = platform::OpenEventSource(appName_);
    if (!source_) throw ENTLogError("Unable to register event source.");
    enabled_ = true;
}

void TNTEventLog::LoadEventIds() {
    eventIds_.clear();
    // Index 0 gives 0x20064 and index 100 gives 0x200C8.
    for (int i = 0; i < kEventCount; ++i) eventIds_.push_back(kFirstEventId + i);
}

uint32_t TNTEventLog::GetEventId(int eventIndex) const {
    if (eventIndex < 0 || static_cast<size_t>(eventIndex) >= eventIds_.size()) return 0;
    return eventIds_[eventIndex];
}

void TNTEventLog::Report(platform::EventType type, int eventIndex, std::string_view text) {
    const uint32_t id = GetEventId(eventIndex);
    // Identifier 0 is GetEventId's mark for an index outside the table, so such an entry is
    // dropped silently.
    if (!enabled_ || !source_ || id == 0) return;
    source_->Report(type, id, text);
}

void TNTEventLog::LogInformation(int eventIndex, std::string_view text) {
    Report(platform::EventType::Information, eventIndex, text);
}

void TNTEventLog::LogWarning(int eventIndex, std::string_view text) {
    Report(platform::EventType::Warning, eventIndex, text);
}

void TNTEventLog::LogError(int eventIndex, std::string_view text) {
    Report(platform::EventType::Error, eventIndex, text);
}

}  // namespace ondalink

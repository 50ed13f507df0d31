#pragma once

#include <memory>
#include <string>

#include "platform/Clock.h"
#include "server/link/Connect.h"

namespace ondalink::server {

// The traffic log of "/DEBUG": data/ups_debug.txt under the installation
// folder, hexadecimal with stamps, opened and closed for every entry.
class DebugLog {
public:
    static constexpr const char* kRelativePath = "data/ups_debug.txt";

    explicit DebugLog(platform::Clock& clock = platform::Clock::System());

    // Sets the logger up on installPath + kRelativePath. 0, or kLinkErrCreate.
    int Open(const std::string& installPath);
    void Close();
    // The logger for the link's SetLogger; null while closed.
    TLogger* Logger();

private:
    platform::Clock& clock_;
    std::unique_ptr<TFileLogger> logger_;
    bool open_ = false;
};

}  // namespace ondalink::server

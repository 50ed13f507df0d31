#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::test {

// A program of the build's staged tree ("bin/Quillon", "Wendle").
inline std::string StagedProgram(const std::string& relative) {
    const char* stage = std::getenv("ONDALINK_STAGE_DIR");
    return std::string(stage ? stage : "") + "/" + relative;
}

// The environment for a tool under test: this process's (the test main's
// private folders), without a display (nor a toolkit platform that needs
// none), and with the shutdown layer recording into dryRunFile. Every run of
// the shutdown program goes through here, so none can reach the real
// shutdown.
inline std::vector<std::string> ToolEnvironment(const std::string& dryRunFile,
                                                std::vector<std::string> base = ProcessEnvironment()) {
    if (dryRunFile.empty()) std::abort();
    return EnvironmentWith(std::move(base), {{"ONDALINK_SHUTDOWN_DRYRUN", dryRunFile}},
                           {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NOTIFY_SOCKET"});
}

// The lines of a dry-run record file, the command's program by its name
// alone ("flags=5 command=systemctl poweroff -i").
inline std::vector<std::string> DryRunLines(const std::string& file) {
    std::vector<std::string> lines;
    const std::string text = ReadFile(file);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        const size_t command = line.find("command=");
        if (command != std::string::npos) {
            const size_t start = command + 8;
            const size_t blank = line.find(' ', start);
            const size_t slash = line.rfind('/', blank == std::string::npos ? line.size() : blank);
            if (slash != std::string::npos && slash >= start) line.erase(start, slash + 1 - start);
        }
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

// Puts a copy of program at relative under root (replacing what was there by
// unlinking it first: staged programs are hard links).
inline void PlaceProgram(const std::filesystem::path& root, const std::string& relative, const std::string& program) {
    namespace fs = std::filesystem;
    const fs::path target = root / relative;
    fs::create_directories(target.parent_path());
    fs::remove(target);
    fs::copy_file(program, target);
    fs::permissions(target, fs::perms(0755));
}

}  // namespace ondalink::test

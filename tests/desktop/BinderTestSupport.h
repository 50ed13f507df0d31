#pragma once

// Recording stand-ins for the tools and programs the launcher starts: each
// appends one line, its name and its arguments, to a record file.

#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ondalink::test {

class RecordingStubs {
public:
    // Puts pkexec, xdg-open and xdg-email into a folder at the front of PATH
    // (restored with the object).
    RecordingStubs() {
        for (const char* tool : {"pkexec", "xdg-open", "xdg-email"}) Write(dir_.File("bin/" + std::string(tool)));
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        setenv("PATH", (dir_.File("bin") + ":" + savedPath_).c_str(), 1);
    }
    ~RecordingStubs() { setenv("PATH", savedPath_.c_str(), 1); }
    RecordingStubs(const RecordingStubs&) = delete;
    RecordingStubs& operator=(const RecordingStubs&) = delete;

    // Writes a recording program at path (a program of the tree).
    void Write(const std::string& path) const {
        std::filesystem::remove(path);
        WriteFile(path, "#!/bin/sh\nprintf '%s' \"$(basename \"$0\")\" >> '" + record_ +
                            "'\nfor a in \"$@\"; do printf ' %s' \"$a\" >> '" + record_ + "'; done\necho >> '" +
                            record_ + "'\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    // Removes a tool from the stub folder (as if not installed).
    void Remove(const std::string& tool) const { std::filesystem::remove(dir_.File("bin/" + tool)); }
    // The recorded lines so far.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        const std::string text = ReadFile(record_);
        size_t at = 0;
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(text.substr(at, end - at));
        }
        return lines;
    }
    // Waits until count lines are recorded, the event loop running.
    bool WaitLines(size_t count) const {
        return QTest::qWaitFor([&] { return Lines().size() >= count; }, 10000);
    }

private:
    TempDir dir_{"stubs"};
    std::string record_ = dir_.File("record.txt");
    std::string savedPath_;
};

}  // namespace ondalink::test

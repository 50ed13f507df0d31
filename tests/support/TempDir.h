#pragma once

#include <filesystem>
#include <string>

namespace ondalink::test {

// A fresh directory under $TMPDIR (or /tmp), removed with its content when the
// object goes away.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "ondalink");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / relative, as a string.
    std::string File(const std::string& relative) const { return (path_ / relative).string(); }

private:
    std::filesystem::path path_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Writes a whole file (binary), creating parent folders.
void WriteFile(const std::filesystem::path& path, const std::string& content);

}  // namespace ondalink::test

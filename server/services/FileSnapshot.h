#pragma once

// A text file as it stood at one moment: the file is opened and its size
// noted (under the server lock, so no log line is half written), and its
// lines are read later without the lock. Lines appended afterwards lie
// beyond the noted size; a file restarted or replaced afterwards is a new
// file, while the open descriptor keeps the old one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/UniqueFd.h"

namespace ondalink::server {

class FileSnapshot {
public:
    // Opens path (a regular file, not a symbolic link) and notes its size.
    // False when it cannot.
    bool Open(const std::string& path);
    int64_t Size() const { return size_; }

    // The number of lines ForEachLine would hand over, found by a scan of
    // the line ends alone; -1 when a read failed.
    int64_t CountLines() const;

    // Hands each line of the snapshot to onLine, without its line end: CR LF,
    // LF and a lone CR end a line; a last line without one counts when it is
    // not empty; a line longer than maxLineBytes is cut to that length.
    // onLine returns false to stop. Returns the number of lines handed over,
    // or -1 when a read failed.
    int64_t ForEachLine(std::size_t maxLineBytes, const std::function<bool(const std::string&)>& onLine) const;

private:
    platform::UniqueFd fd_;
    int64_t size_ = 0;
};

}  // namespace ondalink::server

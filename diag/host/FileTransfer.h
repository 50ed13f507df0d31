#pragma once

// Collects a file the server sends line by line (replies 200 and 201): a
// header with the line count, the numbered lines, then "@".
//
// The count comes from the network, so it never allocates: lines are stored
// as they come, numbered up to the announced count and never beyond
// kMaxLines, and the file holds the lines up to the highest number that
// came (a header that announces more lines than are sent costs nothing). A
// line's text is everything after its number up to the line's final "|>",
// so a file line holding "|" arrives whole.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"

namespace ondalink::host {

class FileTransfer {
public:
    static constexpr int64_t kMaxLines = 1000000;

    // The user asked for the file: the list starts empty.
    void Reset();
    // One received line of the transfer's code; true when the transfer is
    // complete (then Lines() holds the file).
    bool Collect(std::string_view line);

    // The lines up to the highest number received; entries whose line never
    // came are empty.
    StringList Lines() const;
    // The announced count (capped), 0 before a header.
    int64_t Count() const { return count_; }

private:
    int64_t count_ = 0;
    std::map<int64_t, std::string> lines_;  // by line number, as they came
};

}  // namespace ondalink::host

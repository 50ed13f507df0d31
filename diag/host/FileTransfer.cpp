/*
 * Parses framed lines and gathers the numbered text of one file. While the count is 0 a line is
 * read as the header; once it is set, lines fill the map by number until "@" arrives. Reset puts
 * the object back to waiting for a header.
 */
#include "diag/host/FileTransfer.h"

namespace ondalink::host {

namespace {

// The fields of a framed line: field 1 and the rest up to the final "|>".
struct Fields {
    std::string first;
    std::string rest;
    bool hasRest = false;
};

std::optional<Fields> SplitTransferLine(std::string_view line) {
    // Four characters is the least that holds both marks; without this test "<|>" would match the
    // opening and the closing one with the same bar.
    if (line.size() < 4 || line.substr(0, 2) != "<|" || line.substr(line.size() - 2) != "|>") return std::nullopt;
    std::string_view body = line.substr(2, line.size() - 4);  // "code|f1|rest"
    const std::size_t codeEnd = body.find('|');
    if (codeEnd == std::string_view::npos) return Fields{};
    body.remove_prefix(codeEnd + 1);
    Fields fields;
    const std::size_t firstEnd = body.find('|');
    fields.first = Trim(body.substr(0, firstEnd));
    if (firstEnd != std::string_view::npos) {
        fields.rest = std::string(body.substr(firstEnd + 1));
        fields.hasRest = true;
    }
    return fields;
}

}  // namespace

void FileTransfer::Reset() {
    count_ = 0;
    lines_.clear();
}

bool FileTransfer::Collect(std::string_view line) {
    const std::optional<Fields> fields = SplitTransferLine(line);
    if (!fields) return false;
    if (count_ == 0) {
        const std::optional<int64_t> n = TryParseInt64(fields->first);
        if (!n) {
            Reset();
            return true;
        }
        if (*n == 0) return true;
        // A negative count leaves count_ at 0, so the next line is again taken as the header.
        if (*n > 0) count_ = std::min(*n, kMaxLines);
        return false;
    }
    if (fields->first == "@") return true;
    const std::optional<int64_t> index = TryParseInt64(fields->first);
    if (!index || *index <= 0 || *index > count_) return false;
    lines_[*index] = fields->rest;
    return false;
}

StringList FileTransfer::Lines() const {
    StringList lines;
    if (lines_.empty()) return lines;
    lines.resize(static_cast<std::size_t>(lines_.rbegin()->first));
    for (const auto& [number, text] : lines_) lines[static_cast<std::size_t>(number - 1)] = text;
    return lines;
}

}  // namespace ondalink::host

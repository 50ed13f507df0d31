#include "server/core/IpCommandQueue.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/protocol/DiagCodes.h"

namespace ondalink::server {

std::string FrameInternalRequest(int32_t code, const StringList& params) {
    // The autonomy test is asked for by its own code 4 and sent as 401.
    int32_t written = code == 4 ? protocol::MsgAutonomyTest : code;
    std::string line = fmt::format("<|{:03d}", written);
    for (const std::string& p : params) {
        line += '|';
        line += p;
    }
    line += "|>";
    return line;
}

namespace {

std::string_view SourceOf(std::string_view entry) {
    return entry.substr(0, entry.find('|'));
}

std::string MakeEntry(std::string_view source, std::string_view line) {
    std::string entry;
    entry.reserve(source.size() + 1 + line.size());
    entry.append(source).append(1, '|').append(line);
    return entry;
}

}  // namespace

bool IpCommandQueue::Queue(std::string_view source, std::string_view line, bool urgent) {
    std::string entry = MakeEntry(source, line);
    if (source == "@" && std::find(entries_.begin(), entries_.end(), entry) != entries_.end()) {
        return false;
    }
    Counted(entry, 1);
    if (urgent) {
        entries_.push_front(std::move(entry));
    } else {
        entries_.push_back(std::move(entry));
    }
    return true;
}

void IpCommandQueue::Counted(const std::string& entry, int delta) {
    std::string source(SourceOf(entry));
    if (delta > 0) {
        ++perSource_[source];
        return;
    }
    auto it = perSource_.find(source);
    if (it != perSource_.end() && --it->second == 0) perSource_.erase(it);
}

size_t IpCommandQueue::CountOf(std::string_view source) const {
    auto it = perSource_.find(std::string(source));
    return it == perSource_.end() ? 0 : it->second;
}

size_t IpCommandQueue::DropSource(std::string_view source) {
    const size_t before = entries_.size();
    std::erase_if(entries_, [&](const std::string& entry) { return SourceOf(entry) == source; });
    perSource_.erase(std::string(source));
    return before - entries_.size();
}

std::optional<std::string> IpCommandQueue::TakeFirst() {
    if (entries_.empty()) return std::nullopt;
    std::string first = std::move(entries_.front());
    entries_.pop_front();
    Counted(first, -1);
    return first;
}

bool IpCommandQueue::Holds(std::string_view source, std::string_view line) const {
    std::string entry = MakeEntry(source, line);
    return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

std::deque<std::string> IpCommandQueue::TakeAll() {
    std::deque<std::string> all;
    all.swap(entries_);
    perSource_.clear();
    return all;
}

std::deque<std::string> IpCommandQueue::TakeIf(const std::function<bool(std::string_view entry)>& match) {
    std::deque<std::string> taken;
    std::deque<std::string> kept;
    for (std::string& entry : entries_) (match(entry) ? taken : kept).push_back(std::move(entry));
    entries_.swap(kept);
    for (const std::string& entry : taken) Counted(entry, -1);
    return taken;
}

bool SplitQueueEntry(std::string_view entry, QueueEntryParts& parts) {
    StringList items;
    SplitStringByChar(entry, '|', items, true);
    // source, "<", code, fields..., ">"
    if (items.size() < 4 || items[1] != "<" || items.back() != ">") return false;
    parts.Source = items[0];
    parts.Code = TryParseInt32(items[2]).value_or(0);
    parts.Params.assign(items.begin() + 2, items.end() - 1);
    return true;
}

}  // namespace ondalink::server

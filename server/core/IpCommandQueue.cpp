#include "server/core/IpCommandQueue.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "common/protocol/DiagCodes.h"
#include "common/protocol/InternalRequests.h"

namespace ondalink::server {

std::string FrameInternalRequest(int32_t code, const StringList& params) {
    int32_t written = code == protocol::ReqAutonomyTest ? protocol::MsgAutonomyTest : code;
    std::string line = fmt::format("<|{:03d}", written);
    for (const std::string& p : params) {
        line += '|';
        line += p;
    }
    line += "|>";
    return line;
}

std::string_view AddressOfSource(std::string_view source) {
    return source.substr(0, source.find('#'));
}

std::string_view SourceOfEntry(std::string_view entry) {
    return entry.substr(0, entry.find('|'));
}

bool SharesTransaction(int32_t code) {
    using namespace protocol;  // NOLINT: the codes of the catalogue
    switch (code) {
        case MsgAlarmTextTable:
        case MsgActiveAlarms:
        case MsgModularEventList:
        case MsgEventTextTable:
            return false;
        default:
            break;
    }
    return (code >= MsgOutputData && code <= MsgFrequencyAutoselect) ||
           (code >= MsgModuleList && code <= MsgEventTextTable && code != MsgModularMainData) ||
           (code >= MsgModuleInfo && code <= MsgModuleHardwareData);
}

namespace {

constexpr std::string_view kOwnSource = "@";

std::string_view SourceOf(std::string_view entry) {
    return SourceOfEntry(entry);
}

// The request line of an entry: what follows the source.
std::string_view LineOf(std::string_view entry) {
    const size_t bar = entry.find('|');
    return bar == std::string_view::npos ? std::string_view() : entry.substr(bar + 1);
}

std::string MakeEntry(std::string_view source, std::string_view line) {
    std::string entry;
    entry.reserve(source.size() + 1 + line.size());
    entry.append(source).append(1, '|').append(line);
    return entry;
}

// The code of a request line "<|code|...|>"; 0 when it has none.
int32_t CodeOfLine(std::string_view line) {
    if (line.substr(0, 2) != "<|") return 0;
    line.remove_prefix(2);
    return TryParseInt32(line.substr(0, line.find('|'))).value_or(0);
}

}  // namespace

bool IpCommandQueue::Queue(std::string_view source, std::string_view line, bool urgent) {
    std::string entry = MakeEntry(source, line);
    if (source == kOwnSource && Holds(source, line)) return false;
    Counted(entry, 1);
    ++size_;
    if (urgent) {
        urgent_.push_front(std::move(entry));
        return true;
    }
    auto [lane, added] = lanes_.try_emplace(std::string(AddressOfSource(source)));
    if (added) turns_.push_back(lane->first);
    lane->second.push_back(std::move(entry));
    return true;
}

bool IpCommandQueue::Admits(std::string_view source) const {
    return source == kOwnSource || RoomFor(AddressOfSource(source)) > 0;
}

size_t IpCommandQueue::RoomFor(std::string_view address) const {
    const size_t waiting = CountOfAddress(address);
    return waiting >= maxPerAddress_ ? 0 : maxPerAddress_ - waiting;
}

void IpCommandQueue::Counted(std::string_view entry, int delta) {
    const std::string_view source = SourceOf(entry);
    auto count = [delta](std::unordered_map<std::string, size_t>& counts, std::string_view key) {
        if (delta > 0) {
            ++counts[std::string(key)];
            return;
        }
        auto it = counts.find(std::string(key));
        if (it != counts.end() && --it->second == 0) counts.erase(it);
    };
    count(perSource_, source);
    if (source != kOwnSource) count(perAddress_, AddressOfSource(source));
}

size_t IpCommandQueue::CountOf(std::string_view source) const {
    auto it = perSource_.find(std::string(source));
    return it == perSource_.end() ? 0 : it->second;
}

size_t IpCommandQueue::CountOfAddress(std::string_view address) const {
    auto it = perAddress_.find(std::string(address));
    return it == perAddress_.end() ? 0 : it->second;
}

std::optional<std::string> IpCommandQueue::TakeFirst() {
    std::string first;
    if (!urgent_.empty()) {
        first = std::move(urgent_.front());
        urgent_.pop_front();
    } else if (!turns_.empty()) {
        // The address whose turn it is gives its oldest entry and, when it
        // has more, waits for its next turn behind the others.
        std::string address = std::move(turns_.front());
        turns_.pop_front();
        auto lane = lanes_.find(address);
        first = std::move(lane->second.front());
        lane->second.pop_front();
        if (lane->second.empty()) {
            lanes_.erase(lane);
        } else {
            turns_.push_back(std::move(address));
        }
    } else {
        return std::nullopt;
    }
    Counted(first, -1);
    --size_;
    return first;
}

std::optional<IpCommandQueue::Batch> IpCommandQueue::TakeNext() {
    std::optional<std::string> first = TakeFirst();
    if (!first) return std::nullopt;
    Batch batch{std::move(*first), {}};
    if (SharesTransaction(CodeOfLine(LineOf(batch.First)))) CollectPartners(batch);
    return batch;
}

void IpCommandQueue::CollectPartners(Batch& batch) {
    const std::string_view line = LineOf(batch.First);
    // Only a source's oldest entry may go: its later ones keep their place
    // behind the requests it sent before them. The taken entry's own source
    // has just had its turn.
    std::unordered_set<std::string> seen{std::string(SourceOf(batch.First))};
    std::vector<std::string> partners;
    auto partner = [&](std::string_view entry) {
        const std::string_view source = SourceOf(entry);
        const bool oldest = seen.emplace(source).second;
        return oldest && source != kOwnSource && LineOf(entry) == line;
    };
    std::deque<std::string> taken;
    // Urgent entries run before every lane, so they are each source's oldest.
    TakeFrom(urgent_, partner, taken);
    for (const std::string& address : turns_) TakeFrom(lanes_.find(address)->second, partner, taken);
    if (taken.empty()) return;
    ForgetEmptyLanes();
    for (std::string& entry : taken) {
        Counted(entry, -1);
        --size_;
        batch.Partners.push_back(std::move(entry));
    }
}

void IpCommandQueue::TakeFrom(std::deque<std::string>& from, const std::function<bool(std::string_view entry)>& match,
                              std::deque<std::string>& taken) {
    // In order, each entry asked once: a match may remember what it saw.
    std::deque<std::string> kept;
    for (std::string& entry : from) (match(entry) ? taken : kept).push_back(std::move(entry));
    from.swap(kept);
}

void IpCommandQueue::ForgetEmptyLanes() {
    std::erase_if(turns_, [&](const std::string& address) {
        auto lane = lanes_.find(address);
        if (!lane->second.empty()) return false;
        lanes_.erase(lane);
        return true;
    });
}

size_t IpCommandQueue::DropSource(std::string_view source) {
    std::deque<std::string> dropped;
    auto ofSource = [&](std::string_view entry) { return SourceOf(entry) == source; };
    TakeFrom(urgent_, ofSource, dropped);
    if (auto lane = lanes_.find(std::string(AddressOfSource(source))); lane != lanes_.end()) {
        TakeFrom(lane->second, ofSource, dropped);
        ForgetEmptyLanes();
    }
    for (const std::string& entry : dropped) Counted(entry, -1);
    size_ -= dropped.size();
    return dropped.size();
}

bool IpCommandQueue::Holds(std::string_view source, std::string_view line) const {
    const std::string entry = MakeEntry(source, line);
    if (std::find(urgent_.begin(), urgent_.end(), entry) != urgent_.end()) return true;
    auto lane = lanes_.find(std::string(AddressOfSource(source)));
    return lane != lanes_.end() && std::find(lane->second.begin(), lane->second.end(), entry) != lane->second.end();
}

std::deque<std::string> IpCommandQueue::Entries() const {
    std::deque<std::string> all(urgent_.begin(), urgent_.end());
    // The lanes in turn, one entry each round.
    for (size_t round = 0, added = 1; added > 0; ++round) {
        added = 0;
        for (const std::string& address : turns_) {
            const std::deque<std::string>& lane = lanes_.find(address)->second;
            if (round >= lane.size()) continue;
            all.push_back(lane[round]);
            ++added;
        }
    }
    return all;
}

std::deque<std::string> IpCommandQueue::TakeAll() {
    std::deque<std::string> all = Entries();
    urgent_.clear();
    lanes_.clear();
    turns_.clear();
    perSource_.clear();
    perAddress_.clear();
    size_ = 0;
    return all;
}

std::deque<std::string> IpCommandQueue::TakeIf(const std::function<bool(std::string_view entry)>& match) {
    std::deque<std::string> taken;
    for (const std::string& entry : Entries()) {
        if (match(entry)) taken.push_back(entry);
    }
    if (taken.empty()) return taken;
    std::deque<std::string> ignored;
    TakeFrom(urgent_, match, ignored);
    for (auto& [address, lane] : lanes_) TakeFrom(lane, match, ignored);
    ForgetEmptyLanes();
    for (const std::string& entry : taken) Counted(entry, -1);
    size_ -= taken.size();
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

/*
 * Holds the requests waiting for the UPS and decides which goes next. An entry is the text
 * "source|line"; urgent ones share one deque, the others wait in a lane for each address, and two
 * lists of turns, preferred and ordinary, name the lanes in serving order. A lane that exists has
 * entries and stands in exactly one of those lists, and the counts and size_ follow whatever
 * enters or leaves. Taking an entry can also bring along other sources' requests for the same
 * exchange, so one transaction serves them together.
 */
#include "server/core/IpCommandQueue.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "common/protocol/DiagCodes.h"
#include "common/protocol/InternalRequests.h"

namespace ondalink::server {

// Code 7 without parameters gives "<|007|>". The parameters are not escaped, so a '|' inside one
// would split it into two fields.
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

// "host#3" gives "host". Without a '#', find returns npos and the whole source is the address.
std::string_view AddressOfSource(std::string_view source) {
    return source.substr(0, source.find('#'));
}

std::string_view SourceOfEntry(std::string_view entry) {
    return entry.substr(0, entry.find('|'));
}

bool SharesTransaction(int32_t code) {
    using namespace protocol;  // NOLINT: the codes of the catalogue
    // These must be turned down before the ranges are tried: the second range ends with
    // MsgEventTextTable and would let it through.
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

std::string MakeEntry(std::string_view source, std::string_view line) {
    std::string entry;
    entry.reserve(source.size() + 1 + line.size());
    entry.append(source).append(1, '|').append(line);
    return entry;
}

}  // namespace

// Returns 0 for a line without the "<|" start or with a code that is not a number, so callers need
// no separate error path.
int32_t CodeOfRequestLine(std::string_view line) {
    if (line.substr(0, 2) != "<|") return 0;
    line.remove_prefix(2);
    return TryParseInt32(line.substr(0, line.find('|'))).value_or(0);
}

std::string SharedExchangeOf(std::string_view line, std::string_view driverExchange) {
    // A request line starts with "<": the two kinds of names never meet.
    if (!driverExchange.empty()) return "=" + std::string(driverExchange);
    // The name is the whole line, fields included, so two requests with the same code but
    // different fields do not share an exchange.
    if (SharesTransaction(CodeOfRequestLine(line))) return std::string(line);
    return {};
}

// Does not check the limit for an address itself; Admits or RoomFor has to be asked beforehand.
bool IpCommandQueue::Queue(std::string_view source, std::string_view line, bool urgent, const QueueTraits& traits) {
    // Only the server's own requests are refused as duplicates. A client that sends the same line
    // twice gets two entries.
    if (source == kOwnSource && Holds(source, line)) return false;
    Entry entry{MakeEntry(source, line), SharedExchangeOf(line, traits.Exchange)};
    Counted(entry.Text, 1);
    ++size_;
    if (urgent) {
        // The newest urgent entry goes first: after A and then B, B is taken before A. Urgent
        // entries have no lane but are counted like the others.
        urgent_.push_front(std::move(entry));
        return true;
    }
    auto [lane, added] = lanes_.try_emplace(std::string(AddressOfSource(source)));
    if (added) {
        lane->second.Preferred = traits.Preferred;
        (traits.Preferred ? preferredTurns_ : turns_).push_back(lane->first);
    } else if (traits.Preferred && !lane->second.Preferred) {
        // The address has just become one to prefer (its host proved the
        // password): its lane moves over, its entries keeping their order.
        lane->second.Preferred = true;
        // The address must leave the ordinary turns before it joins the preferred ones. Listed in
        // both, it would be looked up again after its lane was erased.
        std::erase(turns_, lane->first);
        preferredTurns_.push_back(lane->first);
    }
    lane->second.Entries.push_back(std::move(entry));
    return true;
}

bool IpCommandQueue::Admits(std::string_view source) const {
    return source == kOwnSource || RoomFor(AddressOfSource(source)) > 0;
}

size_t IpCommandQueue::RoomFor(std::string_view address) const {
    const size_t waiting = CountOfAddress(address);
    // Compared before subtracting because size_t cannot go below zero: with a limit of 20 and 23
    // waiting, the plain difference would wrap to a huge number.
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
        // A count that reaches zero is removed, so the maps hold just the sources and addresses
        // with something waiting and do not grow with past connections.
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

// If A has two entries and B one, the order is A1, B1, A2: after A1 the address A goes behind B,
// and B's lane disappears once B1 is taken.
std::optional<IpCommandQueue::Entry> IpCommandQueue::TakeTurn(std::deque<std::string>& turns) {
    if (turns.empty()) return std::nullopt;
    // The address whose turn it is gives its oldest entry and, when it has
    // more, waits for its next turn behind the others of its kind.
    std::string address = std::move(turns.front());
    turns.pop_front();
    auto lane = lanes_.find(address);
    // Neither the lane nor its first entry is checked, since an address in the turns has a lane
    // that is not empty.
    Entry first = std::move(lane->second.Entries.front());
    lane->second.Entries.pop_front();
    if (lane->second.Entries.empty()) {
        lanes_.erase(lane);
    } else {
        turns.push_back(std::move(address));
    }
    return first;
}

// Ordinary lanes get a turn only when no urgent and no preferred entry waits. This is the one
// place where a single entry leaves the counts, for both TakeFirst and TakeNext.
std::optional<IpCommandQueue::Entry> IpCommandQueue::TakeEntry() {
    std::optional<Entry> first;
    if (!urgent_.empty()) {
        first = std::move(urgent_.front());
        urgent_.pop_front();
    } else {
        first = TakeTurn(preferredTurns_);
        if (!first) first = TakeTurn(turns_);
    }
    if (!first) return std::nullopt;
    Counted(first->Text, -1);
    --size_;
    return first;
}

std::optional<std::string> IpCommandQueue::TakeFirst() {
    std::optional<Entry> first = TakeEntry();
    if (!first) return std::nullopt;
    return std::move(first->Text);
}

std::optional<IpCommandQueue::Batch> IpCommandQueue::TakeNext() {
    std::optional<Entry> first = TakeEntry();
    if (!first) return std::nullopt;
    // The partners are gathered before the text is moved out, because TakePartners still reads the
    // source and exchange of the first entry.
    std::vector<std::string> partners = TakePartners(*first);
    return Batch{std::move(first->Text), std::move(partners)};
}

std::vector<std::string> IpCommandQueue::TakePartners(const Entry& first) {
    std::vector<std::string> partners;
    if (first.Exchange.empty()) return partners;
    // Only a source's oldest entry may go: its later ones keep their place
    // behind the requests it sent before them. The taken entry's own source
    // has just had its turn.
    std::unordered_set<std::string> seen{std::string(SourceOf(first.Text))};
    auto partner = [&](const Entry& entry) {
        const std::string_view source = SourceOf(entry.Text);
        // Has to run for every entry, before the other tests. A source whose oldest entry needs
        // another exchange is thereby marked as seen, and its later entry stays even if its
        // exchange matches.
        const bool oldest = seen.emplace(source).second;
        return oldest && source != kOwnSource && entry.Exchange == first.Exchange;
    };
    for (Entry& entry : TakeMatching(partner)) partners.push_back(std::move(entry.Text));
    return partners;
}

// Takes matching entries out of the urgent deque and all lanes and brings turns, counts and size_
// back in step. The result runs lane by lane, not in serving order.
std::deque<IpCommandQueue::Entry> IpCommandQueue::TakeMatching(const Match& match) {
    std::deque<Entry> taken;
    // Urgent entries run before every lane, so they are each source's oldest.
    TakeFrom(urgent_, match, taken);
    for (auto& [address, lane] : lanes_) TakeFrom(lane.Entries, match, taken);
    if (taken.empty()) return taken;
    ForgetEmptyLanes();
    for (const Entry& entry : taken) Counted(entry.Text, -1);
    size_ -= taken.size();
    return taken;
}

void IpCommandQueue::TakeFrom(std::deque<Entry>& from, const Match& match, std::deque<Entry>& taken) {
    // In order, each entry asked once: a match may remember what it saw.
    std::deque<Entry> kept;
    for (Entry& entry : from) (match(entry) ? taken : kept).push_back(std::move(entry));
    from.swap(kept);
}

void IpCommandQueue::ForgetEmptyLanes() {
    // Erases the lane as it reports it empty, so lane and turn vanish together. Each address may
    // be asked only once, as a second lookup would find no lane.
    auto empty = [&](const std::string& address) {
        auto lane = lanes_.find(address);
        if (!lane->second.Entries.empty()) return false;
        lanes_.erase(lane);
        return true;
    };
    std::erase_if(preferredTurns_, empty);
    std::erase_if(turns_, empty);
}

// Other sources of the same address share the lane, so entries are picked by full source and the
// lane survives if any of theirs remain. Only that one lane needs searching.
size_t IpCommandQueue::DropSource(std::string_view source) {
    std::deque<Entry> dropped;
    auto ofSource = [&](const Entry& entry) { return SourceOf(entry.Text) == source; };
    TakeFrom(urgent_, ofSource, dropped);
    if (auto lane = lanes_.find(std::string(AddressOfSource(source))); lane != lanes_.end()) {
        TakeFrom(lane->second.Entries, ofSource, dropped);
        ForgetEmptyLanes();
    }
    for (const Entry& entry : dropped) Counted(entry.Text, -1);
    size_ -= dropped.size();
    return dropped.size();
}

bool IpCommandQueue::Holds(std::string_view source, std::string_view line) const {
    const std::string text = MakeEntry(source, line);
    auto same = [&](const Entry& entry) { return entry.Text == text; };
    if (std::any_of(urgent_.begin(), urgent_.end(), same)) return true;
    auto lane = lanes_.find(std::string(AddressOfSource(source)));
    return lane != lanes_.end() && std::any_of(lane->second.Entries.begin(), lane->second.Entries.end(), same);
}

// Lists the entries as they would be taken if nothing new arrived. With a preferred lane P1, P2
// and ordinary lanes A1, A2 and B1, the result is P1, P2, A1, B1, A2. The pointers lead into the
// queue and hold only until it changes.
std::deque<const IpCommandQueue::Entry*> IpCommandQueue::Ordered() const {
    std::deque<const Entry*> all;
    for (const Entry& entry : urgent_) all.push_back(&entry);
    // The lanes of each kind in turn, one entry each round.
    for (const std::deque<std::string>* turns : {&preferredTurns_, &turns_}) {
        // added starts at 1 just to enter the first round; a round in which no lane had an entry
        // left ends the loop.
        for (size_t round = 0, added = 1; added > 0; ++round) {
            added = 0;
            for (const std::string& address : *turns) {
                const std::deque<Entry>& lane = lanes_.find(address)->second.Entries;
                if (round >= lane.size()) continue;
                all.push_back(&lane[round]);
                ++added;
            }
        }
    }
    return all;
}

std::deque<std::string> IpCommandQueue::Entries() const {
    std::deque<std::string> all;
    for (const Entry* entry : Ordered()) all.push_back(entry->Text);
    return all;
}

std::deque<std::string> IpCommandQueue::TakeAll() {
    // Copied in serving order before the clearing below, which destroys the entries the order is
    // read from.
    std::deque<std::string> all = Entries();
    urgent_.clear();
    lanes_.clear();
    preferredTurns_.clear();
    turns_.clear();
    perSource_.clear();
    perAddress_.clear();
    size_ = 0;
    return all;
}

// Asks match in two passes: the first copies the texts in serving order, the second removes the
// entries through TakeMatching. So match must give the same answer for the same entry both times,
// or the returned list and the removed entries would differ.
std::deque<std::string> IpCommandQueue::TakeIf(const std::function<bool(std::string_view entry)>& match) {
    std::deque<std::string> taken;
    for (const Entry* entry : Ordered()) {
        if (match(entry->Text)) taken.push_back(entry->Text);
    }
    if (taken.empty()) return taken;
    TakeMatching([&](const Entry& entry) { return match(entry.Text); });
    return taken;
}

// "host#3|<|401|1|>" gives the source "host#3", the code 401 and the parameters "401" and "1": the
// code stays as the first parameter. On false, parts is left untouched. A code that is not a
// number gives 0 and still returns true.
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

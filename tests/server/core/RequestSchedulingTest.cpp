// Which request runs next when many peers queue at once: the bound of each
// peer address, the turns of the addresses (preferred ones first), the reads
// that one exchange answers, and those answered from the record of an
// exchange that ran within the last poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/core/ExchangeRecords.h"
#include "server/core/IpCommandQueue.h"
#include "tests/server/CoreRig.h"

namespace ondalink::server {
namespace {

// One entry as it is handed to the queue. The defaults make it a client's ordinary request with no
// named exchange, so a row spells out only what matters to it.
struct Queued {
    const char* source;
    const char* line;
    bool urgent = false;
    // The driver's name of the exchange ("" for none), and whether the
    // address is one to prefer.
    const char* exchange = "";
    bool preferred = false;
};

void Fill(IpCommandQueue& queue, const std::vector<Queued>& entries) {
    for (const Queued& e : entries) {
        // An ASSERT in a helper returns from the helper only: the test goes on with a queue filled
        // in part, and the message names the entry that was refused.
        ASSERT_TRUE(queue.Queue(e.source, e.line, e.urgent, {e.exchange, e.preferred})) << e.source << e.line;
    }
}

// Entries() gives the order in which entries will be handed out, not the order they came in; the
// tests compare it with what TakeFirst then returns.
std::vector<std::string> Listed(const IpCommandQueue& queue) {
    const std::deque<std::string> entries = queue.Entries();
    return {entries.begin(), entries.end()};
}

// A queue filled with the entries given: the first batch it hands out (its
// first entry and the entries that go along), and what stays queued.
struct BatchCase {
    const char* name;
    std::vector<Queued> queued;
    std::string first;
    std::vector<std::string> partners;
    std::vector<std::string> left;
};

// Takes one batch from a freshly filled queue and checks it against the row, then checks that the
// counts kept for each source agree with the entries left.
void ExpectFirstBatch(const BatchCase& c) {
    IpCommandQueue queue;
    Fill(queue, c.queued);
    std::optional<IpCommandQueue::Batch> batch = queue.TakeNext();
    ASSERT_TRUE(batch) << c.name;
    EXPECT_EQ(batch->First, c.first) << c.name;
    std::vector<std::string> partners = batch->Partners;
    // The order of the partners is left open, so a row must list them sorted. The entries left are
    // compared as they stand, in the order of their turns.
    std::sort(partners.begin(), partners.end());
    EXPECT_EQ(partners, c.partners) << c.name;
    EXPECT_EQ(Listed(queue), c.left) << c.name;
    EXPECT_EQ(queue.Size(), c.left.size()) << c.name;
    for (const Queued& q : c.queued) {
        const std::string source = q.source;
        const size_t left = static_cast<size_t>(std::count_if(
            c.left.begin(), c.left.end(), [&](const std::string& e) { return e.rfind(source + "|", 0) == 0; }));
        EXPECT_EQ(queue.CountOf(source), left) << c.name << " " << source;
    }
}

std::vector<std::string> TakeEverything(IpCommandQueue& queue) {
    std::vector<std::string> order;
    while (std::optional<std::string> entry = queue.TakeFirst()) order.push_back(*entry);
    return order;
}

TEST(RequestSchedulingTest, AddressesTakeTurnsAndEachConnectionKeepsItsOrder) {
    struct Case {
        const char* name;
        std::vector<Queued> queued;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"a host that queued first does not keep the UPS",
         {{"10.0.0.7#1", "<|102|>"}, {"10.0.0.7#1", "<|103|>"}, {"10.0.0.7#2", "<|104|>"}, {"10.0.0.8#1", "<|106|>"}},
         {"10.0.0.7#1|<|102|>", "10.0.0.8#1|<|106|>", "10.0.0.7#1|<|103|>", "10.0.0.7#2|<|104|>"}},
        {"three hosts, one entry each a round",
         {{"10.0.0.7#1", "<|102|>"},
          {"10.0.0.7#1", "<|103|>"},
          {"10.0.0.8#4", "<|106|>"},
          {"10.0.0.8#4", "<|107|>"},
          {"10.0.0.9#2", "<|108|>"}},
         {"10.0.0.7#1|<|102|>", "10.0.0.8#4|<|106|>", "10.0.0.9#2|<|108|>", "10.0.0.7#1|<|103|>",
          "10.0.0.8#4|<|107|>"}},
        {"urgent entries first, newest first, then the turns",
         {{"10.0.0.7#1", "<|102|>"}, {"@", "<|101|>", true}, {"10.0.0.8#1", "<|103|>"}, {"@", "<|001|>", true}},
         {"@|<|001|>", "@|<|101|>", "10.0.0.7#1|<|102|>", "10.0.0.8#1|<|103|>"}},
    };
    for (const Case& c : cases) {
        IpCommandQueue queue;
        Fill(queue, c.queued);
        std::vector<std::string> expected(c.order.begin(), c.order.end());
        // Looking at the order must not change it: the list is read first, and taking the entries
        // one by one has to give the same.
        EXPECT_EQ(Listed(queue), expected) << c.name;
        EXPECT_EQ(TakeEverything(queue), expected) << c.name;
        EXPECT_TRUE(queue.Empty()) << c.name;
    }
}

TEST(RequestSchedulingTest, AnAddressIsAdmittedUpToItsBoundWhateverItsConnections) {
    // A bound of 3 entries for each address, small enough to reach with three connections.
    IpCommandQueue queue(3);
    EXPECT_TRUE(queue.Admits("10.0.0.7#1"));
    queue.Queue("10.0.0.7#1", "<|106|>", false);
    queue.Queue("10.0.0.7#2", "<|106|>", false);
    queue.Queue("10.0.0.7#3", "<|106|>", true);  // an urgent one counts too
    EXPECT_EQ(queue.CountOfAddress("10.0.0.7"), 3u);
    // Room is the bound less the waiting entries of the address, over all its connections: 3 - 3 =
    // 0 here.
    EXPECT_EQ(queue.RoomFor("10.0.0.7"), 0u);
    EXPECT_FALSE(queue.Admits("10.0.0.7#1"));
    EXPECT_FALSE(queue.Admits("10.0.0.7#9")) << "a new connection of the host is no way round";
    EXPECT_TRUE(queue.Admits("10.0.0.8#1")) << "other hosts are not held";
    EXPECT_TRUE(queue.Admits("10.0.0.70#1")) << "an address is not a prefix";
    // The server's own requests are never held back, and do not count.
    queue.Queue("@", "<|101|>", true);
    // The request "@" just queued is counted nowhere, so the server cannot block itself however
    // many of its own are waiting.
    EXPECT_TRUE(queue.Admits("@"));
    EXPECT_EQ(queue.CountOfAddress("@"), 0u);
    // One leaves: room for one.
    ASSERT_TRUE(queue.TakeFirst());  // @ 101
    EXPECT_FALSE(queue.Admits("10.0.0.7#1"));
    // This takes the urgent entry of #3, which goes before the two ordinary ones. Entries of #1
    // and #2 stay, so the room is 3 - 2 = 1.
    ASSERT_TRUE(queue.TakeFirst());
    EXPECT_EQ(queue.RoomFor("10.0.0.7"), 1u);
    EXPECT_TRUE(queue.Admits("10.0.0.7#4"));
    // A connection's entries dropped give their room back.
    EXPECT_EQ(queue.DropSource("10.0.0.7#1"), 1u);
    EXPECT_EQ(queue.RoomFor("10.0.0.7"), 2u);
    queue.TakeAll();
    EXPECT_EQ(queue.RoomFor("10.0.0.7"), 3u);
}

// A partner must be a read with the same line, from another connection, and the oldest entry
// waiting there. Taking one from further back would answer a connection out of its order. Writes,
// the battery test and tables that are emptied by sending run once for each request, because a
// shared run would leave the others without their own effect or data.
TEST(RequestSchedulingTest, IdenticalReadsAtTheHeadOfTheirConnectionsShareOneTransaction) {
    using Case = BatchCase;
    const Case cases[] = {
        {"the same read of other connections and hosts goes along",
         {{"10.0.0.7#1", "<|106|>"}, {"10.0.0.8#1", "<|106|>"}, {"10.0.0.7#2", "<|106|>"}, {"10.0.0.9#1", "<|103|>"}},
         "10.0.0.7#1|<|106|>",
         {"10.0.0.7#2|<|106|>", "10.0.0.8#1|<|106|>"},
         {"10.0.0.9#1|<|103|>"}},
        {"not one that waits behind another request of its connection",
         {{"10.0.0.7#1", "<|106|>"}, {"10.0.0.8#1", "<|103|>"}, {"10.0.0.8#1", "<|106|>"}},
         "10.0.0.7#1|<|106|>",
         {},
         {"10.0.0.8#1|<|103|>", "10.0.0.8#1|<|106|>"}},
        {"not the next one of the taken entry's own connection",
         {{"10.0.0.7#1", "<|106|>"}, {"10.0.0.7#1", "<|106|>"}},
         "10.0.0.7#1|<|106|>",
         {},
         {"10.0.0.7#1|<|106|>"}},
        {"one of a connection's identical requests at most",
         {{"10.0.0.7#1", "<|109|>"}, {"10.0.0.8#1", "<|109|>"}, {"10.0.0.8#1", "<|109|>"}},
         "10.0.0.7#1|<|109|>",
         {"10.0.0.8#1|<|109|>"},
         {"10.0.0.8#1|<|109|>"}},
        {"fields must be the same",
         {{"10.0.0.7#1", "<|151|1|>"}, {"10.0.0.8#1", "<|151|2|>"}, {"10.0.0.9#1", "<|151|1|>"}},
         "10.0.0.7#1|<|151|1|>",
         {"10.0.0.9#1|<|151|1|>"},
         {"10.0.0.8#1|<|151|2|>"}},
        {"writes each run on their own",
         {{"10.0.0.7#1", "<|303|1|>"}, {"10.0.0.8#1", "<|303|1|>"}},
         "10.0.0.7#1|<|303|1|>",
         {},
         {"10.0.0.8#1|<|303|1|>"}},
        {"tables emptied once sent are read for each",
         {{"10.0.0.7#1", "<|136|>"}, {"10.0.0.8#1", "<|136|>"}},
         "10.0.0.7#1|<|136|>",
         {},
         {"10.0.0.8#1|<|136|>"}},
        {"the battery test runs for each",
         {{"10.0.0.7#1", "<|400|>"}, {"10.0.0.8#1", "<|400|>"}},
         "10.0.0.7#1|<|400|>",
         {},
         {"10.0.0.8#1|<|400|>"}},
        {"clients' reads go with the server's own, never the other way",
         {{"10.0.0.7#1", "<|109|>"}, {"@", "<|109|>", true}},
         "@|<|109|>",
         {"10.0.0.7#1|<|109|>"},
         {}},
        {"an urgent client entry is its connection's oldest",
         {{"10.0.0.7#1", "<|106|>"}, {"10.0.0.8#1", "<|106|>", true}, {"10.0.0.8#1", "<|103|>"}},
         "10.0.0.8#1|<|106|>",
         {"10.0.0.7#1|<|106|>"},
         {"10.0.0.8#1|<|103|>"}},
    };
    // Each row gets a queue of its own, so the turns of one row do not carry over to the next.
    for (const Case& c : cases) ExpectFirstBatch(c);
}

TEST(RequestSchedulingTest, PreferredLanesGoBeforeTheOthersAndEachKeepsItsTurns) {
    struct Case {
        const char* name;
        std::vector<Queued> queued;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"this computer and a proven host before hosts that queued earlier",
         {{"10.0.0.7#1", "<|102|>"},
          {"10.0.0.8#1", "<|103|>"},
          {"127.0.0.1#1", "<|106|>", false, "", true},
          {"10.0.0.9#2", "<|104|>", false, "", true},
          {"127.0.0.1#1", "<|107|>", false, "", true}},
         {"127.0.0.1#1|<|106|>", "10.0.0.9#2|<|104|>", "127.0.0.1#1|<|107|>", "10.0.0.7#1|<|102|>",
          "10.0.0.8#1|<|103|>"}},
        {"urgent entries still go first",
         {{"127.0.0.1#1", "<|106|>", false, "", true}, {"@", "<|101|>", true}, {"10.0.0.7#1", "<|400|>", true}},
         {"10.0.0.7#1|<|400|>", "@|<|101|>", "127.0.0.1#1|<|106|>"}},
        {"an address that proves moves its lane over in the order it queued",
         {{"10.0.0.7#1", "<|102|>"},
          {"10.0.0.8#1", "<|106|>"},
          {"10.0.0.7#1", "<|103|>"},
          {"10.0.0.7#2", "<|104|>", false, "", true}},
         {"10.0.0.7#1|<|102|>", "10.0.0.7#1|<|103|>", "10.0.0.7#2|<|104|>", "10.0.0.8#1|<|106|>"}},
    };
    for (const Case& c : cases) {
        IpCommandQueue queue;
        Fill(queue, c.queued);
        EXPECT_EQ(Listed(queue), c.order) << c.name;
        EXPECT_EQ(TakeEverything(queue), c.order) << c.name;
    }
    // The bound of an address holds for a preferred one too.
    IpCommandQueue queue(2);
    // Two connections use up the bound of 2. Preference changes the order of an address but gives
    // it no more room.
    Fill(queue, {{"127.0.0.1#1", "<|106|>", false, "", true}, {"127.0.0.1#2", "<|106|>", false, "", true}});
    EXPECT_FALSE(queue.Admits("127.0.0.1#3"));
}

// With a named exchange the lines no longer have to match: 102, 103 and 110 all need "Q1" and go
// in one batch. The rule about the head of a connection still holds, so the 103 behind a 109 stays
// where it is. An entry of the server's own may lead a batch but does not join one, even with the
// same exchange.
TEST(RequestSchedulingTest, ReadsThatNeedOneExchangeShareItWhateverTheirLines) {
    using Case = BatchCase;
    const Case cases[] = {
        {"different reads of one status inquiry",
         {{"10.0.0.7#1", "<|102|>", false, "Q1"},
          {"10.0.0.8#1", "<|103|>", false, "Q1"},
          {"10.0.0.9#1", "<|110|>", false, "Q1"},
          {"10.0.0.9#2", "<|109|>"}},
         "10.0.0.7#1|<|102|>",
         {"10.0.0.8#1|<|103|>", "10.0.0.9#1|<|110|>"},
         {"10.0.0.9#2|<|109|>"}},
        {"the server's poll takes the clients' reads of its exchange along",
         {{"10.0.0.7#1", "<|106|>", false, "Q1"}, {"10.0.0.8#1", "<|102|>", false, "Q1"}, {"@", "<|101|>", true, "Q1"}},
         "@|<|101|>",
         {"10.0.0.7#1|<|106|>", "10.0.0.8#1|<|102|>"},
         {}},
        {"another exchange waits for its own",
         {{"10.0.0.7#1", "<|106|>", false, "Q1"}, {"10.0.0.8#1", "<|100|>", false, "I"}},
         "10.0.0.7#1|<|106|>",
         {},
         {"10.0.0.8#1|<|100|>"}},
        {"a read without a name shares its line only",
         {{"10.0.0.7#1", "<|109|>"}, {"10.0.0.8#1", "<|109|>"}, {"10.0.0.9#1", "<|108|>"}},
         "10.0.0.7#1|<|109|>",
         {"10.0.0.8#1|<|109|>"},
         {"10.0.0.9#1|<|108|>"}},
        {"a named read behind another request of its connection keeps its place",
         {{"10.0.0.7#1", "<|102|>", false, "Q1"}, {"10.0.0.8#1", "<|109|>"}, {"10.0.0.8#1", "<|103|>", false, "Q1"}},
         "10.0.0.7#1|<|102|>",
         {},
         {"10.0.0.8#1|<|109|>", "10.0.0.8#1|<|103|>"}},
        {"the server's own are never taken along",
         {{"10.0.0.7#1", "<|106|>", false, "Q1"}, {"@", "<|001|>", false, "Q1"}},
         "10.0.0.7#1|<|106|>",
         {},
         {"@|<|001|>"}},
    };
    for (const Case& c : cases) ExpectFirstBatch(c);
}

// Completions are replayed in order and then one read is asked for. An empty exchange name stands
// for something other than a shared read: once completed it makes older records useless, and while
// it runs nothing is answered from a record.
TEST(RequestSchedulingTest, ARecordAnswersAClientsReadForOnePollAfterItsExchange) {
    struct Completion {
        const char* exchange;
        int64_t ms;
    };
    struct Case {
        const char* name;
        std::vector<Completion> completed;
        const char* source;
        const char* exchange;
        int64_t nowMs;
        bool answers;
        // The exchange of a transaction started since (nullptr: none).
        const char* started = nullptr;
    };
    // The age must stay below this: an exchange that ended at 5000 answers at 5999 and no longer
    // at 6000. With several completions the last one counts, so 6400 is only 900 ms after 5500.
    constexpr int64_t kPeriod = 1000;
    const Case cases[] = {
        {"within the period", {{"=Q1", 5000}}, "10.0.0.7#1", "=Q1", 5999, true},
        {"at the exchange's end", {{"=Q1", 5000}}, "10.0.0.7#1", "=Q1", 5000, true},
        {"a period later", {{"=Q1", 5000}}, "10.0.0.7#1", "=Q1", 6000, false},
        {"the latest exchange counts", {{"=Q1", 3000}, {"=Q1", 5500}}, "10.0.0.7#1", "=Q1", 6400, true},
        {"never ran", {}, "10.0.0.7#1", "=Q1", 10, false},
        {"another exchange's record", {{"=I", 5000}}, "10.0.0.7#1", "=Q1", 5100, false},
        {"a read of its own line", {{"<|109|>", 5000}}, "10.0.0.7#1", "<|109|>", 5100, true},
        {"a write since", {{"=Q1", 5000}, {"", 5200}}, "10.0.0.7#1", "=Q1", 5300, false},
        {"a read since the write", {{"", 5000}, {"=Q1", 5200}}, "10.0.0.7#1", "=Q1", 5300, true},
        {"the server's own always run", {{"=Q1", 5000}}, "@", "=Q1", 5100, false},
        {"a request that shares nothing", {{"", 5000}}, "10.0.0.7#1", "", 5100, false},
        {"while a write runs", {{"=Q1", 5000}}, "10.0.0.7#1", "=Q1", 5100, false, ""},
        {"while a read runs", {{"=Q1", 5000}}, "10.0.0.7#1", "=Q1", 5100, true, "=I"},
    };
    for (const Case& c : cases) {
        ExchangeRecords records;
        for (const Completion& done : c.completed) records.Completed(done.exchange, done.ms);
        // nullptr and "" mean different things here: the first starts nothing, the second starts a
        // write. Testing the pointer and not the text keeps them apart.
        if (c.started) records.Started(c.started);
        EXPECT_EQ(records.Answers(c.source, c.exchange, c.nowMs, kPeriod), c.answers) << c.name;
        // After the link is lost no record may answer, so the same question must get false in each
        // row, also where it was true a moment ago.
        records.ForgetAll();
        EXPECT_FALSE(records.Answers(c.source, c.exchange, c.nowMs, kPeriod)) << c.name << ", the link lost";
    }
    // A named exchange gets "=" in front, which keeps it apart from lines used as keys. A read
    // without a name is keyed by its line, and a write gives "", which shares nothing.
    EXPECT_EQ(SharedExchangeOf("<|106|>", "Q1"), "=Q1");
    EXPECT_EQ(SharedExchangeOf("<|151|1|>", ""), "<|151|1|>");
    EXPECT_EQ(SharedExchangeOf("<|303|1|>", ""), "");
}

TEST(RequestSchedulingTest, SourcesAndTheirAddresses) {
    // The address is the part before "#", or the whole source when there is none. The source of an
    // entry ends at its first bar, so the bars of the line do not matter.
    EXPECT_EQ(AddressOfSource("10.0.0.7#12"), "10.0.0.7");
    EXPECT_EQ(AddressOfSource("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(AddressOfSource("@"), "@");
    EXPECT_EQ(SourceOfEntry("10.0.0.7#12|<|106|>"), "10.0.0.7#12");
}

// The core on the fake clock against the simulated Megatec UPS, where 102,
// 103 and 106 each need the one status inquiry "Q1".
class SharedTransactionTest : public test::CoreRig {
protected:
    // Started and identified, the server's own polls stopped, the record of
    // the last one older than a poll period (1 s).
    void StartBetweenPolls() {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(RunUntil([&] { return Count(2) == 1; }, 5000));
        // Stopping the main timer comes before the wait: with polls going on, the 1500 ms would
        // not make the last record older than a second.
        timers.mainEnabled = false;
        Run(1500);
        // The start leaves its own lines in sent, which would otherwise show up among the replies.
        sent.clear();
        service->serverLock = &Core().Lock();
    }
    void Ask(const std::vector<std::pair<const char*, const char*>>& requests) {
        // The lock is held over the whole list, so the requests are all waiting before the first
        // can run, and it is let go on return, before time moves on.
        std::lock_guard lock(Core().Lock());
        for (const auto& [source, line] : requests) ASSERT_TRUE(Core().QueueIpCommand(source, line, false));
    }
    void Drain(int64_t ms = 5000) {
        // An empty queue is not enough: an entry leaves it when its exchange begins, so the
        // request still under way must end too.
        ASSERT_TRUE(RunUntil([&] { return Core().Queue().Empty() && !Core().RequestPending(); }, ms));
    }
    // The replies sent since the last clear, sorted; the settles apart.
    std::vector<std::string> Replies() const {
        std::vector<std::string> replies;
        for (const std::string& s : sent) {
            if (s.rfind("settled", 0) != 0) replies.push_back(s);
        }
        // Sorted because replies within one batch have no promised order. Expected lists must be
        // sorted as well, and each reply ends with a space after its code.
        std::sort(replies.begin(), replies.end());
        return replies;
    }
    // Each source named must have made exactly one request since sent was last emptied. A second
    // settle would release the same request twice, and a missing one would leave it counted as
    // pending.
    void ExpectSettledOnceOutsideTheLock(const std::vector<const char*>& sources) {
        for (const char* source : sources) {
            EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("settled ") + source), 1) << source;
            EXPECT_EQ(Core().PendingRequests(source), 0u) << source;
        }
        for (const std::string& s : sent) EXPECT_EQ(s.find("under the lock"), std::string::npos) << s;
    }
};

TEST_F(SharedTransactionTest, OneStatusInquiryAnswersEveryReadThatNeedsItEachWithItsOwnReply) {
    StartBetweenPolls();
    // Starting up has written "Q1" already, so only the difference counts.
    const int before = WritesOf("Q1\r");
    Ask({{"10.0.0.7#1", "<|106|>"},
         {"10.0.0.7#2", "<|106|>"},
         {"10.0.0.8#1", "<|102|>"},
         {"10.0.0.9#3", "<|103|>"},
         {"10.0.0.9#4", "<|106|>"}});
    Drain();
    // Five connections on three addresses ask for three different codes, and all of them go out in
    // one batch.
    EXPECT_EQ(WritesOf("Q1\r") - before, 1);
    EXPECT_EQ(Replies(), (std::vector<std::string>{"10.0.0.7#1 106 ", "10.0.0.7#2 106 ", "10.0.0.8#1 102 ",
                                                   "10.0.0.9#3 103 ", "10.0.0.9#4 106 "}));
    ExpectSettledOnceOutsideTheLock({"10.0.0.7#1", "10.0.0.7#2", "10.0.0.8#1", "10.0.0.9#3", "10.0.0.9#4"});
}

TEST_F(SharedTransactionTest, AReadWithinAPollOfItsExchangeIsAnsweredFromTheRecord) {
    StartBetweenPolls();
    const int before = WritesOf("Q1\r");
    Ask({{"10.0.0.7#1", "<|106|>"}});
    Drain();
    ASSERT_EQ(WritesOf("Q1\r") - before, 1) << "the record was older than a poll";
    // Still within the period of 1000 ms, counted from the end of the exchange.
    Run(500);
    {
        // AnswersFromRecord is asked under the core's lock; the block ends before Ask, which takes
        // the lock itself.
        std::lock_guard lock(Core().Lock());
        EXPECT_TRUE(Core().AnswersFromRecord("10.0.0.8#1", "<|103|>"));
        EXPECT_FALSE(Core().AnswersFromRecord("@", "<|101|>")) << "the server's own polls always run";
        EXPECT_FALSE(Core().AnswersFromRecord("10.0.0.8#1", "<|100|>")) << "another exchange";
    }
    // Queued all the same (a connection with requests waiting): answered
    // from the record when their turn comes.
    Ask({{"10.0.0.8#1", "<|103|>"}, {"10.0.0.9#1", "<|102|>"}, {"10.0.0.9#1", "<|106|>"}});
    Drain();
    EXPECT_EQ(WritesOf("Q1\r") - before, 1);
    EXPECT_EQ(Replies(),
              (std::vector<std::string>{"10.0.0.7#1 106 ", "10.0.0.8#1 103 ", "10.0.0.9#1 102 ", "10.0.0.9#1 106 "}));
    ExpectSettledOnceOutsideTheLock({"10.0.0.7#1", "10.0.0.8#1"});
    // A poll period after the exchange: a new one.
    Run(600);
    {
        std::lock_guard lock(Core().Lock());
        EXPECT_FALSE(Core().AnswersFromRecord("10.0.0.8#1", "<|103|>"));
    }
    Ask({{"10.0.0.8#1", "<|103|>"}});
    Drain();
    EXPECT_EQ(WritesOf("Q1\r") - before, 2);
    // The server's own polls go on whatever the record: one a second.
    timers.mainEnabled = true;
    const int polled = WritesOf("Q1\r");
    Run(3000);
    EXPECT_GE(WritesOf("Q1\r") - polled, 3);
}

TEST_F(SharedTransactionTest, AnswersFromTheRecordLetGoOfTheLockEveryFewAndGoOnAtOnce) {
    StartBetweenPolls();
    Ask({{"10.0.0.7#1", "<|106|>"}});
    Drain();
    sent.clear();
    const int before = WritesOf("Q1\r");
    // Ten more than one tick may answer, so the first tick fills its share and the second has a
    // rest to deal with.
    constexpr size_t kAsked = kAnswersPerCommandTick + 10;
    std::vector<std::string> sources;
    // Each request comes from an address of its own, so the bound for one address does not come
    // into play.
    for (size_t i = 0; i < kAsked; ++i) sources.push_back("10.0.1." + std::to_string(i) + "#1");
    {
        std::lock_guard lock(Core().Lock());
        for (const std::string& source : sources) ASSERT_TRUE(Core().QueueIpCommand(source, "<|102|>", false));
    }
    const int kicks = timers.kicks;
    Core().CommandTick();
    EXPECT_EQ(Replies().size(), kAnswersPerCommandTick);
    EXPECT_EQ(Core().Queue().Size(), kAsked - kAnswersPerCommandTick);
    // The core has to ask for another tick itself when it stops early; without that the ten left
    // over would sit until the timer's next turn.
    EXPECT_GT(timers.kicks, kicks) << "the rest must not wait for the next period";
    Core().CommandTick();
    EXPECT_EQ(Replies().size(), kAsked);
    EXPECT_EQ(WritesOf("Q1\r"), before);
    ExpectSettledOnceOutsideTheLock({"10.0.1.0#1", "10.0.1.73#1"});
}

TEST_F(SharedTransactionTest, AWriteMakesTheRecordOld) {
    // A poll a minute: a record stands for a minute, longer than the test.
    Set("SrvPollingUps", 60);
    StartBetweenPolls();
    Ask({{"10.0.0.7#1", "<|106|>"}});
    Drain();
    // Taken after the first read, which may or may not have needed an exchange of its own; from
    // here on a valid record is certain.
    const int before = WritesOf("Q1\r");
    Ask({{"10.0.0.7#2", "<|106|>"}});
    Drain();
    ASSERT_EQ(WritesOf("Q1\r"), before) << "answered from the record";
    // The battery test (400: "T", its 12 s, then its own status inquiry)
    // is no read: whatever it changed, the next read asks the UPS again.
    Ask({{"127.0.0.1#1", "<|400|>"}});
    // The default limit of 5 s would end before the 12 s of the battery test.
    Drain(20000);
    ASSERT_EQ(WritesOf("T\r"), 1);
    // Counted after the test's own inquiry. That one must not serve as a record, so the read that
    // follows adds exactly one more.
    const int afterTest = WritesOf("Q1\r");
    Ask({{"10.0.0.8#1", "<|106|>"}});
    Drain();
    EXPECT_EQ(WritesOf("Q1\r") - afterTest, 1);
}

}  // namespace
}  // namespace ondalink::server

// Which request runs next when many peers queue at once: the bound of each
// peer address, the turns of the addresses, and the identical reads that one
// transaction answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/core/IpCommandQueue.h"
#include "tests/server/CoreRig.h"

namespace ondalink::server {
namespace {

struct Queued {
    const char* source;
    const char* line;
    bool urgent = false;
};

void Fill(IpCommandQueue& queue, const std::vector<Queued>& entries) {
    for (const Queued& e : entries) ASSERT_TRUE(queue.Queue(e.source, e.line, e.urgent)) << e.source << e.line;
}

std::vector<std::string> Listed(const IpCommandQueue& queue) {
    const std::deque<std::string> entries = queue.Entries();
    return {entries.begin(), entries.end()};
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
        EXPECT_EQ(Listed(queue), expected) << c.name;
        EXPECT_EQ(TakeEverything(queue), expected) << c.name;
        EXPECT_TRUE(queue.Empty()) << c.name;
    }
}

TEST(RequestSchedulingTest, AnAddressIsAdmittedUpToItsBoundWhateverItsConnections) {
    IpCommandQueue queue(3);
    EXPECT_TRUE(queue.Admits("10.0.0.7#1"));
    queue.Queue("10.0.0.7#1", "<|106|>", false);
    queue.Queue("10.0.0.7#2", "<|106|>", false);
    queue.Queue("10.0.0.7#3", "<|106|>", true);  // an urgent one counts too
    EXPECT_EQ(queue.CountOfAddress("10.0.0.7"), 3u);
    EXPECT_EQ(queue.RoomFor("10.0.0.7"), 0u);
    EXPECT_FALSE(queue.Admits("10.0.0.7#1"));
    EXPECT_FALSE(queue.Admits("10.0.0.7#9")) << "a new connection of the host is no way round";
    EXPECT_TRUE(queue.Admits("10.0.0.8#1")) << "other hosts are not held";
    EXPECT_TRUE(queue.Admits("10.0.0.70#1")) << "an address is not a prefix";
    // The server's own requests are never held back, and do not count.
    queue.Queue("@", "<|101|>", true);
    EXPECT_TRUE(queue.Admits("@"));
    EXPECT_EQ(queue.CountOfAddress("@"), 0u);
    // One leaves: room for one.
    ASSERT_TRUE(queue.TakeFirst());  // @ 101
    EXPECT_FALSE(queue.Admits("10.0.0.7#1"));
    ASSERT_TRUE(queue.TakeFirst());
    EXPECT_EQ(queue.RoomFor("10.0.0.7"), 1u);
    EXPECT_TRUE(queue.Admits("10.0.0.7#4"));
    // A connection's entries dropped give their room back.
    EXPECT_EQ(queue.DropSource("10.0.0.7#1"), 1u);
    EXPECT_EQ(queue.RoomFor("10.0.0.7"), 2u);
    queue.TakeAll();
    EXPECT_EQ(queue.RoomFor("10.0.0.7"), 3u);
}

TEST(RequestSchedulingTest, IdenticalReadsAtTheHeadOfTheirConnectionsShareOneTransaction) {
    struct Case {
        const char* name;
        std::vector<Queued> queued;
        std::string first;
        std::vector<std::string> partners;
        std::vector<std::string> left;
    };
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
    for (const Case& c : cases) {
        IpCommandQueue queue;
        Fill(queue, c.queued);
        std::optional<IpCommandQueue::Batch> batch = queue.TakeNext();
        ASSERT_TRUE(batch) << c.name;
        EXPECT_EQ(batch->First, c.first) << c.name;
        std::vector<std::string> partners = batch->Partners;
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
}

TEST(RequestSchedulingTest, SourcesAndTheirAddresses) {
    EXPECT_EQ(AddressOfSource("10.0.0.7#12"), "10.0.0.7");
    EXPECT_EQ(AddressOfSource("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(AddressOfSource("@"), "@");
    EXPECT_EQ(SourceOfEntry("10.0.0.7#12|<|106|>"), "10.0.0.7#12");
}

// The core: one transaction, a reply for each connection that asked.
class SharedTransactionTest : public test::CoreRig {};

TEST_F(SharedTransactionTest, OneStatusInquiryAnswersEveryConnectionThatAskedTheSameRead) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntil([&] { return Count(2) == 1; }, 5000));
    // Between two polls: no poll of the server's own comes in the middle.
    timers.mainEnabled = false;
    Run(500);
    const int before = WritesOf("Q1\r");
    sent.clear();
    {
        std::lock_guard lock(Core().Lock());
        for (const char* source : {"10.0.0.7#1", "10.0.0.7#2", "10.0.0.8#1", "10.0.0.9#3"}) {
            ASSERT_TRUE(Core().QueueIpCommand(source, "<|106|>", false));
        }
        ASSERT_TRUE(Core().QueueIpCommand("10.0.0.9#4", "<|103|>", false));
    }
    ASSERT_TRUE(RunUntil([&] { return Core().Queue().Empty() && !Core().RequestPending(); }, 5000));
    // One inquiry for the four 106, one for the 103.
    EXPECT_EQ(WritesOf("Q1\r") - before, 2);
    std::vector<std::string> replies;
    for (const std::string& s : sent) {
        if (s.find(" 106 ") != std::string::npos || s.find(" 103 ") != std::string::npos) replies.push_back(s);
    }
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(replies, (std::vector<std::string>{"10.0.0.7#1 106 ", "10.0.0.7#2 106 ", "10.0.0.8#1 106 ",
                                                 "10.0.0.9#3 106 ", "10.0.0.9#4 103 "}));
    for (const char* source : {"10.0.0.7#1", "10.0.0.7#2", "10.0.0.8#1", "10.0.0.9#3", "10.0.0.9#4"}) {
        EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("settled ") + source), 1) << source;
        EXPECT_EQ(Core().PendingRequests(source), 0u) << source;
    }
}

}  // namespace
}  // namespace ondalink::server

/*
 * Checks how requests are framed, queued and taken apart again, and the small counters the server
 * keeps by the second. FrameInternalRequest writes the line, IpCommandQueue stores it behind its
 * source as "source|line", and SplitQueueEntry undoes both. Order in the queue, counts by source
 * and dropped duplicates are checked on plain strings. The last tests cover CountSeconds and what
 * ResetServerState clears or keeps.
 */
#include <gtest/gtest.h>

#include "server/core/IpCommandQueue.h"
#include "server/core/ServerData.h"

namespace ondalink::server {
namespace {

struct FrameCase {
    int32_t code;
    StringList params;
    const char* line;
};

// Codes are filled up to three digits, so 1 becomes 001. Code 4 is the exception and goes out as
// 401, with its parameters unchanged.
TEST(FrameInternalRequestTest, WritesThreeDigitCodesAndAutonomyTestAs401) {
    const FrameCase cases[] = {
        {1, {}, "<|001|>"},
        {2, {"180", "3600"}, "<|002|180|3600|>"},
        {2, {"180", "@"}, "<|002|180|@|>"},
        {4, {"0"}, "<|401|0|>"},
        {101, {}, "<|101|>"},
        {109, {}, "<|109|>"},
        {400, {}, "<|400|>"},
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(FrameInternalRequest(c.code, c.params), c.line) << c.code;
    }
}

TEST(IpCommandQueueTest, InternalDuplicatesAreDroppedClientDuplicatesKept) {
    IpCommandQueue queue;
    EXPECT_TRUE(queue.Queue("@", "<|101|>", true));
    // False says that the same entry is already waiting. The two client entries below are equal as
    // well, but each of them is owed a reply.
    EXPECT_FALSE(queue.Queue("@", "<|101|>", true));
    EXPECT_TRUE(queue.Queue("10.0.0.7", "<|102|>", false));
    EXPECT_TRUE(queue.Queue("10.0.0.7", "<|102|>", false));
    EXPECT_EQ(queue.Size(), 3u);
}

TEST(IpCommandQueueTest, UrgentGoesBeforeEveryWaitingEntryAlsoOlderUrgentOnes) {
    IpCommandQueue queue;
    queue.Queue("10.0.0.7", "<|102|>", false);
    queue.Queue("@", "<|101|>", true);
    queue.Queue("@", "<|001|>", true);
    queue.Queue("10.0.0.8", "<|103|>", false);
    EXPECT_EQ(*queue.TakeFirst(), "@|<|001|>");
    EXPECT_EQ(*queue.TakeFirst(), "@|<|101|>");
    EXPECT_EQ(*queue.TakeFirst(), "10.0.0.7|<|102|>");
    EXPECT_EQ(*queue.TakeFirst(), "10.0.0.8|<|103|>");
    EXPECT_FALSE(queue.TakeFirst());
}

TEST(IpCommandQueueTest, CountsAndDropsTheEntriesOfOneSource) {
    IpCommandQueue queue;
    queue.Queue("10.0.0.7#1", "<|109|>", false);
    // One source is the beginning of the other, so a comparison by prefix would count this entry
    // for #1 as well.
    queue.Queue("10.0.0.7#12", "<|109|>", false);
    queue.Queue("@", "<|101|>", true);
    queue.Queue("10.0.0.7#1", "<|106|>", false);
    EXPECT_EQ(queue.CountOf("10.0.0.7#1"), 2u);
    EXPECT_EQ(queue.CountOf("10.0.0.7#12"), 1u);
    EXPECT_EQ(queue.CountOf("10.0.0.7#2"), 0u);
    EXPECT_EQ(*queue.TakeFirst(), "@|<|101|>");
    EXPECT_EQ(*queue.TakeFirst(), "10.0.0.7#1|<|109|>");
    EXPECT_EQ(queue.CountOf("10.0.0.7#1"), 1u);
    // An urgent entry belongs to its source like any other: with the 106 still waiting, dropping
    // the source removes two.
    queue.Queue("10.0.0.7#1", "<|102|>", true);
    EXPECT_EQ(queue.DropSource("10.0.0.7#1"), 2u);
    EXPECT_EQ(queue.CountOf("10.0.0.7#1"), 0u);
    EXPECT_EQ(queue.Entries(), (std::deque<std::string>{"10.0.0.7#12|<|109|>"}));
    queue.TakeAll();
    EXPECT_EQ(queue.CountOf("10.0.0.7#12"), 0u);
}

TEST(IpCommandQueueTest, SplitsEntriesIntoSourceCodeAndParams) {
    QueueEntryParts parts;
    ASSERT_TRUE(SplitQueueEntry("@|<|401|0|>", parts));
    EXPECT_EQ(parts.Source, "@");
    EXPECT_EQ(parts.Code, 401);
    // The code stays in Params as its first field, in its text form, so real parameters start at
    // index 1.
    EXPECT_EQ(parts.Params, (StringList{"401", "0"}));
    ASSERT_TRUE(SplitQueueEntry("10.0.0.7#2|<|001|>", parts));
    EXPECT_EQ(parts.Code, 1);
    EXPECT_EQ(parts.Params, (StringList{"001"}));
    // Both frame marks are needed: the first line lacks "<|", the second ends without "|>".
    EXPECT_FALSE(SplitQueueEntry("@|101", parts));
    EXPECT_FALSE(SplitQueueEntry("@|<|101|", parts));
}

TEST(CountSecondsTest, FiresAtTheLimitAndOnEveryCallBelowTwo) {
    struct Case {
        int limit;
        std::vector<bool> fires;
    };
    const Case cases[] = {
        {0, {true, true, true}},
        {1, {true, true, true}},
        {3, {false, false, true, false, false, true}},
    };
    for (const Case& c : cases) {
        // The counter belongs to the caller and is carried from call to call. With a limit of 3
        // the third call fires and starts the count again, so the sixth fires too; limits 0 and 1
        // fire each time.
        uint16_t counter = 0;
        for (size_t i = 0; i < c.fires.size(); ++i) {
            EXPECT_EQ(CountSeconds(counter, c.limit), c.fires[i]) << "limit " << c.limit << " call " << i;
        }
    }
}

TEST(ResetServerStateTest, KeepsStartStopAndRequestUnderWay) {
    TServerData data;
    data.PollCounter = 4;
    data.SecondsOnBattery = 77;
    data.CommLostReported = true;
    data.SchedShutdownDue = true;
    data.SchedWarningDue = true;
    data.ServerInfo.IdentifyPending = true;
    data.ServerInfo.Stopping = true;
    data.TcpCmdInfo.Source = "10.0.0.7";
    data.CompletionDone = true;
    ResetServerState(data);
    EXPECT_EQ(data.PollCounter, 0);
    EXPECT_EQ(data.SecondsOnBattery, 0);
    EXPECT_FALSE(data.CommLostReported);
    EXPECT_FALSE(data.SchedShutdownDue);
    EXPECT_FALSE(data.CompletionDone);
    EXPECT_TRUE(data.EventListFresh);
    // A warning still due, an identification under way, a stop and the source of the current
    // request outlive the reset, while a due shutdown and the completion mark do not.
    EXPECT_TRUE(data.SchedWarningDue);
    EXPECT_TRUE(data.ServerInfo.IdentifyPending);
    EXPECT_TRUE(data.ServerInfo.Stopping);
    EXPECT_EQ(data.TcpCmdInfo.Source, "10.0.0.7");
}

}  // namespace
}  // namespace ondalink::server

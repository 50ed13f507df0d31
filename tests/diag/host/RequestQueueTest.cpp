// The host's request queue: order, time-outs and re-sends, what a reply
// removes, and the bytes of each request.
#include <gtest/gtest.h>

#include "common/DeCrypt.h"
#include "diag/host/HostCore.h"
#include "diag/host/RequestQueue.h"
#include "tests/diag/host/HostTestSupport.h"

namespace ondalink::host {
namespace {

using Waiting = std::vector<std::string>;

// Drives a request queue by hand: tests add lines with Queue, step a clock of their own through
// Service, and report answers with ReplyArrived. At most one line is in flight at a time; it is
// kept apart from the waiting lines, which is why the lists compared here leave it out. A recorder
// takes the place of the connection and notes what was sent and when. The last group checks
// RequestBytes, which turns one line into the bytes to write.
Waiting AsVector(const RequestQueue& q) {
    return Waiting(q.Waiting().begin(), q.Waiting().end());
}

struct OrderCase {
    const char* name;
    std::vector<std::pair<std::string, bool>> queued;  // line, urgent
    Waiting expected;
};

class QueueOrder : public testing::TestWithParam<OrderCase> {};

// A later line replaces the waiting one of its code, and urgency decides the place. For example
// 101, 102, then urgent 101 with x gives 101x, 102; an urgent 102 after that gives 102, 101x. A
// normal line of a known code changes the text but not the place.
TEST_P(QueueOrder, KeepsOneLinePerCodeUrgentFirst) {
    RequestQueue q;
    for (const auto& [line, urgent] : GetParam().queued) q.Queue(line, urgent);
    EXPECT_EQ(AsVector(q), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueOrder,
    testing::Values(
        OrderCase{"AppendsNormalLines", {{"<|101|>", false}, {"<|102|>", false}}, {"<|101|>", "<|102|>"}},
        OrderCase{"UrgentSameCodeTakesTextAndFront",
                  {{"<|101|>", false}, {"<|102|>", false}, {"<|101|x|>", true}},
                  {"<|101|x|>", "<|102|>"}},
        OrderCase{"UrgentMovesExistingEntryFirst",
                  {{"<|101|>", false}, {"<|102|>", false}, {"<|101|x|>", true}, {"<|102|>", true}},
                  {"<|102|>", "<|101|x|>"}},
        OrderCase{"NormalSameCodeKeepsPlace",
                  {{"<|101|>", false}, {"<|102|>", false}, {"<|102|1|>", false}},
                  {"<|101|>", "<|102|1|>"}},
        OrderCase{"LineWithoutCodeIsDropped", {{"hello", false}, {"<|x|>", true}, {"<|200|>", true}}, {"<|200|>"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Records each line together with the time it was sent. With fail set, the sender reports failure
// and records nothing.
struct Sent {
    std::vector<std::pair<int64_t, std::string>> lines;
    bool fail = false;
    // The returned function keeps references to this object and to the caller's clock, so both
    // must outlive it. The recorded time is the clock variable, not the time passed to Service.
    RequestQueue::Sender Sender(int64_t& now) {
        return [this, &now](const std::string& line) {
            if (fail) return false;
            lines.push_back({now, line});
            return true;
        };
    }
};

// One request code, its reply time-out in milliseconds, and whether an unanswered request goes out
// a second time.
struct ResendCase {
    const char* name;
    int code;
    int64_t timeout;
    bool resent;
};

class Resend : public testing::TestWithParam<ResendCase> {};

// For code 101 the line goes out at 5000. At 15000 exactly 10000 ms have passed and it still
// waits; at 15100 the wait ends, and at 15200 the line is sent again.
TEST_P(Resend, UnansweredRequestIsSentAgainAfterItsTimeout) {
    const ResendCase& c = GetParam();
    RequestQueue q;
    Sent sent;
    int64_t now = 5000;
    const std::string line = FrameNumber(c.code);
    q.Queue(line, false);
    // Two calls at the same time must not send twice: a line in flight holds back the queue.
    q.Service(now, sent.Sender(now));
    ASSERT_EQ(sent.lines.size(), 1u);
    EXPECT_EQ(RequestQueue::ReplyTimeoutMs(c.code), c.timeout);

    now += c.timeout;  // not yet: the time-out must have passed
    q.Service(now, sent.Sender(now));
    q.Service(now, sent.Sender(now));
    EXPECT_EQ(sent.lines.size(), 1u);
    EXPECT_TRUE(q.AwaitingReply());

    now += 100;
    // Ending the wait and sending are separate steps, so a call that finds the time-out passed
    // sends nothing itself.
    q.Service(now, sent.Sender(now));  // the time-out ends the wait
    EXPECT_FALSE(q.AwaitingReply());
    now += 100;
    q.Service(now, sent.Sender(now));
    // A request that must not be repeated is dropped at its time-out, which leaves the queue
    // empty.
    if (!c.resent) {
        EXPECT_EQ(sent.lines.size(), 1u);
        EXPECT_TRUE(q.Waiting().empty());
        return;
    }
    ASSERT_EQ(sent.lines.size(), 2u);
    EXPECT_EQ(sent.lines[1].second, line);
    // And again after each further time-out.
    now += c.timeout + 1;
    // The first call ends the second wait, one millisecond past the time-out; the call 100 ms
    // later makes the third send.
    q.Service(now, sent.Sender(now));
    q.Service(now + 100, sent.Sender(now));
    EXPECT_EQ(sent.lines.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Resend,
                         testing::Values(ResendCase{"MainData", 101, 10000, true},
                                         ResendCase{"Identification", 100, 10000, true},
                                         ResendCase{"BatteryTestNeverTwice", 400, 20000, false},
                                         ResendCase{"ModularBatteryTest", 402, 40000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The line in flight can no longer be changed, so a newer line of its code waits beside it instead
// of replacing it. The reply to 303 then clears only the sent line, and the user's last choice
// still goes out.
TEST(RequestQueue, InFlightLineIsKeptApartFromNewerLinesOfItsCode) {
    RequestQueue q;
    Sent sent;
    int64_t now = 0;
    q.Queue("<|303|1|>", false);
    q.Service(now, sent.Sender(now));
    ASSERT_EQ(q.InFlightCode(), 303);
    // The user changes their mind while the first write waits.
    q.Queue("<|303|0|>", true);
    q.Queue("<|101|>", true);
    EXPECT_EQ(AsVector(q), (Waiting{"<|101|>", "<|303|0|>"}));
    q.ReplyArrived(303);  // answers the one sent; the newer write stays
    EXPECT_FALSE(q.AwaitingReply());
    EXPECT_EQ(AsVector(q), (Waiting{"<|101|>", "<|303|0|>"}));
}

// An expired line normally returns to the front. Here a newer 303 line waits behind 101, so the
// old text is dropped and the newer one takes the front place, although it was queued as a normal
// line.
TEST(RequestQueue, ExpiredLineGivesWayToANewerLineOfItsCode) {
    RequestQueue q;
    Sent sent;
    int64_t now = 0;
    q.Queue("<|303|1|>", false);
    q.Queue("<|101|>", false);
    q.Service(now, sent.Sender(now));
    q.Queue("<|303|0|>", false);
    // One millisecond past the 10000 ms wait, because exactly 10000 would not end it.
    now = 10001;
    q.Service(now, sent.Sender(now));
    EXPECT_EQ(AsVector(q), (Waiting{"<|303|0|>", "<|101|>"}));
}

// A head the server never answers (it ignores 130, or the battery test's
// 400), and lines queued while it waits: what goes out after its time-out.
// Every line but 130 is answered at once.
struct SilentHeadCase {
    const char* name;
    std::string head;
    std::vector<std::pair<std::string, bool>> queued;  // line, urgent
    std::vector<std::string> sentAfter;                // the first sends after the head
    int64_t lastSentBy;                                // ms after the head was sent
};

// GoogleTest finds this by argument-dependent look-up and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const SilentHeadCase& c, std::ostream* os) {
    *os << c.name;
}

class SilentHead : public testing::TestWithParam<SilentHeadCase> {};

// The head goes out at 1000 and the other lines are queued at 1100. With a time-out of 10000 the
// wait ends at 11100, the first urgent line leaves at 11200 and the next line at 11300, which is
// the 10300 ms in the cases. A third line needs another 100 ms.
TEST_P(SilentHead, UrgentLinesGoOutOneTimeoutAfterTheyWereQueued) {
    const SilentHeadCase& c = GetParam();
    RequestQueue q;
    Sent sent;
    int64_t now = 1000;
    q.Queue(c.head, false);
    q.Service(now, sent.Sender(now));
    ASSERT_EQ(sent.lines.size(), 1u);
    now += 100;
    for (const auto& [line, urgent] : c.queued) q.Queue(line, urgent);
    // The loop stops once the expected number of lines has gone out, so lines still waiting then,
    // such as 309, are not compared. The 60 second limit ends a run in which they never go out.
    for (; now < 1000 + 60000 && sent.lines.size() < c.sentAfter.size() + 1; now += 100) {
        const std::size_t before = sent.lines.size();
        q.Service(now, sent.Sender(now));
        // Answer only when this step sent something; otherwise the last recorded line would be
        // answered again on every step.
        if (sent.lines.size() > before && GetMessageCode(sent.lines.back().second) != 130) {
            q.ReplyArrived(GetMessageCode(sent.lines.back().second));
        }
    }
    std::vector<std::string> after;
    for (std::size_t i = 1; i < sent.lines.size(); ++i) after.push_back(sent.lines[i].second);
    EXPECT_EQ(after, c.sentAfter);
    ASSERT_FALSE(sent.lines.empty());
    EXPECT_LE(sent.lines.back().first - 1000, c.lastSentBy);
}

// The 400 case shows the difference to 130: after 20000 ms it is not put back, so the normal 101
// follows the urgent 200 directly.
INSTANTIATE_TEST_SUITE_P(
    Cases, SilentHead,
    testing::Values(
        SilentHeadCase{"UrgentFileViewBeforeTheHead", "<|130|>", {{"<|200|>", true}}, {"<|200|>", "<|130|>"}, 10300},
        SilentHeadCase{"LatestUrgentFirst",
                       "<|130|>",
                       {{"<|200|>", true}, {"<|201|>", true}},
                       {"<|201|>", "<|200|>", "<|130|>"},
                       10400},
        SilentHeadCase{"NormalLineStaysBehindTheHead",
                       "<|130|>",
                       {{"<|309|>", false}, {"<|200|>", true}},
                       {"<|200|>", "<|130|>"},
                       10300},
        SilentHeadCase{"UrgentPollBeforeTheHead", "<|130|>", {{"<|100|>", true}}, {"<|100|>", "<|130|>"}, 10300},
        SilentHeadCase{"BatteryTestDroppedUrgentFirst",
                       "<|400|>",
                       {{"<|101|>", false}, {"<|200|>", true}},
                       {"<|200|>", "<|101|>"},
                       20300}),
    [](const auto& info) { return std::string(info.param.name); });

// Withdraw compares the whole text and not just the code, and reports whether it removed a line.
// It leaves the line in flight alone, so a caller told false must still expect that request to
// take effect.
TEST(RequestQueue, WithdrawTakesBackOnlyAWaitingLineOfThatText) {
    RequestQueue q;
    Sent sent;
    int64_t now = 0;
    q.Queue("<|130|>", false);
    q.Service(now, sent.Sender(now));  // 130 in flight
    q.Queue("<|400|>", false);
    q.Queue("<|200|>", true);
    q.Queue("<|301|1|>", false);
    EXPECT_FALSE(q.Withdraw("<|130|>"));    // already sent
    EXPECT_FALSE(q.Withdraw("<|301|2|>"));  // another text of its code
    EXPECT_TRUE(q.Withdraw("<|400|>"));
    EXPECT_TRUE(q.Withdraw("<|200|>"));  // from in front of the head
    EXPECT_EQ(AsVector(q), (Waiting{"<|301|1|>"}));
    EXPECT_EQ(q.InFlightCode(), 130);
    // The unanswered head is the next one sent again, before the rest.
    q.Service(10001, sent.Sender(now));
    EXPECT_EQ(AsVector(q), (Waiting{"<|130|>", "<|301|1|>"}));
}

// Any reply to a read makes a queued read of the same code needless, even while another code is in
// flight. A queued write carries values that still have to reach the server, so a 301 reply leaves
// it in place.
TEST(RequestQueue, ReadReplyRemovesQueuedReadsOfItsCodeButNotWrites) {
    RequestQueue q;
    Sent sent;
    int64_t now = 0;
    q.Queue("<|102|>", false);
    q.Queue("<|101|>", false);
    q.Queue("<|301|1|2|3|4|5|6|7|8|>", false);
    q.Service(now, sent.Sender(now));  // 102 in flight
    q.ReplyArrived(101);               // another window's 101 came back
    EXPECT_TRUE(q.AwaitingReply());
    EXPECT_EQ(q.InFlightCode(), 102);
    EXPECT_EQ(AsVector(q), (Waiting{"<|301|1|2|3|4|5|6|7|8|>"}));
    q.ReplyArrived(301);  // a broadcast of another client's write
    EXPECT_EQ(AsVector(q), (Waiting{"<|301|1|2|3|4|5|6|7|8|>"}));
    EXPECT_EQ(q.InFlightCode(), 102);
}

// The line has not been sent yet, so a reply that arrives now cannot be its answer and the line
// must stay.
TEST(RequestQueue, ReplyWithoutARequestInFlightRemovesNothing) {
    RequestQueue q;
    q.Queue("<|101|>", false);
    q.ReplyArrived(101);
    EXPECT_EQ(AsVector(q), (Waiting{"<|101|>"}));
}

// Code 502 differs from the 309 in flight and still ends its wait. The refused request is not put
// back, so the next call sends 101.
TEST(RequestQueue, RefusalEndsTheWaitAndDropsTheRequest) {
    RequestQueue q;
    Sent sent;
    int64_t now = 0;
    q.Queue("<|309|>", false);
    q.Queue("<|101|>", false);
    q.Service(now, sent.Sender(now));
    q.ReplyArrived(502);
    EXPECT_FALSE(q.AwaitingReply());
    q.Service(now + 100, sent.Sender(now));
    ASSERT_EQ(sent.lines.size(), 2u);
    EXPECT_EQ(sent.lines[1].second, "<|101|>");
}

// A failed send counts as the end of that request: it is neither retried nor waited for, and the
// next line can go at the same clock time.
TEST(RequestQueue, HeadWhoseSendFailsIsDropped) {
    RequestQueue q;
    Sent sent;
    int64_t now = 0;
    q.Queue("<|203|>", false);
    q.Queue("<|101|>", false);
    sent.fail = true;
    q.Service(now, sent.Sender(now));
    EXPECT_FALSE(q.AwaitingReply());
    EXPECT_EQ(AsVector(q), (Waiting{"<|101|>"}));
    sent.fail = false;
    q.Service(now, sent.Sender(now));
    EXPECT_EQ(q.InFlightCode(), 101);
}

// With written false no bytes may come back, and the two fields after it are not looked at.
struct BytesCase {
    const char* name;
    std::string line;
    bool written;
    StringList clearLines;  // the header (or line) and the block's entries
    std::size_t blockBytes;
};

class RequestBytesCases : public testing::TestWithParam<BytesCase> {};

TEST_P(RequestBytesCases, WritesTheLineOrTheUploadInTwoParts) {
    const BytesCase& c = GetParam();
    const std::optional<std::string> bytes = RequestBytes(c.line);
    ASSERT_EQ(bytes.has_value(), c.written);
    if (!bytes) return;
    EXPECT_EQ(test::ClearLines(*bytes), c.clearLines);
    // The first CR LF closes the header; everything after it is the upload block, whose length
    // must be exact.
    const std::size_t headerEnd = bytes->find("\r\n") + 2;
    EXPECT_EQ(bytes->size() - headerEnd, c.blockBytes);
}

// The upload of two entries has 6 + 2 hex digits and two line ends of 2 bytes, 12 in all, and that
// sum is what the header carries in place of the entries. The comma in a field comes out as a bar.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestBytesCases,
    testing::Values(BytesCase{"PlainRequest", "<|101|>", true, {"<|101|>"}, 0},
                    BytesCase{"EmptyUpload", "<|203|0|>", true, {"<|203|0|>"}, 0},
                    BytesCase{"UploadWithoutFields", "<|203|>", false, {}, 0},
                    // "a|b" and "c" scramble to 6 and 2 hex digits, each + CR LF.
                    BytesCase{"UploadOfTwoEntries", "<|203|a,b|c|>", true, {"<|203|12|>", "a|b", "c"}, 12},
                    BytesCase{"NoCode", "hello", false, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondalink::host

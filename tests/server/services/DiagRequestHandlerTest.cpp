#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "common/DeCrypt.h"
#include "common/protocol/PasswordProof.h"
#include "server/services/DiagPassword.h"
#include "server/services/DiagRequestHandler.h"
#include "server/services/TransferPace.h"
#include "tests/server/CoreRig.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::server {
namespace {

// A connection that records the reply lines it is given (clear text).
struct FakeClient : DiagClient {
    std::string source = "127.0.0.1#7";
    std::string peer = "127.0.0.1";
    PasswordGate gate;
    std::vector<std::string> sent;
    std::optional<std::string> block;  // what ReadBlock delivers; nothing: a time-out
    size_t blockAsked = 0;
    bool dropped = false;
    platform::FakeClock* clock = nullptr;  // moved on by each pause
    std::vector<int64_t> pauses;

    const std::string& Source() const override { return source; }
    const std::string& PeerAddress() const override { return peer; }
    PasswordGate& Gate() override { return gate; }
    bool SendReplyLine(const std::string& framed, bool) override {
        sent.push_back(framed);
        return true;
    }
    bool ReadBlock(std::string& out, size_t count) override {
        blockAsked = count;
        if (!block || block->size() < count) return false;
        out = block->substr(0, count);
        return true;
    }
    void Drop() override { dropped = true; }
    bool Pause(int64_t ms) override {
        pauses.push_back(ms);
        if (clock) clock->AdvanceMs(ms);
        return !dropped;
    }
};

std::string UploadBlock(std::initializer_list<std::string> lines) {
    std::string block;
    for (const std::string& line : lines) block += ScrambleText(line) + "\r\n";
    return block;
}

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class DiagRequestHandlerTest : public test::CoreRig {
protected:
    void StartServer() {
        ASSERT_TRUE(Start());
        handler = std::make_unique<DiagRequestHandler>(Core());
        client.clock = &clock;
    }
    // The server started and the UPS identified.
    void StartIdentified() {
        StartServer();
        ASSERT_TRUE(RunUntil([&] { return Count(2) == 1; }, 5000));
    }
    void SetText(const std::string& name, const std::string& value) {
        WriteRegString(kUpsServerKey, name, value, *reg);
    }
    size_t LogCount(const std::string& text) const {
        std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    bool Handle(const std::string& line) { return handler->HandleClientRequest(line, &client, false); }
    std::string Path(const std::string& relative) const { return dir.path().string() + "/" + relative; }
    void WriteText(const std::string& relative, const std::string& text) {
        std::ofstream(Path(relative), std::ios::binary) << text;
    }
    std::string ReadText(const std::string& relative) const { return test::ReadFile(Path(relative)); }
    bool QueueHolds(const std::string& entry) {
        std::lock_guard lock(Core().Lock());
        for (const std::string& e : Core().Queue().Entries()) {
            if (e == entry) return true;
        }
        return false;
    }
    size_t QueueSize() {
        std::lock_guard lock(Core().Lock());
        return Core().Queue().Size();
    }
    std::string TestState() {
        std::lock_guard lock(Core().Lock());
        return Core().Ups().Test.AutonomyTestState;
    }
    // The record as a model that supports the calibration, on mains and charged.
    void CalibrationPossible() {
        std::lock_guard lock(Core().Lock());
        Core().Ups().MainData.CalibrationState = "@";
        Core().Ups().MainData.PowerState = "0";
        Core().Setup().UpsSetup.UpsBatteryCapacity = 100;
    }

    FakeClient client;
    std::unique_ptr<DiagRequestHandler> handler;
};

TEST_F(DiagRequestHandlerTest, ThisComputersReadIsAnsweredFromAFreshRecordAtOnceAHostsWaitsItsTurn) {
    StartIdentified();
    // A poll of the server's own has just read the status.
    ASSERT_TRUE(RunUntil(
        [&] {
            std::lock_guard lock(Core().Lock());
            return Core().AnswersFromRecord("127.0.0.1#7", "<|106|>");
        },
        3000));
    timers.mainEnabled = false;
    struct Case {
        const char* peer;
        const char* source;
        bool atOnce;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1#7", true},
        {"::1", "::1#8", true},
        // Loopback, but no client of the suite comes from there: no
        // precedence over the hosts of the network.
        {"127.0.0.2", "127.0.0.2#9", false},
        {"10.0.0.7", "10.0.0.7#10", false},
    };
    for (const Case& c : cases) {
        client.peer = c.peer;
        client.source = c.source;
        client.sent.clear();
        ASSERT_TRUE(Handle("<|106|>")) << c.peer;
        EXPECT_EQ(!client.sent.empty() && client.sent.front().rfind("<|106|", 0) == 0, c.atOnce) << c.peer;
        EXPECT_EQ(QueueHolds(std::string(c.source) + "|<|106|>"), !c.atOnce) << c.peer;
    }
}

TEST_F(DiagRequestHandlerTest, BeforeTheUpsAnswersRequestsGet500AndNothingIsQueued) {
    simState.silent = true;
    Set("SrvDownFromMonitor", 1);
    StartServer();
    CalibrationPossible();
    WriteText("data/ups_log.txt", "a line\r\n");
    WriteText("data/sch_data.dat", "BT|D|0|3600|-1|-1\r\n");
    client.block = UploadBlock({"SR|D|0|79200|-1|21600"});
    // Also what is otherwise carried out in the client's thread: transfers,
    // the upload, the shutdown, the proof.
    const std::vector<std::string> lines = {
        "<|101|>",   "<|100|>", "<|102|>",    "<|401|1|>",
        "<|200|>",   "<|201|>", "<|202|>",    "<|203|" + std::to_string(client.block->size()) + "|>",
        "<|203|0|>", "<|309|>", "<|160|00|>", "<|303|1|>"};
    events.clear();
    for (const std::string& line : lines) EXPECT_TRUE(Handle(line)) << line;
    EXPECT_EQ(client.sent, (std::vector<std::string>(lines.size(), "<|500|>")));
    // The upload's block is read and dropped, so the stream stays in step.
    EXPECT_EQ(client.blockAsked, client.block->size());
    EXPECT_FALSE(client.dropped);
    EXPECT_EQ(ReadText("data/sch_data.dat"), "BT|D|0|3600|-1|-1\r\n");
    EXPECT_EQ(Count(10), 0) << "no shutdown while the UPS is not watched";
    EXPECT_FALSE(Holds(Log(), "Schedule")) << Log();
    // The start refused this way leaves the test idle.
    EXPECT_EQ(TestState(), "0");
    // The scheduler's start without a connection is dropped the same way.
    EXPECT_TRUE(handler->HandleClientRequest("<|401|1|>", nullptr, true));
    EXPECT_EQ(QueueSize(), 0u);
    EXPECT_EQ(TestState(), "0");
}

TEST_F(DiagRequestHandlerTest, InvalidLinesAreRefusedAndNothingElseHappens) {
    StartIdentified();
    for (const char* line : {"<|101|1|>", "<|999|>", "junk", "<|307|2026|13|1|0|0|0|0|>", "<|401|2|>"}) {
        EXPECT_FALSE(Handle(line)) << line;
    }
    EXPECT_TRUE(client.sent.empty());
}

TEST_F(DiagRequestHandlerTest, StatusIsAnsweredAtOnceOtherReadsAreQueuedForTheAskingConnection) {
    StartIdentified();
    ASSERT_TRUE(Handle("<|101|>"));
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(client.sent[0].rfind("<|101|0|0|", 0), 0u) << client.sent[0];
    ASSERT_TRUE(Handle("<|100|>"));
    EXPECT_EQ(client.sent[1].rfind("<|100|Vela 650|", 0), 0u) << client.sent[1];
    EXPECT_TRUE(Holds(client.sent[1], "||>")) << "no password, no challenge: " << client.sent[1];
    // A serial link: the output data is a transaction, queued with the
    // connection's own source; its reply goes to that source.
    ASSERT_TRUE(Handle("<| 102 |>"));
    EXPECT_TRUE(QueueHolds("127.0.0.1#7|<|102|>"));
    sent.clear();
    ASSERT_TRUE(RunUntil([&] { return !sent.empty(); }, 3000));
    EXPECT_EQ(sent[0], "127.0.0.1#7 102 ");
}

TEST_F(DiagRequestHandlerTest, PrivilegedRequestsWaitForTheProofOfTheMonitorPassword) {
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    StartIdentified();
    const size_t queued = QueueSize();  // the server's own status poll may wait there
    EXPECT_FALSE(Handle("<|303|1|>"));
    EXPECT_FALSE(Handle("<|309|>"));
    EXPECT_FALSE(Handle("<|203|0|>"));
    EXPECT_FALSE(Handle("<|401|1|>"));
    EXPECT_EQ(QueueSize(), queued);
    // Reading stays open; reply 100 carries the challenge, never the password.
    ASSERT_TRUE(Handle("<|100|>"));
    const std::string challenge(client.gate.ChallengeField("open sesame"));
    ASSERT_EQ(challenge.size(), 32u);
    EXPECT_TRUE(Holds(client.sent.back(), "|" + challenge + "|>")) << client.sent.back();
    EXPECT_FALSE(Holds(client.sent.back(), "sesame"));
    ASSERT_TRUE(Handle("<|160|" + protocol::PasswordProof(challenge, "wrong") + "|>"));
    EXPECT_EQ(client.sent.back(), "<|160|0|>");
    EXPECT_FALSE(Handle("<|303|1|>"));
    ASSERT_TRUE(Handle("<|160|" + protocol::PasswordProof(challenge, "open sesame") + "|>"));
    EXPECT_EQ(client.sent.back(), "<|160|1|>");
    EXPECT_TRUE(Handle("<|303|1|>"));
    EXPECT_TRUE(QueueHolds("127.0.0.1#7|<|303|1|>"));
    // The proof holds for this connection only.
    FakeClient other;
    other.source = "127.0.0.1#8";
    EXPECT_FALSE(handler->HandleClientRequest("<|303|1|>", &other, false));
}

struct ShutdownCase {
    const char* name;
    int downEnabled;
    int fromMonitor;
    const char* calibration;
    const char* reply;
};

TEST_F(DiagRequestHandlerTest, ServerShutdownOnlyWhenAllowedAndNoCalibrationRuns) {
    const ShutdownCase cases[] = {
        {"allowed", 1, 1, "&", "<|309|1|>"},
        {"not from monitor", 1, 0, "&", "<|309|0|>"},
        {"shutdown disabled", 0, 1, "&", "<|309|0|>"},
        {"calibration runs", 1, 1, "1", "<|309|0|>"},
    };
    for (const ShutdownCase& c : cases) {
        SCOPED_TRACE(c.name);
        Set("SrvDownEnabled", c.downEnabled);
        Set("SrvDownFromMonitor", c.fromMonitor);
        events.clear();
        client.sent.clear();
        StartIdentified();
        {
            std::lock_guard lock(Core().Lock());
            Core().Ups().MainData.CalibrationState = c.calibration;
        }
        events.clear();
        ASSERT_TRUE(Handle("<|309|>"));
        EXPECT_EQ(client.sent, std::vector<std::string>{c.reply});
        EXPECT_EQ(Count(10), std::string(c.reply) == "<|309|1|>" ? 1 : 0);
        handler.reset();
        server.reset();
    }
}

TEST_F(DiagRequestHandlerTest, AutonomyTestStartIsQueuedOnlyWhenTheChecksPass) {
    StartIdentified();
    // The model does not support the calibration: answered at once.
    ASSERT_TRUE(Handle("<|401|1|>"));
    EXPECT_EQ(client.sent.back(), "<|401|0|&|>");
    CalibrationPossible();
    {
        std::lock_guard lock(Core().Lock());
        Core().Setup().UpsSetup.UpsBatteryCapacity = 80;
    }
    ASSERT_TRUE(Handle("<|401|1|>"));
    EXPECT_EQ(client.sent.back(), "<|401|0|&|>");
    EXPECT_TRUE(Holds(Log(), "  The autonomy test is not possible now\r\n")) << Log();
    CalibrationPossible();
    ASSERT_TRUE(Handle("<|401|1|>"));
    EXPECT_EQ(TestState(), "1");
    EXPECT_TRUE(QueueHolds("127.0.0.1#7|<|401|1|>"));
}

TEST_F(DiagRequestHandlerTest, ScheduledAutonomyTestGoesThroughTheSameChecks) {
    StartIdentified();
    CalibrationPossible();
    ASSERT_TRUE(handler->HandleClientRequest("<|401|1|>", nullptr, true));
    EXPECT_TRUE(QueueHolds("@|<|401|1|>"));
    {
        std::lock_guard lock(Core().Lock());
        Core().Setup().UpsSetup.UpsBatteryCapacity = 50;
    }
    ASSERT_TRUE(handler->HandleClientRequest("<|401|1|>", nullptr, true));
    EXPECT_TRUE(Holds(Log(), "[Scheduler] The autonomy test is not possible now\r\n")) << Log();
}

TEST_F(DiagRequestHandlerTest, FileTransfersSendCountNumberedLinesAndEnd) {
    Set("LogEnabled", 0);
    Set("DataEnabled", 0);
    StartIdentified();
    WriteText("data/ups_log.txt", "first\r\nsecond|with a bar\r\nthird\r\n");
    ASSERT_TRUE(Handle("<|200|>"));
    EXPECT_EQ(client.sent, (std::vector<std::string>{"<|200|3|>", "<|200|1|first|>", "<|200|2|second|with a bar|>",
                                                     "<|200|3|third|>", "<|200|@|>"}));
    client.sent.clear();
    ASSERT_TRUE(Handle("<|201|>"));  // no data file
    EXPECT_EQ(client.sent, std::vector<std::string>{"<|201|0|>"});
    client.sent.clear();
    WriteText("data/ups_data.csv", "");
    ASSERT_TRUE(Handle("<|201|>"));
    EXPECT_EQ(client.sent, std::vector<std::string>{"<|201|0|>"});
    client.sent.clear();
    WriteText("data/sch_data.dat", "SR|D|0|79200|-1|21600\r\nBT|W|3|36000|-1|-1\r\n");
    ASSERT_TRUE(Handle("<|202|>"));
    EXPECT_EQ(client.sent, (std::vector<std::string>{"<|202|2|>", "<|202|1|SR|D|0|79200|-1|21600|>",
                                                     "<|202|2|BT|W|3|36000|-1|-1|>", "<|202|@|>"}));
    // Nothing is left behind in srvtemp/.
    EXPECT_TRUE(!std::filesystem::exists(Path("srvtemp")) || std::filesystem::is_empty(Path("srvtemp")));
}

TEST_F(DiagRequestHandlerTest, UploadReplacesTheScheduleAndReloadsIt) {
    StartIdentified();
    WriteText("data/sch_data.dat", "BT|D|0|3600|-1|-1\r\n");
    client.block = UploadBlock({"SR|D|0|79200|-1|21600", "AT|W|3|36000|-1|-1"});
    ASSERT_TRUE(Handle("<|203|" + std::to_string(client.block->size()) + "|>"));
    EXPECT_EQ(client.sent, std::vector<std::string>{"<|203|1|>"});
    EXPECT_EQ(ReadText("data/sch_data.dat"), "SR|D|0|79200|-1|21600\r\nAT|W|3|36000|-1|-1\r\n");
    EXPECT_TRUE(Holds(Log(), "  [Scheduler] New schedule received from 127.0.0.1\r\n")) << Log();
    std::lock_guard lock(Core().Lock());
    ASSERT_TRUE(Core().Schedule().Entry(1));
    EXPECT_EQ(Core().Schedule().Entry(1)->Kind, "AT");
}

struct FailedUploadCase {
    const char* name;
    std::string count;  // the request's byte count; empty: the block's size
    std::optional<std::string> block;
    bool dropped;
    size_t blockAsked;
};

TEST_F(DiagRequestHandlerTest, FailedUploadKeepsTheOldScheduleWhole) {
    const std::string twoLines = UploadBlock({"SR|D|0|79200|-1|21600", "SR|D|0|86400|-1|-1"});
    const std::string good = UploadBlock({"BT|D|0|7200|-1|-1"});
    const FailedUploadCase cases[] = {
        {"second line invalid", "", twoLines, false, twoLines.size()},
        {"not scrambled", "", std::string("BT|D|0|7200|-1|-1\r\n"), false, 19},
        {"negative count", "-5", good, false, 0},
        {"huge count", "99999999999", good, true, 0},
        {"count beyond the block", std::to_string(good.size() + 10), good, true, good.size() + 10},
        {"block never comes", "40", std::nullopt, true, 40},
    };
    StartIdentified();
    const std::string old = "BT|D|0|3600|-1|-1\r\n";
    for (const FailedUploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText("data/sch_data.dat", old);
        {
            std::lock_guard lock(Core().Lock());
            Core().Schedule().ReloadSchedule();
        }
        client = FakeClient();
        client.block = c.block;
        std::string count = c.count.empty() ? std::to_string(c.block->size()) : c.count;
        ASSERT_TRUE(Handle("<|203|" + count + "|>"));
        EXPECT_EQ(client.sent, std::vector<std::string>{"<|203|0|>"});
        EXPECT_EQ(client.dropped, c.dropped);
        EXPECT_EQ(client.blockAsked, c.blockAsked);
        EXPECT_EQ(ReadText("data/sch_data.dat"), old);
        std::lock_guard lock(Core().Lock());
        EXPECT_TRUE(Core().Schedule().HasEntries());
    }
    EXPECT_EQ(LogCount("[Scheduler] Schedule deleted by 127.0.0.1"), std::size(cases));
}

TEST_F(DiagRequestHandlerTest, EmptyUploadDeletesTheScheduleAndItsLoadedEntries) {
    StartIdentified();
    WriteText("data/sch_data.dat", "BT|D|0|3600|-1|-1\r\n");
    {
        std::lock_guard lock(Core().Lock());
        Core().Schedule().ReloadSchedule();
        ASSERT_TRUE(Core().Schedule().HasEntries());
    }
    ASSERT_TRUE(Handle("<|203|0|>"));
    EXPECT_EQ(client.sent, std::vector<std::string>{"<|203|1|>"});
    EXPECT_FALSE(std::filesystem::exists(Path("data/sch_data.dat")));
    std::lock_guard lock(Core().Lock());
    EXPECT_FALSE(Core().Schedule().HasEntries());
}

// While no monitor password is set, only this machine may change the UPS or
// the server; a peer elsewhere still reads everything.
TEST_F(DiagRequestHandlerTest, WithoutPasswordPrivilegedRequestsComeOnlyFromThisMachine) {
    Set("SrvDownFromMonitor", 1);
    StartIdentified();
    FakeClient remote;
    remote.source = "192.0.2.5#9";
    remote.peer = "192.0.2.5";
    remote.block = UploadBlock({"BT|D|0|3600|-1|-1"});
    const size_t queued = QueueSize();
    events.clear();
    for (const std::string& line : {std::string("<|303|1|>"), std::string("<|309|>"), std::string("<|203|0|>"),
                                    "<|203|" + std::to_string(remote.block->size()) + "|>", std::string("<|401|1|>"),
                                    std::string("<|400|>"), std::string("<|315|1|1|1|>")}) {
        EXPECT_FALSE(handler->HandleClientRequest(line, &remote, false)) << line;
    }
    EXPECT_TRUE(remote.sent.empty());
    // The refused upload's block is read and dropped, so the stream stays in step.
    EXPECT_EQ(remote.blockAsked, remote.block->size());
    EXPECT_FALSE(remote.dropped);
    EXPECT_EQ(QueueSize(), queued);
    EXPECT_EQ(Count(10), 0);
    // There is nothing to prove, and answering the proof opens nothing.
    ASSERT_TRUE(handler->HandleClientRequest("<|160|00|>", &remote, false));
    EXPECT_EQ(remote.sent.back(), "<|160|0|>");
    EXPECT_FALSE(handler->HandleClientRequest("<|303|1|>", &remote, false));
    EXPECT_TRUE(remote.pauses.empty()) << "not a wrong proof: nothing to pace";
    // Reading stays open.
    ASSERT_TRUE(handler->HandleClientRequest("<|101|>", &remote, false));
    EXPECT_EQ(remote.sent.back().rfind("<|101|", 0), 0u) << remote.sent.back();
    ASSERT_TRUE(handler->HandleClientRequest("<|102|>", &remote, false));
    EXPECT_TRUE(QueueHolds("192.0.2.5#9|<|102|>"));
    // The console monitor on this machine keeps working.
    ASSERT_TRUE(Handle("<|303|1|>"));
    EXPECT_TRUE(QueueHolds("127.0.0.1#7|<|303|1|>"));
    ASSERT_TRUE(Handle("<|160|00|>"));
    EXPECT_EQ(client.sent.back(), "<|160|1|>");
}

// With a password set, a peer elsewhere that proves it may change the UPS.
TEST_F(DiagRequestHandlerTest, APeerElsewhereThatProvesThePasswordIsLetIn) {
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    StartIdentified();
    FakeClient remote;
    remote.source = "192.0.2.5#9";
    remote.peer = "192.0.2.5";
    EXPECT_FALSE(handler->HandleClientRequest("<|303|1|>", &remote, false));
    const std::string challenge(remote.gate.ChallengeField("open sesame"));
    ASSERT_TRUE(handler->HandleClientRequest("<|160|" + protocol::PasswordProof(challenge, "open sesame") + "|>",
                                             &remote, false));
    EXPECT_EQ(remote.sent.back(), "<|160|1|>");
    EXPECT_TRUE(handler->HandleClientRequest("<|303|1|>", &remote, false));
    EXPECT_TRUE(QueueHolds("192.0.2.5#9|<|303|1|>"));
}

// After a wrong proof the connection's next proof waits until a second has
// passed since it (the wait is the connection's, on the clock); the third
// wrong proof closes the connection.
TEST_F(DiagRequestHandlerTest, WrongProofsArePacedAndTheThirdClosesTheConnection) {
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    StartIdentified();
    const std::string challenge(client.gate.ChallengeField("open sesame"));
    const std::string wrong = "<|160|" + protocol::PasswordProof(challenge, "guess") + "|>";
    ASSERT_TRUE(Handle(wrong));
    EXPECT_EQ(client.sent.back(), "<|160|0|>");
    EXPECT_TRUE(client.pauses.empty()) << "the first proof is not held back";
    // Other requests are not paced.
    ASSERT_TRUE(Handle("<|101|>"));
    EXPECT_TRUE(client.pauses.empty());
    clock.AdvanceMs(300);
    ASSERT_TRUE(Handle(wrong));
    EXPECT_EQ(client.pauses, std::vector<int64_t>{700});
    EXPECT_EQ(client.sent.back(), "<|160|0|>");
    EXPECT_FALSE(client.dropped);
    clock.AdvanceMs(5000);  // a pause already over costs nothing
    ASSERT_TRUE(Handle("<|160|" + protocol::PasswordProof(challenge, "open sesame") + "|>"));
    EXPECT_EQ(client.sent.back(), "<|160|1|>");
    EXPECT_EQ(client.pauses.size(), 1u);
    ASSERT_TRUE(Handle(wrong));
    EXPECT_EQ(client.sent.back(), "<|160|0|>");
    EXPECT_TRUE(client.dropped) << "closed after the third wrong proof";
    EXPECT_FALSE(client.gate.Open("open sesame", true));
}

// A connection that ends during its pause gets no answer and its proof is
// not checked.
TEST_F(DiagRequestHandlerTest, AProofWhoseConnectionEndsDuringThePauseIsNotChecked) {
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    StartIdentified();
    const std::string challenge(client.gate.ChallengeField("open sesame"));
    ASSERT_TRUE(Handle("<|160|00|>"));
    client.dropped = true;  // the service stops, or the peer is dropped
    ASSERT_TRUE(Handle("<|160|" + protocol::PasswordProof(challenge, "open sesame") + "|>"));
    EXPECT_EQ(client.sent, std::vector<std::string>{"<|160|0|>"});
    EXPECT_FALSE(client.gate.Open("open sesame", true));
}

// Wrong proofs are logged at most once a minute per address, with the count
// of those since the address's previous line; each address on its own.
TEST_F(DiagRequestHandlerTest, WrongProofsAreLoggedOnceAMinutePerAddress) {
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    StartIdentified();
    auto guess = [&](FakeClient& c) {
        c.clock = &clock;
        ASSERT_TRUE(handler->HandleClientRequest("<|160|00|>", &c, false));
    };
    FakeClient first;
    first.peer = "192.0.2.5";
    for (int i = 0; i < 3; ++i) guess(first);
    FakeClient second;
    second.peer = "192.0.2.5";
    guess(second);
    FakeClient other;
    other.peer = "198.51.100.1";
    guess(other);
    EXPECT_EQ(LogCount("Wrong monitor password from 192.0.2.5 (wrong proofs since the last such line: 1)"), 1u)
        << Log();
    EXPECT_EQ(LogCount("Wrong monitor password from 198.51.100.1 (wrong proofs since the last such line: 1)"), 1u);
    EXPECT_EQ(LogCount("Wrong monitor password"), 2u) << Log();
    clock.AdvanceMs(kWrongProofLogIntervalMs);
    FakeClient later;
    later.peer = "192.0.2.5";
    guess(later);
    EXPECT_EQ(LogCount("Wrong monitor password from 192.0.2.5 (wrong proofs since the last such line: 4)"), 1u)
        << Log();
    EXPECT_EQ(LogCount("Wrong monitor password"), 3u);
}

// Clients whose transfers take their count line, then wait until released.
struct StuckTransfers {
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool released = false;

    bool WaitFor(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return waiting == n; });
    }
    void Release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

struct StuckClient : FakeClient {
    StuckTransfers* stuck = nullptr;
    bool SendReplyLine(const std::string& framed, bool locked) override {
        FakeClient::SendReplyLine(framed, locked);
        std::unique_lock lock(stuck->mutex);
        ++stuck->waiting;
        stuck->changed.notify_all();
        stuck->changed.wait(lock, [&] { return stuck->released; });
        return true;
    }
};

// n clients of the peer addresses peers[i], each asking for the log in a
// thread of its own.
struct StuckCrowd {
    StuckTransfers stuck;
    std::vector<StuckClient> clients;
    std::vector<std::thread> threads;

    StuckCrowd(DiagRequestHandler& handler, const std::vector<std::string>& peers) : clients(peers.size()) {
        for (size_t i = 0; i < peers.size(); ++i) {
            clients[i].peer = peers[i];
            clients[i].source = peers[i] + "#" + std::to_string(i);
            clients[i].stuck = &stuck;
            threads.emplace_back([&handler, &c = clients[i]] { handler.HandleClientRequest("<|200|>", &c, false); });
        }
    }
    ~StuckCrowd() { Join(); }
    void Join() {
        stuck.Release();
        for (std::thread& t : threads) {
            if (t.joinable()) t.join();
        }
    }
};

// A client that stops reading holds its transfer slot; beyond the slots,
// transfers are answered as for a file that cannot be read, until one ends.
TEST_F(DiagRequestHandlerTest, OnlyAFewTransfersRunAtOnce) {
    Set("LogEnabled", 0);
    StartIdentified();
    WriteText("data/ups_log.txt", "first\r\nsecond\r\n");

    std::vector<std::string> peers;
    for (int i = 0; i < kMaxConcurrentTransfers; ++i) peers.push_back("127.0.1." + std::to_string(i + 1));
    StuckCrowd crowd(*handler, peers);
    ASSERT_TRUE(crowd.stuck.WaitFor(kMaxConcurrentTransfers));
    // A host of the network waits for a slot, then gets "0"; this machine
    // has a slot of its own.
    FakeClient remote;
    remote.peer = "192.0.2.9";
    remote.source = "192.0.2.9#3";
    remote.clock = &clock;
    ASSERT_TRUE(handler->HandleClientRequest("<|200|>", &remote, false));
    EXPECT_EQ(remote.sent, std::vector<std::string>{"<|200|0|>"});
    int64_t waited = 0;
    for (int64_t ms : remote.pauses) waited += ms;
    EXPECT_EQ(waited, kTransferWaitMs);
    ASSERT_TRUE(Handle("<|200|>"));
    EXPECT_EQ(client.sent, (std::vector<std::string>{"<|200|2|>", "<|200|1|first|>", "<|200|2|second|>", "<|200|@|>"}));
    crowd.Join();
    for (StuckClient& c : crowd.clients) EXPECT_EQ(c.sent.size(), 4u);
    client.sent.clear();
    ASSERT_TRUE(Handle("<|200|>"));
    EXPECT_EQ(client.sent, (std::vector<std::string>{"<|200|2|>", "<|200|1|first|>", "<|200|2|second|>", "<|200|@|>"}));
}

// A reader that takes each line a second after the last (the fake clock
// moves on): it never trips the send time-out. With its first line it can
// have a client of another host ask for a transfer while every slot is
// held.
struct TrickleClient : FakeClient {
    std::function<void()> afterCount;
    // For each line of the transfer, whether the connection was told that
    // another address waits for a slot.
    std::vector<bool> othersWaitAtLine;
    bool SendTransferLine(const std::string& framed, const std::function<bool()>& othersWait) override {
        othersWaitAtLine.push_back(othersWait());
        return SendReplyLine(framed, false);
    }
    bool SendReplyLine(const std::string& framed, bool locked) override {
        FakeClient::SendReplyLine(framed, locked);
        if (sent.size() == 1 && afterCount) afterCount();
        clock->AdvanceMs(1000);
        return !dropped;
    }
};

// A client whose waits take real time, not the fake clock's.
struct WaitingClient : FakeClient {
    std::atomic<bool> waiting{false};
    bool Pause(int64_t) override {
        waiting = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !dropped;
    }
};

// A slow reader keeps its slot to the end while nobody else waits for one;
// once a client of another host waits, its transfer ends within a rate
// window and the connection is dropped, and the waiting client gets the slot.
TEST_F(DiagRequestHandlerTest, ATransferTooSlowForItsSlotEndsOnlyWhileAnotherWaits) {
    Set("LogEnabled", 0);
    StartIdentified();
    std::string log;
    for (int i = 0; i < 100; ++i) log += std::to_string(i) + " " + std::string(200, 'x') + "\r\n";
    WriteText("data/ups_log.txt", log);
    for (bool anotherWaits : {false, true}) {
        SCOPED_TRACE(anotherWaits ? "another host waits" : "nobody waits");
        // The other slots are held by transfers that do not move.
        StuckCrowd crowd(*handler, {"192.0.2.1", "192.0.2.2", "192.0.2.3"});
        ASSERT_TRUE(crowd.stuck.WaitFor(kMaxConcurrentTransfers - 1));
        WaitingClient other;
        other.peer = "192.0.2.8";
        other.source = "192.0.2.8#1";
        std::thread asking;
        TrickleClient slow;
        slow.peer = "192.0.2.7";
        slow.source = "192.0.2.7#1";
        slow.clock = &clock;
        if (anotherWaits) {
            slow.afterCount = [&] {
                asking = std::thread([&] { handler->HandleClientRequest("<|200|>", &other, false); });
                ASSERT_TRUE(test::WaitUntil([&] { return other.waiting.load(); }, 10000));
            };
        }
        ASSERT_TRUE(handler->HandleClientRequest("<|200|>", &slow, false));
        if (asking.joinable()) asking.join();
        // The lines' sends are told whether someone waits, so that a stall
        // of the reader is borne longer only while nobody does.
        ASSERT_EQ(slow.othersWaitAtLine.size(), slow.sent.size() - 1);
        for (bool told : slow.othersWaitAtLine) EXPECT_EQ(told, anotherWaits);
        if (anotherWaits) {
            EXPECT_TRUE(slow.dropped);
            // The count, then the lines of one rate window.
            EXPECT_EQ(slow.sent.size(), static_cast<size_t>(1 + kTransferRateWindowMs / 1000));
            EXPECT_EQ(other.sent.size(), 102u);
            EXPECT_EQ(other.sent.back(), "<|200|@|>");
        } else {
            EXPECT_FALSE(slow.dropped);
            EXPECT_EQ(slow.sent.size(), 102u);
            EXPECT_EQ(slow.sent.back(), "<|200|@|>");
        }
    }
}

// One peer address holds no more than its share of the slots: another
// host's transfer still runs.
TEST_F(DiagRequestHandlerTest, OnePeerHoldsOnlyItsShareOfTheTransfers) {
    Set("LogEnabled", 0);
    StartIdentified();
    WriteText("data/ups_log.txt", "first\r\nsecond\r\n");

    StuckCrowd crowd(*handler, std::vector<std::string>(kMaxTransfersPerPeer, "192.0.2.5"));
    ASSERT_TRUE(crowd.stuck.WaitFor(kMaxTransfersPerPeer));
    FakeClient more;
    more.peer = "192.0.2.5";
    more.source = "192.0.2.5#99";
    ASSERT_TRUE(handler->HandleClientRequest("<|200|>", &more, false));
    EXPECT_EQ(more.sent, std::vector<std::string>{"<|200|0|>"});
    ASSERT_TRUE(Handle("<|200|>"));
    EXPECT_EQ(client.sent, (std::vector<std::string>{"<|200|2|>", "<|200|1|first|>", "<|200|2|second|>", "<|200|@|>"}));
    crowd.Join();
    more.sent.clear();
    ASSERT_TRUE(handler->HandleClientRequest("<|200|>", &more, false));
    EXPECT_EQ(more.sent.size(), 4u);
}

// A link planted in data/ is never followed: the transfer answers as for a
// file that cannot be read.
TEST_F(DiagRequestHandlerTest, TransfersDoNotFollowLinks) {
    Set("LogEnabled", 0);
    StartIdentified();
    WriteText("secret.txt", "not for the network\r\n");
    for (const char* name : {"data/ups_log.txt", "data/ups_data.csv", "data/sch_data.dat"}) {
        std::filesystem::remove(Path(name));
        std::filesystem::create_symlink(Path("secret.txt"), Path(name));
    }
    for (int code : {200, 201, 202}) {
        client.sent.clear();
        ASSERT_TRUE(Handle("<|" + std::to_string(code) + "|>"));
        EXPECT_EQ(client.sent, std::vector<std::string>{"<|" + std::to_string(code) + "|0|>"});
    }
}

}  // namespace
}  // namespace ondalink::server

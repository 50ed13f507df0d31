// The diagnostic service of bin/Varrow over loopback TCP, against ups-sim:
// replies and broadcasts between several clients, the password exchange,
// transfers and uploads, and peers that misbehave or come in crowds.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "common/DeCrypt.h"
#include "platform/Socket.h"
#include "platform/TcpLineReader.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/support/DiagClient.h"
#include "tests/support/NetworkHosts.h"

namespace ondalink::test {
namespace {

bool StartsWith(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
}

// The loopback address of the n-th simulated host (127.0.1.n).
std::string PeerAddress(int n) {
    return "127.0.1." + std::to_string(n + 1);
}

bool Maps(pid_t pid, const std::string& library) {
    return ReadFile("/proc/" + std::to_string(pid) + "/maps").find(library) != std::string::npos;
}

class DiagServiceTest : public VarrowFixture {
protected:
    // Varrow on a free port against a simulated UPS (the Megatec model
    // unless said otherwise); with identified, waits until the UPS is known.
    void StartServer(bool identified = true, const std::string& model = "Vela 650",
                     const std::string& protocol = "megatec1") {
        port = FreeLoopbackPort();
        ASSERT_NE(port, 0);
        Set("SrvListenPort", port);
        SetText("UpsModelName", model);
        if (!sim) StartSim(protocol);
        Start({"/SRV"}, serverEnvironment);
        ASSERT_TRUE(WaitUntil([&] { return DiagClient::Connect(port, 500) != nullptr; }, 15000)) << varrow->Stderr();
        if (identified) {
            ASSERT_TRUE(WaitLog("UPS identified: " + model)) << Log();
        }
    }
    std::unique_ptr<DiagClient> Client() {
        auto client = DiagClient::Connect(port);
        EXPECT_TRUE(client);
        return client;
    }
    // The next line of code on client, skipping the link notices 500 and 501.
    static std::string ReceiveCode(DiagClient& client, int code, int timeoutMs = 5000) {
        const std::string head = "<|" + std::to_string(code) + "|";
        while (std::optional<std::string> line = client.Receive(timeoutMs)) {
            if (StartsWith(*line, head)) return *line;
            if (*line != "<|500|>" && *line != "<|501|>") return "unexpected " + *line;
        }
        return "nothing";
    }
    static std::string Ask(DiagClient& client, const std::string& line, int code) {
        if (!client.Send(line)) return "not sent";
        return ReceiveCode(client, code);
    }
    size_t Polls() const {
        std::string bytes = sim->ReceivedBytes();
        size_t n = 0;
        for (size_t at = bytes.find("Q1\r"); at != std::string::npos; at = bytes.find("Q1\r", at + 1)) ++n;
        return n;
    }
    // Threads and descriptors of the server once its first clients have come
    // and gone.
    std::string baselineFds;
    void NoteBaseline() {
        auto warmUp = Client();
        ASSERT_TRUE(StartsWith(Ask(*warmUp, "<|101|>", 101), "<|101|"));
        warmUp.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        threads = ThreadCount(varrow->Pid());
        descriptors = DescriptorCount(varrow->Pid());
        baselineFds = Descriptors();
    }
    std::string Descriptors() const {
        std::string list;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(varrow->Pid()) + "/fd", ec)) {
            list += e.path().filename().string() + "->" + std::filesystem::read_symlink(e.path(), ec).string() + " ";
        }
        return list;
    }
    // What the server holds now against the baseline, for failure messages.
    std::string Figures() const {
        return std::to_string(ThreadCount(varrow->Pid())) + " threads (baseline " + std::to_string(threads) + "), " +
               "descriptors now: " + Descriptors() + "\nat the baseline: " + baselineFds;
    }
    bool BackToBaseline(int timeoutMs) {
        return WaitUntil(
            [&] { return ThreadCount(varrow->Pid()) <= threads && DescriptorCount(varrow->Pid()) <= descriptors; },
            timeoutMs);
    }

    // Started with NetworkHosts: the server takes loopback peers other than
    // 127.0.0.1 for hosts of the network.
    void AsNetworkHosts() { serverEnvironment = {NetworkHostsEnvironment()}; }
    void WriteLog(int lines) {
        std::ofstream log(tree.Path("data/ups_log.txt"), std::ios::binary);
        std::string line(200, 'x');
        for (int i = 0; i < lines; ++i) log << i << ' ' << line << "\r\n";
    }

    uint16_t port = 0;
    size_t threads = 0;
    size_t descriptors = 0;
    std::vector<std::string> serverEnvironment;
};

// Connections of the server on port whose peer has closed and the server
// not (CLOSE-WAIT), from the system's table.
size_t ClosedByPeerOnly(uint16_t port) {
    std::istringstream table(ReadFile("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);
    size_t count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = local.find(':');
        if (colon != std::string::npos && state == "08" && std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
            ++count;
        }
    }
    return count;
}

// Reads the log transfer asked on socket at about bytesPerSecond (a little
// every 100 ms) until stop, its end line or the server's close; true when
// its end line came.
bool ReadTransferAt(platform::TcpSocket& socket, int bytesPerSecond, const std::atomic<bool>& stop,
                    std::atomic<int>* started = nullptr) {
    std::string pending;
    char chunk[8192];
    const int perTick = std::max(1, bytesPerSecond / 10);
    bool first = true;
    auto tick = std::chrono::steady_clock::now();
    while (!stop) {
        for (int got = 0; got < perTick && !stop;) {
            if (!socket.WaitReadable(100)) continue;
            const long n = socket.Receive(chunk, std::min<size_t>(sizeof chunk, static_cast<size_t>(perTick - got)));
            if (n <= 0) return false;
            got += static_cast<int>(n);
            pending.append(chunk, static_cast<size_t>(n));
            for (auto end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
                const std::string line = UnscrambleText(pending.substr(0, end));
                pending.erase(0, end + 2);
                if (first && started) ++*started;
                first = false;
                if (line == "<|200|@|>") return true;
            }
        }
        tick += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(tick);
    }
    return false;
}

TEST_F(DiagServiceTest, TwoClientsOnLoopbackGetTheirOwnRepliesAndEachBroadcastOnce) {
    // The maker's protocol: the buzzer write is a transaction of its own.
    StartServer(true, "Brisa 1000", "korvane");
    auto first = Client();
    auto second = Client();
    ASSERT_TRUE(first && second);
    // Queued requests: each reply goes back to the connection that asked.
    ASSERT_TRUE(first->Send("<|102|>"));
    ASSERT_TRUE(second->Send("<|106|>"));
    EXPECT_TRUE(StartsWith(ReceiveCode(*first, 102), "<|102|")) << "first";
    EXPECT_TRUE(StartsWith(ReceiveCode(*second, 106), "<|106|")) << "second";
    // A setting write is answered to every client, once each.
    std::string written = Ask(*first, "<|303|1|>", 303);
    EXPECT_TRUE(StartsWith(written, "<|303|")) << written << "\n" << Log();
    EXPECT_TRUE(StartsWith(ReceiveCode(*second, 303), "<|303|"));
    // Nothing else is waiting: the next line of each is its own status.
    EXPECT_TRUE(StartsWith(Ask(*first, "<|101|>", 101), "<|101|"));
    EXPECT_TRUE(StartsWith(Ask(*second, "<|101|>", 101), "<|101|"));
    // A line that is no request is refused, the connection stays.
    EXPECT_EQ(first->Request("<|101|1|>"), "<|502|>");
    EXPECT_EQ(first->Request("no frame at all"), "<|502|>");
    EXPECT_TRUE(StartsWith(Ask(*first, "<|100|>", 100), "<|100|Brisa 1000|"));
}

TEST_F(DiagServiceTest, PrivilegedRequestsNeedTheProvedMonitorPassword) {
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    StartServer(true, "Brisa 1000", "korvane");
    auto stranger = Client();
    auto admin = Client();
    auto guesser = Client();
    ASSERT_TRUE(stranger && admin && guesser);
    std::string identity = Ask(*stranger, "<|100|>", 100);
    StringList items = DiagClient::Items(identity);
    ASSERT_EQ(items.size(), 12u) << identity;
    EXPECT_EQ(items[11].size(), 32u);
    EXPECT_EQ(identity.find("sesame"), std::string::npos);
    EXPECT_EQ(stranger->Request("<|303|1|>"), "<|502|>");
    EXPECT_EQ(stranger->Request("<|309|>"), "<|502|>");
    EXPECT_EQ(stranger->Request("<|203|0|>"), "<|502|>");
    // The block of a refused upload is read and dropped: its lines are not
    // taken for requests, and the next answer is the next request's.
    EXPECT_EQ(stranger->Upload({"SR|D|0|79200|-1|21600", "BT|W|3|36000|-1|-1"}), "<|502|>");
    EXPECT_TRUE(StartsWith(Ask(*stranger, "<|101|>", 101), "<|101|"));
    // Challenges come from the kernel; libcrypto waits for the first proof.
    EXPECT_FALSE(Maps(varrow->Pid(), "libcrypto"));
    EXPECT_EQ(guesser->ProvePassword("open says me"), "<|160|0|>");
    EXPECT_TRUE(Maps(varrow->Pid(), "libcrypto"));
    EXPECT_EQ(guesser->Request("<|303|1|>"), "<|502|>");
    EXPECT_EQ(admin->ProvePassword("open sesame"), "<|160|1|>");
    EXPECT_TRUE(StartsWith(Ask(*admin, "<|303|0|>", 303), "<|303|"));
    // The stranger still sees the broadcast of the change.
    EXPECT_TRUE(StartsWith(ReceiveCode(*stranger, 303), "<|303|"));
}

TEST_F(DiagServiceTest, WithoutMonitorPasswordOrPopupsNeitherCryptoNorSdLoginIsMapped) {
    StartServer();
    auto client = Client();
    ASSERT_TRUE(client);
    std::string identity = Ask(*client, "<|100|>", 100);
    ASSERT_TRUE(StartsWith(identity, "<|100|Vela 650|")) << identity;
    EXPECT_EQ(client->ProvePassword("anything"), "<|160|1|>");
    ASSERT_TRUE(WaitUntil([&] { return Polls() >= 3; }, 8000)) << sim->ReceivedBytes();
    EXPECT_FALSE(Maps(varrow->Pid(), "libcrypto"));
    EXPECT_FALSE(Maps(varrow->Pid(), "libsystemd"));
}

TEST_F(DiagServiceTest, BeforeTheUpsAnswersRequestsGet500) {
    StartSim();
    sim->Ok("silence on");
    StartServer(false);
    auto client = Client();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->Request("<|101|>"), "<|500|>");
    EXPECT_EQ(client->Request("<|102|>"), "<|500|>");
    EXPECT_EQ(client->Request("<|401|1|>"), "<|500|>");
    sim->Ok("silence off");
    ASSERT_TRUE(WaitLog("UPS identified: Vela 650", 30000)) << Log();
    EXPECT_TRUE(WaitUntil([&] { return StartsWith(Ask(*client, "<|101|>", 101), "<|101|"); }, 5000));
}

TEST_F(DiagServiceTest, TransfersAndScheduleUploadOverLoopback) {
    StartServer();
    auto client = Client();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->Transfer(202), std::vector<std::string>{"<|202|0|>"});
    EXPECT_EQ(client->Upload({"SR|D|0|79200|-1|21600", "BT|W|3|36000|-1|-1"}), "<|203|1|>");
    const std::vector<std::string> schedule{"<|202|2|>", "<|202|1|SR|D|0|79200|-1|21600|>",
                                            "<|202|2|BT|W|3|36000|-1|-1|>", "<|202|@|>"};
    EXPECT_EQ(client->Transfer(202), schedule);
    EXPECT_EQ(ReadFile(tree.Path("data/sch_data.dat")), "SR|D|0|79200|-1|21600\r\nBT|W|3|36000|-1|-1\r\n");
    ASSERT_TRUE(WaitLog("[Scheduler] New schedule received from 127.0.0.1"));
    // An upload with an entry the scheduler cannot run changes nothing.
    EXPECT_EQ(client->Upload({"BT|D|0|3600|-1|-1", "AT|W|7|0|-1|-1"}), "<|203|0|>");
    EXPECT_EQ(client->Transfer(202), schedule);
    ASSERT_TRUE(WaitLog("[Scheduler] Schedule deleted by 127.0.0.1"));
    // The log: its count, every line numbered, the end mark.
    std::vector<std::string> log = client->Transfer(200);
    ASSERT_GE(log.size(), 3u);
    StringList head = DiagClient::Items(log.front());
    ASSERT_EQ(head.size(), 2u);
    EXPECT_EQ(std::to_string(log.size() - 2), head[1]);
    EXPECT_TRUE(StartsWith(log[1], "<|200|1|")) << log[1];
    EXPECT_EQ(log.back(), "<|200|@|>");
    // An empty upload deletes the schedule.
    EXPECT_EQ(client->Upload({}), "<|203|1|>");
    EXPECT_EQ(client->Transfer(202), std::vector<std::string>{"<|202|0|>"});
    EXPECT_FALSE(std::filesystem::exists(tree.Path("data/sch_data.dat")));
}

TEST_F(DiagServiceTest, ServerShutdownFromAClientRunsTheLocalShutdown) {
    Set("SrvDownFromMonitor", 1);
    StartServer();
    auto client = Client();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->Request("<|309|>"), "<|309|1|>");
    ASSERT_TRUE(WaitLog("  Shutdown of the computer\r\n")) << Log();
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(tree.Path("data/lcldown-ran")) == "ran\n"; }, 5000));
}

TEST_F(DiagServiceTest, BrokenInputDropsOnlyTheConnectionThatSentIt) {
    StartServer();
    NoteBaseline();
    auto good = Client();
    ASSERT_TRUE(good);
    ASSERT_EQ(good->Upload({"SR|D|0|79200|-1|21600"}), "<|203|1|>");
    const std::string schedule = ReadFile(tree.Path("data/sch_data.dat"));

    auto tooLong = Client();
    ASSERT_TRUE(tooLong->SendRaw(std::string(20000, 'A')));
    EXPECT_TRUE(tooLong->WaitClosed(5000)) << "a line over the limit";

    auto noLineEnd = Client();
    ASSERT_TRUE(noLineEnd->SendRaw(ScrambleText("<|101|>")));
    EXPECT_TRUE(StartsWith(Ask(*good, "<|101|>", 101), "<|101|"));
    EXPECT_TRUE(noLineEnd->WaitClosed(15000)) << "a line that never ends";

    auto negative = Client();
    EXPECT_EQ(negative->Request("<|203|-5|>"), "<|203|0|>");
    EXPECT_TRUE(StartsWith(Ask(*negative, "<|101|>", 101), "<|101|")) << "the connection stays";

    auto huge = Client();
    EXPECT_EQ(huge->Request("<|203|99999999999|>"), "<|203|0|>");
    EXPECT_TRUE(huge->WaitClosed(5000));

    auto beyond = Client();
    ASSERT_TRUE(beyond->Send("<|203|500|>"));
    ASSERT_TRUE(beyond->SendRaw(ScrambleText("BT|D|0|3600|-1|-1") + "\r\n"));
    beyond->ShutdownWrite();
    EXPECT_EQ(beyond->Receive(15000), "<|203|0|>");
    EXPECT_TRUE(beyond->WaitClosed(5000));

    EXPECT_EQ(ReadFile(tree.Path("data/sch_data.dat")), schedule);
    EXPECT_TRUE(StartsWith(Ask(*good, "<|202|>", 202), "<|202|1|>"));
    good.reset();
    tooLong.reset();
    noLineEnd.reset();
    negative.reset();
    huge.reset();
    beyond.reset();
    EXPECT_TRUE(BackToBaseline(10000)) << Figures();
}

TEST_F(DiagServiceTest, AClientThatStopsReadingIsDroppedAndNobodyWaitsForIt) {
    // A log far larger than the socket buffers of both ends.
    {
        std::ofstream log(tree.Path("data/ups_log.txt"), std::ios::binary);
        std::string line(200, 'x');
        for (int i = 0; i < 100000; ++i) log << i << ' ' << line << "\r\n";
    }
    StartServer();
    NoteBaseline();
    auto stuck = Client();
    ASSERT_TRUE(stuck->Send("<|200|>"));
    auto good = Client();
    const size_t pollsBefore = Polls();
    const auto start = std::chrono::steady_clock::now();
    int answered = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(StartsWith(Ask(*good, "<|101|>", 101), "<|101|"));
        // Far below the 5 s a reply to the stuck client may wait.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2500));
        ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(answered, 20);
    // The UPS was polled all along (once a second).
    EXPECT_GE(Polls() - pollsBefore, 6u);
    // The stuck connection is gone from the server, its thread and socket
    // freed: its transfer, which nobody else waits for, is borne 30 s of
    // taking nothing (a slow link's closed window), then dropped.
    good.reset();
    EXPECT_TRUE(BackToBaseline(45000)) << Figures();
    stuck.reset();
}

TEST_F(DiagServiceTest, AThousandConnectionsAtOnceAreServedAndFreed) {
    StartServer();
    NoteBaseline();
    ASSERT_EQ(Client()->Upload({"BT|W|3|36000|-1|-1"}), "<|203|1|>");
    std::vector<std::unique_ptr<DiagClient>> crowd;
    for (int i = 0; i < 1000; ++i) {
        // Fifty hosts of twenty connections each: one host alone may hold
        // only a share of the slots.
        auto client = DiagClient::ConnectFrom(PeerAddress(i / 20), port);
        ASSERT_TRUE(client) << i;
        if (i % 2 == 0) {
            ASSERT_TRUE(client->Send("<|101|>"));
        }
        crowd.push_back(std::move(client));
    }
    const size_t pollsBefore = Polls();
    auto other = Client();
    ASSERT_TRUE(other);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(StartsWith(Ask(*other, "<|101|>", 101), "<|101|"));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2000));
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount(varrow->Pid()) >= threads + 1000; }, 10000))
        << ThreadCount(varrow->Pid());
    for (size_t i = 0; i < crowd.size(); i += 2) {
        EXPECT_TRUE(StartsWith(ReceiveCode(*crowd[i], 101), "<|101|")) << i;
    }
    EXPECT_TRUE(WaitUntil([&] { return Polls() >= pollsBefore + 2; }, 5000));
    crowd.clear();
    other.reset();
    EXPECT_TRUE(BackToBaseline(15000)) << Figures();
    EXPECT_EQ(ReadFile(tree.Path("data/sch_data.dat")), "BT|W|3|36000|-1|-1\r\n");
    EXPECT_TRUE(varrow->Running());
}

// The Megatec battery test gives the UPS 12 s after "T" before the status
// inquiry; that pause is the device's, not the server's: a status request
// in the meantime is answered at once, before the inquiry goes out.
TEST_F(DiagServiceTest, AStatusRequestDuringTheBatteryTestPauseIsAnsweredAtOnce) {
    StartServer();
    auto client = Client();
    ASSERT_TRUE(client);
    ASSERT_TRUE(StartsWith(Ask(*client, "<|101|>", 101), "<|101|"));
    const size_t before = sim->ReceivedBytes().size();
    ASSERT_TRUE(client->Send("<|400|>"));
    ASSERT_TRUE(WaitUntil([&] { return sim->ReceivedBytes().find("T\r", before) != std::string::npos; }, 10000))
        << sim->ReceivedBytes().substr(before);
    EXPECT_TRUE(StartsWith(Ask(*client, "<|101|>", 101), "<|101|"));
    const std::string bytes = sim->ReceivedBytes();
    const size_t test = bytes.find("T\r", before);
    EXPECT_EQ(bytes.find("Q1\r", test), std::string::npos)
        << "the status inquiry after the test went out before the status reply: " << bytes.substr(before);
    // The inquiry follows when the pause is over, and the test's reply comes.
    EXPECT_TRUE(StartsWith(ReceiveCode(*client, 400, 20000), "<|400|")) << Log();
}

// Once the link is lost nothing is served until the UPS answers again: no
// file, no upload, no proof, and no server shutdown, which would raise the
// shutdown event with the UPS not watched.
TEST_F(DiagServiceTest, WhileTheUpsIsLostEveryRequestGets500) {
    Set("SrvDownFromMonitor", 1);
    ASSERT_TRUE(SetReplyTimeout("Vela 650", 1));
    StartServer();
    auto client = Client();
    ASSERT_TRUE(client);
    ASSERT_EQ(client->Upload({"BT|W|3|36000|-1|-1"}), "<|203|1|>");
    sim->Ok("silence on");
    ASSERT_TRUE(WaitLog("Communication with the UPS lost", 30000)) << Log();
    while (client->Receive(500)) {
    }  // the broadcast of the loss
    for (const char* line : {"<|200|>", "<|201|>", "<|202|>", "<|309|>", "<|160|00|>", "<|303|1|>", "<|101|>"}) {
        EXPECT_EQ(client->Request(line), "<|500|>") << line;
    }
    // The upload's block is read and dropped: the stream stays in step.
    EXPECT_EQ(client->Upload({"SR|D|0|0|-1|-1"}), "<|500|>");
    EXPECT_EQ(client->Request("<|100|>"), "<|500|>");
    EXPECT_EQ(client->Receive(300), std::nullopt);
    EXPECT_EQ(ReadFile(tree.Path("data/sch_data.dat")), "BT|W|3|36000|-1|-1\r\n");
    EXPECT_FALSE(LogHas("Shutdown of the computer")) << Log();
    EXPECT_FALSE(std::filesystem::exists(tree.Path("data/lcldown-ran")));
    sim->Ok("silence off");
    ASSERT_TRUE(WaitLog("Communication with the UPS restored", 30000)) << Log();
    EXPECT_TRUE(WaitUntil([&] { return StartsWith(Ask(*client, "<|202|>", 202), "<|202|1|>"); }, 5000));
}

// After a wrong proof the next one is answered no sooner than a second
// later, while other connections are served; the third closes the
// connection, and the log holds one line for the three.
TEST_F(DiagServiceTest, WrongProofsArePacedAndTheThirdClosesTheConnection) {
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    StartServer();
    auto guesser = Client();
    auto other = Client();
    ASSERT_TRUE(guesser && other);
    EXPECT_EQ(guesser->ProvePassword("guess one"), "<|160|0|>");
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(guesser->Send("<|160|" + std::string(64, '0') + "|>"));
    EXPECT_TRUE(StartsWith(Ask(*other, "<|101|>", 101), "<|101|"));
    EXPECT_EQ(guesser->Receive(10000), "<|160|0|>");
    EXPECT_GE(std::chrono::steady_clock::now() - answered, std::chrono::milliseconds(900));
    EXPECT_EQ(guesser->ProvePassword("guess three"), "<|160|0|>");
    EXPECT_TRUE(guesser->WaitClosed(5000));
    EXPECT_EQ(LogCount("Wrong monitor password from 127.0.0.1"), 1u) << Log();
    // Another connection of the same host proves the password, once the
    // pause its address earned (4 s after the third wrong proof) is over.
    auto admin = Client();
    ASSERT_TRUE(admin);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(admin->ProvePassword("open sesame", 30000), "<|160|1|>");
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(3000));
    EXPECT_TRUE(StartsWith(Ask(*admin, "<|303|1|>", 303), "<|303|"));
}

// Clients that asked for the log and stopped reading hold the server's four
// transfer slots, two at most from one address (one more of that address is
// answered as for an unreadable file); the rest of the service goes on, a
// transfer of another host waits for a slot, and once they are gone
// transfers run again.
TEST_F(DiagServiceTest, OnlyAFewTransfersRunAtOnce) {
    {
        std::ofstream log(tree.Path("data/ups_log.txt"), std::ios::binary);
        std::string line(200, 'x');
        for (int i = 0; i < 100000; ++i) log << i << ' ' << line << "\r\n";
    }
    StartServer();
    std::vector<std::unique_ptr<DiagClient>> stuck;
    for (int host : {0, 0, 1, 2}) {
        auto client = DiagClient::ConnectFrom(PeerAddress(host), port);
        ASSERT_TRUE(client && client->Send("<|200|>"));
        // Its count came: its transfer holds a slot.
        std::optional<std::string> count = client->Receive(10000);
        ASSERT_TRUE(count && StartsWith(*count, "<|200|") && *count != "<|200|0|>") << count.value_or("nothing");
        stuck.push_back(std::move(client));
        if (stuck.size() == 2) {
            // The first address has had its share.
            auto third = DiagClient::ConnectFrom(PeerAddress(0), port);
            ASSERT_TRUE(third);
            EXPECT_EQ(third->Request("<|200|>"), "<|200|0|>");
        }
    }
    // Loopback peers have one more slot of their own: a client of this
    // machine that stops reading holds it too.
    auto local = Client();
    ASSERT_TRUE(local && local->Send("<|200|>"));
    std::optional<std::string> localCount = local->Receive(10000);
    ASSERT_TRUE(localCount && StartsWith(*localCount, "<|200|") && *localCount != "<|200|0|>");
    // Meanwhile the rest of the service goes on.
    auto other = DiagClient::ConnectFrom(PeerAddress(4), port);
    ASSERT_TRUE(other);
    EXPECT_TRUE(StartsWith(Ask(*other, "<|101|>", 101), "<|101|"));
    // Another host waits for a slot rather than getting "0": the first
    // address gives one of its two up.
    auto late = DiagClient::ConnectFrom(PeerAddress(3), port);
    ASSERT_TRUE(late);
    std::optional<std::string> lateCount = late->Request("<|200|>", 30000);
    EXPECT_TRUE(lateCount && StartsWith(*lateCount, "<|200|") && *lateCount != "<|200|0|>")
        << lateCount.value_or("nothing");
    late.reset();
    stuck.clear();
    local.reset();
    EXPECT_TRUE(WaitUntil(
        [&] {
            auto client = Client();
            std::optional<std::string> count = client ? client->Request("<|200|>") : std::nullopt;
            return count && StartsWith(*count, "<|200|") && *count != "<|200|0|>";
        },
        20000));
}

// Links planted in data/ are never followed: the data rows are not written
// through one, and transfers answer as for an unreadable file.
TEST_F(DiagServiceTest, FilesInDataAreNeverReachedThroughALink) {
    Set("DataRate", 1);
    WriteFile(tree.Path("secret.txt"), "secret\r\n");
    std::filesystem::create_symlink(tree.Path("secret.txt"), tree.Path("data/ups_data.csv"));
    StartServer();
    const size_t polls = Polls();
    ASSERT_TRUE(WaitUntil([&] { return Polls() >= polls + 4; }, 15000)) << sim->ReceivedBytes();
    EXPECT_EQ(ReadFile(tree.Path("secret.txt")), "secret\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(tree.Path("data/ups_data.csv")));
    std::filesystem::create_symlink(tree.Path("secret.txt"), tree.Path("data/sch_data.dat"));
    auto client = Client();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->Transfer(201), std::vector<std::string>{"<|201|0|>"});
    EXPECT_EQ(client->Transfer(202), std::vector<std::string>{"<|202|0|>"});
}

// An uploaded entry that holds a line end would become several entries in
// the file: the upload is refused and the schedule in force stays.
TEST_F(DiagServiceTest, AnUploadedEntryHoldingALineEndIsRefused) {
    StartServer();
    auto client = Client();
    ASSERT_TRUE(client);
    ASSERT_EQ(client->Upload({"BT|W|3|36000|-1|-1"}), "<|203|1|>");
    EXPECT_EQ(client->Upload({"BT|D|0|3600|-1|-1|\r\nSR|D|0|60|-1|-1"}), "<|203|0|>");
    EXPECT_EQ(client->Upload({"BT|D|0|3600|-1|-1\rSR|D|0|60|-1|-1"}), "<|203|0|>");
    EXPECT_EQ(client->Upload({"BT|D|0| 3600|-1|-1"}), "<|203|0|>");
    EXPECT_EQ(ReadFile(tree.Path("data/sch_data.dat")), "BT|W|3|36000|-1|-1\r\n");
    EXPECT_EQ(client->Transfer(202),
              (std::vector<std::string>{"<|202|1|>", "<|202|1|BT|W|3|36000|-1|-1|>", "<|202|@|>"}));
}

// Voluntary context switches of each thread of a process: a thread that
// sleeps until something happens adds none while nothing happens.
std::map<std::string, long> Wakeups(pid_t pid) {
    std::map<std::string, long> switches;
    std::error_code ec;
    for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string status = ReadFile(task.path() / "status");
        const size_t at = status.find("voluntary_ctxt_switches:");
        if (at == std::string::npos) continue;
        switches[task.path().filename().string()] = std::strtol(status.c_str() + at + 24, nullptr, 10);
    }
    return switches;
}

TEST_F(DiagServiceTest, IdleConnectionsCostNoWakeUpAndTheStopStillEndsThem) {
    StartServer();
    NoteBaseline();
    const std::map<std::string, long> before = Wakeups(varrow->Pid());
    std::vector<std::unique_ptr<DiagClient>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(Client());
        ASSERT_TRUE(idle.back());
    }
    ASSERT_TRUE(WaitUntil([&] { return ThreadCount(varrow->Pid()) >= threads + 40; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The threads that serve the idle connections: those the baseline lacked.
    std::map<std::string, long> start;
    for (const auto& [tid, count] : Wakeups(varrow->Pid())) {
        if (!before.contains(tid)) start[tid] = count;
    }
    ASSERT_GE(start.size(), 40u);
    // Longer than the line deadline: nothing is due on an idle connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    long woken = 0;
    const std::map<std::string, long> end = Wakeups(varrow->Pid());
    for (const auto& [tid, count] : start) {
        if (auto it = end.find(tid); it != end.end()) woken += it->second - count;
    }
    EXPECT_EQ(woken, 0) << "wake-ups of " << start.size() << " idle connection threads";
    // The connections are all still served.
    EXPECT_TRUE(StartsWith(Ask(*idle.front(), "<|101|>", 101), "<|101|"));
    EXPECT_TRUE(StartsWith(Ask(*idle.back(), "<|101|>", 101), "<|101|"));
    // A stop ends them without waiting for their peers.
    varrow->Signal(SIGTERM);
    EXPECT_TRUE(varrow->Wait(10000));
    EXPECT_TRUE(idle.front()->WaitClosed(1000));
}

TEST_F(DiagServiceTest, OneAddressGetsAShareOfTheConnectionsAndOthersStillGetIn) {
    StartServer();
    std::vector<std::unique_ptr<DiagClient>> mine;
    for (int i = 0; i < 64; ++i) {
        mine.push_back(DiagClient::ConnectFrom(PeerAddress(0), port));
        ASSERT_TRUE(mine.back()) << i;
        ASSERT_TRUE(mine.back()->Send("<|101|>"));
    }
    for (size_t i = 0; i < mine.size(); ++i) EXPECT_TRUE(StartsWith(ReceiveCode(*mine[i], 101), "<|101|")) << i;
    // One more from that address is closed at once, unanswered.
    auto extra = DiagClient::ConnectFrom(PeerAddress(0), port);
    ASSERT_TRUE(extra);
    extra->Send("<|101|>");
    EXPECT_TRUE(extra->WaitClosed(10000));
    // Another host is served, and the address gets its slot back once one of
    // its connections ends.
    auto other = DiagClient::ConnectFrom(PeerAddress(1), port);
    ASSERT_TRUE(other);
    EXPECT_TRUE(StartsWith(Ask(*other, "<|101|>", 101), "<|101|"));
    mine.pop_back();
    EXPECT_TRUE(WaitUntil(
        [&] {
            auto again = DiagClient::ConnectFrom(PeerAddress(0), port);
            return again && again->Request("<|101|>", 2000).value_or("").rfind("<|101|", 0) == 0;
        },
        10000));
    EXPECT_TRUE(StartsWith(Ask(*mine.front(), "<|101|>", 101), "<|101|"));
}

TEST_F(DiagServiceTest, APipelinedFloodWaitsItsTurnAndAClosedOnesRequestsAreDropped) {
    StartServer();
    auto flooder = Client();
    auto good = Client();
    ASSERT_TRUE(flooder && good);
    // The event list is answered without the UPS: thousands of them in one go.
    constexpr int kFlood = 3000;
    std::string flood;
    for (int i = 0; i < kFlood; ++i) flood += ScrambleText("<|109|>") + "\r\n";
    ASSERT_TRUE(flooder->SendRaw(flood));
    // Another client's requests for the UPS are not queued behind the flood
    // (at ten a second, that would be minutes).
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(StartsWith(Ask(*good, "<|106|>", 106), "<|106|")) << i;
    }
    // And the flood itself is answered, every request once, in order.
    int answered = 0;
    while (answered < kFlood) {
        std::optional<std::string> line = flooder->Receive(20000);
        if (!line) break;
        if (StartsWith(*line, "<|109|")) ++answered;
    }
    EXPECT_EQ(answered, kFlood);

    // Requests of a connection that closes do not outlive it: each status
    // request would be a transaction with the UPS.
    auto quitter = Client();
    ASSERT_TRUE(quitter);
    std::string burst;
    for (int i = 0; i < 2000; ++i) burst += ScrambleText("<|106|>") + "\r\n";
    ASSERT_TRUE(quitter->SendRaw(burst));
    quitter.reset();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const size_t after = Polls();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // The server's own polls and data samples (one a second, one every two)
    // and nothing of the closed one, whose requests would be hundreds.
    EXPECT_LE(Polls() - after, 10u);
    EXPECT_TRUE(StartsWith(Ask(*good, "<|106|>", 106), "<|106|"));
}

TEST_F(DiagServiceTest, ABroadcastDoesNotWaitForClientsThatDoNotRead) {
    // A log far larger than the socket buffers of both ends.
    {
        std::ofstream log(tree.Path("data/ups_log.txt"), std::ios::binary);
        std::string line(200, 'x');
        for (int i = 0; i < 100000; ++i) log << i << ' ' << line << "\r\n";
    }
    StartServer(true, "Brisa 1000", "korvane");
    auto admin = Client();
    ASSERT_TRUE(admin);
    std::vector<std::unique_ptr<DiagClient>> stuck;
    for (int i = 0; i < 100; ++i) {
        stuck.push_back(DiagClient::ConnectFrom(PeerAddress(i / 50), port));
        ASSERT_TRUE(stuck.back()) << i;
        ASSERT_TRUE(stuck.back()->Send("<|200|>"));
    }
    // Their transfers fill the socket buffers and stall.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // A setting write: its reply goes to every connection, the stalled ones
    // too, and must not hold the server while it does.
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(admin->Send("<|303|1|>"));
    EXPECT_TRUE(StartsWith(ReceiveCode(*admin, 303, 10000), "<|303|"));
    EXPECT_TRUE(StartsWith(Ask(*admin, "<|101|>", 101), "<|101|"));
    // Far below the time the stalled transfers take to be given up.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2500));
    EXPECT_TRUE(varrow->Running());
}

}  // namespace
}  // namespace ondalink::test

namespace ondalink::test {
namespace {

// The fault: each new connection got a fresh challenge whose first proof was
// checked at once, so a host that reconnected for every guess was not paced.
TEST_F(DiagServiceTest, ReconnectingGivesAHostNoFreshGuess) {
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    StartServer();
    const std::string wrong = "<|160|" + std::string(64, '0') + "|>";
    {
        auto first = DiagClient::ConnectFrom(PeerAddress(0), port);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->Request(wrong), "<|160|0|>");
    }
    auto again = DiagClient::ConnectFrom(PeerAddress(0), port);
    ASSERT_TRUE(again);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(again->Send(wrong));
    // Meanwhile this machine, with no wrong proof of its own, is answered.
    auto admin = Client();
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->ProvePassword("open sesame"), "<|160|1|>");
    EXPECT_EQ(again->Receive(10000), "<|160|0|>");
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(900));
}

// The fault: seventeen hosts of idle connections held every slot, and a
// client of this machine, or a host that proved the password, was closed
// at its accept.
TEST_F(DiagServiceTest, WhileAFewHostsHoldEverySlotThisMachineAndProvenHostsGetIn) {
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    StartServer();
    const std::string proven = "127.0.3.1";
    {
        auto before = DiagClient::ConnectFrom(proven, port);
        ASSERT_TRUE(before);
        ASSERT_EQ(before->ProvePassword("open sesame"), "<|160|1|>");
    }
    std::vector<std::unique_ptr<DiagClient>> crowd;
    for (int host = 0; host < 17; ++host) {
        for (int i = 0; i < 64; ++i) {
            if (auto client = DiagClient::ConnectFrom("127.0.2." + std::to_string(host + 1), port)) {
                crowd.push_back(std::move(client));
            }
        }
    }
    // Every slot a host of the crowd may take is taken.
    ASSERT_TRUE(WaitUntil([&] { return ThreadCount(varrow->Pid()) >= 1024; }, 30000)) << ThreadCount(varrow->Pid());
    auto local = Client();
    ASSERT_TRUE(local);
    EXPECT_TRUE(StartsWith(Ask(*local, "<|101|>", 101), "<|101|"));
    auto again = DiagClient::ConnectFrom(proven, port);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ProvePassword("open sesame"), "<|160|1|>");
    EXPECT_TRUE(StartsWith(Ask(*again, "<|101|>", 101), "<|101|"));
    EXPECT_TRUE(varrow->Running());
}

// The fault: hosts that kept the alive port's slots made the configured
// remote-shutdown server's alive checks fail (and it then runs its
// AliveExecute action).
TEST_F(DiagServiceTest, TheConfiguredRemoteShutdownServerPassesItsAliveCheckWhileOthersHoldTheSlots) {
    const uint16_t alivePort = FreeLoopbackPort();
    Set("RsAliveEnabled", 1);
    Set("RsAlivePort", alivePort);
    SetText("Event6", "6|$LOG|$R_SHUT,127.0.4.200,65001");
    StartServer();
    // Nine hosts keep eight connections each open without a line, opening
    // again each one closed.
    std::atomic<bool> stop{false};
    std::thread crowd([&] {
        std::vector<platform::TcpSocket> held;
        for (int host = 1; host <= 9; ++host) {
            for (int i = 0; i < 8; ++i)
                held.push_back(ConnectFromLoopback("127.0.4." + std::to_string(host), alivePort));
        }
        while (!stop) {
            for (size_t i = 0; i < held.size(); ++i) {
                pollfd p{held[i].Fd(), POLLRDHUP, 0};
                if (held[i].Valid() && ::poll(&p, 1, 0) == 0) continue;
                held[i] = ConnectFromLoopback("127.0.4." + std::to_string(i / 8 + 1), alivePort);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int answered = 0;
    for (int i = 0; i < 5; ++i) {
        platform::TcpSocket socket = ConnectFromLoopback("127.0.4.200", alivePort);
        if (socket.Valid() && socket.Send(ScrambleText("<|5|>") + "\r\n", 2000) > 0) {
            platform::TcpLineReader reader(socket);
            std::string line;
            if (reader.ReadLine(line, 5000) == platform::LineStatus::Line && StartsWith(UnscrambleText(line), "<|5|")) {
                ++answered;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    stop = true;
    crowd.join();
    EXPECT_EQ(answered, 5);
}

// The faults: readers that take a transfer just fast enough to escape the
// send time-out held every transfer slot, two from each of two hosts, for
// as long as a log lasts at their pace, and everybody else got "0". Now,
// while another host waits for a slot, each host keeps one; this machine
// has a slot of its own.
TEST_F(DiagServiceTest, WhileAnotherHostWaitsEachHostKeepsOneTransferAndThisMachineHasOneOfItsOwn) {
    WriteLog(100000);
    AsNetworkHosts();
    StartServer();
    std::atomic<bool> stop{false};
    std::atomic<int> ended{0};
    std::atomic<int> counted{0};
    std::vector<std::thread> readers;
    // The readers stop and are joined however the test ends.
    struct JoinReaders {
        std::atomic<bool>& stop;
        std::vector<std::thread>& readers;
        ~JoinReaders() {
            stop = true;
            for (std::thread& t : readers) t.join();
        }
    } joinReaders{stop, readers};
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&, i] {
            // A small receive buffer: a reader whose transfer is ended sees
            // the end within seconds, not after draining megabytes.
            platform::TcpSocket socket = ConnectAsNetworkClient(PeerAddress(i / 2), port, 128 * 1024);
            if (socket.Send(ScrambleText("<|200|>") + "\r\n", 2000) <= 0) return;
            ReadTransferAt(socket, 72 * 1024, stop, &counted);
            if (!stop) ++ended;
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return counted == 4; }, 10000));
    // Every shared slot is held; this machine gets its log.
    auto local = Client();
    ASSERT_TRUE(local);
    // The log: the 100000 lines written here, then the server's own.
    const std::vector<std::string> lines = local->Transfer(200, 120000);
    ASSERT_GT(lines.size(), 100002u);
    EXPECT_EQ(lines.front(), "<|200|" + std::to_string(lines.size() - 2) + "|>");
    EXPECT_EQ(lines[1], "<|200|1|0 " + std::string(200, 'x') + "|>");
    EXPECT_EQ(lines.back(), "<|200|@|>");
    EXPECT_EQ(ended, 0) << "nobody else waited";
    // A third host waits: a host holding two gives one up at its next
    // line (the other one too if the third still waits by then), and the
    // third host's transfer runs.
    auto third = DiagClient::ConnectFrom(PeerAddress(5), port);
    ASSERT_TRUE(third);
    EXPECT_GT(third->Transfer(200, 120000).size(), 100002u);
    EXPECT_TRUE(WaitUntil([&] { return ended >= 1; }, 30000)) << ended;
}

// The fault: a proof waited for its turn with a poll that saw no FIN, so
// guessers that sent one wrong proof and closed kept the server's ends of
// their connections (and every slot) for the proofs' turns, minutes away; a
// fresh host was locked out and 127.0.0.1 waited behind them.
TEST_F(DiagServiceTest, GuessersThatCloseAtOnceKeepNoSlotAndOthersStillProve) {
    SetText("SrvMonitorPassword", ScrambleText("open sesame"));
    AsNetworkHosts();
    StartServer();
    std::atomic<bool> stop{false};
    std::vector<std::thread> guessers;
    struct JoinGuessers {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~JoinGuessers() {
            stop = true;
            for (std::thread& t : threads) t.join();
        }
    } joinGuessers{stop, guessers};
    const std::string wrong = ScrambleText("<|160|" + std::string(64, '0') + "|>") + "\r\n";
    for (int host = 0; host < 20; ++host) {
        guessers.emplace_back([&, host] {
            while (!stop) {
                platform::TcpSocket socket = ConnectFromLoopback("127.0.5." + std::to_string(host + 1), port, 2000);
                if (socket.Valid()) socket.Send(wrong, 1000);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // This machine's client mistypes once, then proves while they guess.
    {
        auto admin = Client();
        ASSERT_TRUE(admin);
        EXPECT_EQ(admin->ProvePassword("mistyped", 15000), "<|160|0|>");
        EXPECT_EQ(admin->ProvePassword("open sesame", 15000), "<|160|1|>");
    }
    stop = true;
    for (std::thread& t : guessers) t.join();
    guessers.clear();
    EXPECT_TRUE(WaitUntil([&] { return ClosedByPeerOnly(port) <= 50; }, 20000)) << ClosedByPeerOnly(port);
    auto fresh = DiagClient::ConnectFrom("127.0.5.100", port);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(StartsWith(Ask(*fresh, "<|101|>", 101), "<|101|"));
    EXPECT_EQ(fresh->ProvePassword("open sesame", 15000), "<|160|1|>");
    // A proof whose turn lies beyond the horizon is refused at once, and the
    // connection closed: a host that guessed wrong three times has a pause
    // of 4 s.
    auto guesser = DiagClient::ConnectFrom("127.0.5.101", port);
    ASSERT_TRUE(guesser);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(guesser->ProvePassword("guess", 15000), "<|160|0|>") << i;
    auto again = DiagClient::ConnectFrom("127.0.5.101", port);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ProvePassword("open sesame", 15000), "<|160|0|>");
    EXPECT_TRUE(again->WaitClosed(5000));
}

// The fault: seventeen network hosts keeping 64 idle connections each held
// every regular slot, and an unproven host was closed at its accept.
TEST_F(DiagServiceTest, AnUnprovenHostGetsInWhileSeventeenHostsHoldEveryRegularSlot) {
    AsNetworkHosts();
    StartServer();
    NoteBaseline();
    std::vector<std::unique_ptr<DiagClient>> crowd;
    for (int host = 0; host < 17; ++host) {
        for (int i = 0; i < 64; ++i) {
            if (auto client = DiagClient::ConnectFrom("127.0.6." + std::to_string(host + 1), port)) {
                crowd.push_back(std::move(client));
            }
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return ThreadCount(varrow->Pid()) >= threads + 1024; }, 30000)) << Figures();
    for (int i = 0; i < 3; ++i) {
        auto stranger = DiagClient::ConnectFrom("127.0.6.100", port);
        ASSERT_TRUE(stranger);
        EXPECT_TRUE(StartsWith(Ask(*stranger, "<|101|>", 101), "<|101|")) << i;
    }
    EXPECT_TRUE(varrow->Running());
}

}  // namespace
}  // namespace ondalink::test

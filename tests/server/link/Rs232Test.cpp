/*
 * Tests the serial link, from the parameter text to bytes on a pseudo terminal that stands in for
 * the UPS. Open reads the settings and prepares the port, Connect opens the device, and a
 * monitoring thread then hands incoming bytes to the receiver. The tests play the device on the
 * other end of the pair and compare what arrives on both sides. Unlike the TCP link, Connect here
 * returns an error code when the device cannot be opened.
 */
#include "server/link/Rs232.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/ModelTypes.h"
#include "platform/Clock.h"
#include "tests/server/link/LinkTestSupport.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDir.h"

namespace ondalink::server {
namespace {

using namespace std::chrono_literals;

// Numbers and letters outside the tables are not errors but fall back to defaults: 2400 baud, 8
// data bits, sb10 and no parity. A parity word such as "EVEN" is not read by its first letter.
TEST(SerialConversions, TablesOfTheParameterItems) {
    struct {
        int n;
        TBaudrate rate;
    } rates[] = {{110, TBaudrate::br110},       {300, TBaudrate::br300},     {1200, TBaudrate::br1200},
                 {2400, TBaudrate::br2400},     {4800, TBaudrate::br4800},   {9600, TBaudrate::br9600},
                 {14400, TBaudrate::br14400},   {56000, TBaudrate::br56000}, {115200, TBaudrate::br115200},
                 {256000, TBaudrate::br256000}, {12345, TBaudrate::br2400},  {0, TBaudrate::br2400}};
    for (auto r : rates) {
        EXPECT_EQ(BaudrateFromNumber(r.n), r.rate) << r.n;
    }
    EXPECT_EQ(DatabitsFromNumber(5), TDatabits::da5);
    EXPECT_EQ(DatabitsFromNumber(7), TDatabits::da7);
    EXPECT_EQ(DatabitsFromNumber(4), TDatabits::da8);
    EXPECT_EQ(StopbitsFromNumber(2), TStopbits::sb20);
    EXPECT_EQ(StopbitsFromNumber(15), TStopbits::sb10);
    EXPECT_EQ(ParityFromLetter("E"), TParity::paEven);
    EXPECT_EQ(ParityFromLetter("M"), TParity::paMark);
    EXPECT_EQ(ParityFromLetter("O"), TParity::paOdd);
    EXPECT_EQ(ParityFromLetter("S"), TParity::paSpace);
    EXPECT_EQ(ParityFromLetter("EVEN"), TParity::paNone);
}

struct ParameterCase {
    const char* text;
    int result;
    TBaudrate rate;
    TDatabits bits;
    TParity parity;
    TStopbits stop;
    friend void PrintTo(const ParameterCase& c, std::ostream* os) { *os << c.text; }
};

class SerialParameterTest : public testing::TestWithParam<ParameterCase> {};

TEST_P(SerialParameterTest, OpenConfiguresThePort) {
    const auto& c = GetParam();
    UpsLinkConfig cfg;
    cfg.UpsDevice = "COM1";
    cfg.SerialParameters = c.text;
    SerialUpsLink link(cfg, nullptr);
    ASSERT_EQ(link.OpenSerialLink(), c.result) << c.text;
    // A refused text has no port settings to compare, so the {} fields of its row are not read.
    if (c.result != 0) {
        return;
    }
    TRs232Port* port = link.Port();
    EXPECT_EQ(port->Baudrate(), c.rate);
    EXPECT_EQ(port->Databits(), c.bits);
    EXPECT_EQ(port->Parity(), c.parity);
    EXPECT_EQ(port->Stopbits(), c.stop);
    EXPECT_EQ(port->FlowControl(), TFlowControl::fcNone);
    EXPECT_TRUE(port->DontSynchronize());
    EXPECT_EQ(port->MonitorEvents(), TCommEventTypes{TCommEventType::evRxChar});
    EXPECT_EQ(port->DeviceName(), "COM1");
}

// A missing field or text where a number belongs is refused with kLinkErrSettings, while an
// unknown parity word passes as no parity. A lower-case parity letter is accepted. The rows are
// named by index because GoogleTest allows no commas or blanks in test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialParameterTest,
    testing::Values(ParameterCase{"2400,8,N,1", 0, TBaudrate::br2400, TDatabits::da8, TParity::paNone, TStopbits::sb10},
                    ParameterCase{"9600,7,e,2", 0, TBaudrate::br9600, TDatabits::da7, TParity::paEven, TStopbits::sb20},
                    ParameterCase{"9600,8,EVEN,1", 0, TBaudrate::br9600, TDatabits::da8, TParity::paNone,
                                  TStopbits::sb10},
                    ParameterCase{"9600,8,N", kLinkErrSettings, {}, {}, {}, {}},
                    ParameterCase{"fast,8,N,1", kLinkErrSettings, {}, {}, {}, {}},
                    ParameterCase{"9600,8,N,x", kLinkErrSettings, {}, {}, {}, {}}),
    [](const testing::TestParamInfo<ParameterCase>& info) { return "Case" + std::to_string(info.index); });

// The fixture's members outlive the links, which are locals of the test bodies, so a link can use
// received_ until its thread has ended.
class SerialLinkTest : public testing::Test {
protected:
    test::PtyPair pty_;
    test::TempDir install_{"seriallink"};
    test::ReceivedBytes received_;
    UpsLinkConfig Config(int modelType = ModelMegatec1, bool debug = false) {
        std::filesystem::create_directories(install_.path() / "data");
        UpsLinkConfig c;
        c.InstallPath = install_.path().string() + "/";
        c.UpsDevice = pty_.SlavePath();
        c.SerialParameters = "2400,8,N,1";
        c.ModelType = modelType;
        c.Debug = debug;
        return c;
    }
};

TEST_F(SerialLinkTest, FramesGoOutAndRepliesReachTheReceiver) {
    auto link = MakeUpsLink(0, Config(), received_.Receiver());
    ASSERT_EQ(link->Open(), 0);
    ASSERT_EQ(link->Connect(), 0);
    EXPECT_TRUE(link->IsOpen());
    link->Write("Q1\r");
    EXPECT_EQ(pty_.Read(3), "Q1\r");
    pty_.Write("(230.0\r");
    EXPECT_EQ(received_.WaitFor(7), "(230.0\r");
    link->WriteResync(std::string(3, '\0'), false);
    EXPECT_EQ(pty_.Read(3), std::string(3, '\0'));
    link->Close();
    EXPECT_FALSE(link->IsOpen());
    link->Write("lost");
    EXPECT_EQ(pty_.Read(4, 200), "") << "writes on a closed port are skipped";
}

TEST_F(SerialLinkTest, DebugLogRecordsBothDirections) {
    // A fixed time makes the stamps known, so the whole log file can be compared instead of
    // searched.
    platform::FakeClock clock;
    clock.SetLocalTime({2026, 12, 17, 8, 1, 2, 3});
    auto cfg = Config(ModelMegatec1, true);
    cfg.Clock = &clock;
    SerialUpsLink link(cfg, received_.Receiver());
    ASSERT_EQ(link.Open(), 0);
    ASSERT_EQ(link.Connect(), 0);
    link.Write("Q1\r");
    // Reading the command before answering keeps the two log lines in order, and waiting for the
    // reply below makes sure it has arrived before the port closes.
    pty_.Read(3);
    pty_.Write("OK\r");
    received_.WaitFor(3);
    link.Close();
    EXPECT_EQ(test::ReadFile(install_.path() / "data/ups_debug.txt"),
              "17/12/2026 08:01:02.003)01)51 31 0D \r\n"
              "17/12/2026 08:01:02.003)02)4F 4B 0D \r\n");
}

// Open succeeds even for a device that does not exist, since the device is not touched before
// Connect. A port held by another link gives the same code as a missing one, so callers cannot
// tell the two apart by it.
TEST_F(SerialLinkTest, ConnectErrors) {
    auto cfg = Config();
    cfg.UpsDevice = install_.File("no-such-tty");
    SerialUpsLink missing(cfg, nullptr);
    ASSERT_EQ(missing.Open(), 0);
    EXPECT_EQ(missing.Connect(), kLinkErrDeviceMissing);
    EXPECT_FALSE(missing.IsOpen());

    SerialUpsLink first(Config(), nullptr);
    SerialUpsLink second(Config(), nullptr);
    ASSERT_EQ(first.Open(), 0);
    ASSERT_EQ(second.Open(), 0);
    ASSERT_EQ(first.Connect(), 0);
    EXPECT_EQ(second.Connect(), kLinkErrDeviceMissing) << "a port in use counts as refused";
}

TEST_F(SerialLinkTest, TypeSevenRaisesTheLinesAndDropsStaleInput) {
    pty_.Write("stale");
    // Gives the bytes time to reach the input queue before the port opens. Without the drop on
    // Connect, WaitFor(4) would be satisfied by "stale" and the comparison would fail.
    std::this_thread::sleep_for(50ms);
    SerialUpsLink link(Config(ModelMegatec7), received_.Receiver());
    ASSERT_EQ(link.Open(), 0);
    ASSERT_EQ(link.Connect(), 0);
    pty_.Write("new\r");
    EXPECT_EQ(received_.WaitFor(4), "new\r");
}

// A second Open closes the connected port but keeps the same TRs232Port object, so pointers from
// Port() stay valid. Connect is needed again before data flows.
TEST_F(SerialLinkTest, OpenAgainReusesThePortAndClosesItFirst) {
    SerialUpsLink link(Config(), received_.Receiver());
    ASSERT_EQ(link.Open(), 0);
    ASSERT_EQ(link.Connect(), 0);
    TRs232Port* port = link.Port();
    ASSERT_EQ(link.Open(), 0);
    EXPECT_EQ(link.Port(), port);
    EXPECT_FALSE(link.IsOpen());
    ASSERT_EQ(link.Connect(), 0);
    pty_.Write("x");
    EXPECT_EQ(received_.WaitFor(1), "x");
}

// The manager holds its lock while it closes the link, and the receiver
// needs the same lock: the close must not wait for the blocked delivery.
TEST_F(SerialLinkTest, CloseUnderTheReceiversLockDoesNotDeadlock) {
    std::mutex managerLock;
    std::atomic<bool> entered{false};
    std::atomic<int> delivered{0};
    auto link = std::make_unique<SerialUpsLink>(Config(), [&](const std::string&) {
        entered = true;
        std::lock_guard lock(managerLock);
        ++delivered;
    });
    ASSERT_EQ(link->Open(), 0);
    ASSERT_EQ(link->Connect(), 0);
    {
        std::lock_guard lock(managerLock);
        pty_.Write("reply");
        // The delivery is now waiting for managerLock, and delivered cannot go up before this
        // block releases it.
        ASSERT_TRUE(test::WaitUntil([&] { return entered.load(); }, 5000));
        link->Close();  // would hang if it joined the monitoring thread here
        EXPECT_FALSE(link->IsOpen());
    }
    link.reset();  // outside the lock: waits for the delivery to end
    // Destroying the link must let the blocked delivery run to its end, not abandon it, so the
    // count is already 1 here.
    EXPECT_EQ(delivered.load(), 1);
}

}  // namespace
}  // namespace ondalink::server

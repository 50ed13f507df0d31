/*
 * Tests serial connections, mainly over a pseudo-terminal whose peer end plays the device on the
 * line. A port is configured, opened on the slave path and then checked through the bytes the peer
 * sees, the bytes the receive handler delivers and the settings read back from the terminal.
 * Received data arrives in the port's monitoring thread, so whatever a handler shares with the
 * test is guarded by a mutex or is atomic. A pseudo-terminal has no modem lines, so changes to
 * them are checked by recording what the port asks for.
 */
#include "server/link/CommConnect.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/SerialPort.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDir.h"

namespace ondalink::server {
namespace {

using namespace std::chrono_literals;

// Collects what the port's received-data handler read, with the thread it ran in.
struct RxCollector {
    // Guards bytes and thread, which the monitoring thread writes and the test reads.
    std::mutex m;
    std::condition_variable cv;
    std::string bytes;
    std::thread::id thread;

    void Attach(TCommunicationConnection& port) {
        port.SetOnRxChar([this](TCommunicationConnection& sender, int count) {
            std::string chunk;
            sender.Read(count, chunk);
            std::lock_guard lock(m);
            bytes += chunk;
            thread = std::this_thread::get_id();
            cv.notify_all();
        });
    }
    // Waits until n bytes have gathered, since they may come in several chunks. After three
    // seconds it returns what there is, so missing data fails the comparison instead of blocking
    // the run.
    std::string WaitFor(size_t n) {
        std::unique_lock lock(m);
        cv.wait_for(lock, 3s, [&] { return bytes.size() >= n; });
        return bytes;
    }
};

class CommPortTest : public testing::Test {
protected:
    // Declared before the port so that it is destroyed after it.
    test::PtyPair pty_;
    TRs232Port port_;
    void SetUp() override { port_.SetDeviceName(pty_.SlavePath()); }
};

TEST_F(CommPortTest, WrittenFrameReachesThePeer) {
    port_.Open();
    EXPECT_EQ(port_.Write(std::string("Q1\r")), 3);
    EXPECT_EQ(pty_.Read(3), "Q1\r");
}

TEST_F(CommPortTest, PeerBytesArriveThroughRxCharInTheMonitoringThread) {
    RxCollector rx;
    rx.Attach(port_);
    port_.Open();
    pty_.Write("(230.0 229.0\r");
    EXPECT_EQ(rx.WaitFor(13), "(230.0 229.0\r");
    std::lock_guard lock(rx.m);
    EXPECT_NE(rx.thread, std::this_thread::get_id());
}

TEST_F(CommPortTest, UnreadBytesDoNotSpinTheMonitor) {
    std::atomic<int> calls{0};
    port_.SetOnRxChar([&](TCommunicationConnection&, int) { ++calls; });  // never reads
    port_.Open();
    pty_.Write("abc");
    // Three bytes may at worst be reported one at a time. A monitor that kept reporting the same
    // waiting bytes would go far past three calls in 300 ms.
    std::this_thread::sleep_for(300ms);
    EXPECT_GE(calls.load(), 1);
    EXPECT_LE(calls.load(), 3);
    EXPECT_EQ(port_.InQueCount(), 3);
    port_.PurgeIn();
    EXPECT_EQ(port_.InQueCount(), 0);
}

TEST_F(CommPortTest, SecondOpenerIsRefused) {
    port_.Open();
    TRs232Port other;
    other.SetDeviceName(pty_.SlavePath());
    try {
        other.Open();
        FAIL() << "second open succeeded";
    } catch (const EComError& e) {
        EXPECT_EQ(e.Code(), EBUSY);
        EXPECT_NE(std::string(e.what()).find("in function: CreateFile"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(other.Active());
    port_.Close();
    EXPECT_NO_THROW(other.Open());
}

TEST_F(CommPortTest, SettingsOfAnOpenPort) {
    port_.Open();
    // Buffer sizes, monitored events and the device name are fixed while a port is open, and their
    // setters throw EConnectError. The line settings further down are accepted and take effect at
    // once.
    for (auto set : std::initializer_list<std::function<void()>>{
             [&] { port_.SetReadBufSize(100); }, [&] { port_.SetWriteBufSize(100); },
             [&] { port_.SetMonitorEvents({TCommEventType::evRxChar}); }, [&] { port_.SetDeviceName("/dev/null"); }}) {
        try {
            set();
            ADD_FAILURE() << "accepted while open";
        } catch (const EConnectError& e) {
            EXPECT_STREQ(e.what(), "Connection is active");
        }
    }
    port_.SetBaudrate(TBaudrate::br19200);
    port_.SetDatabits(TDatabits::da7);
    port_.SetParity(TParity::paEven);
    port_.SetStopbits(TStopbits::sb20);
    // A pty keeps 8 bits without parity; rate and stop bits show.
    EXPECT_EQ(platform::GetSerialBaudRate(pty_.SlaveFd()), 19200);
    EXPECT_TRUE(platform::GetSerialStopBitsTwo(pty_.SlaveFd()));
}

TEST_F(CommPortTest, RatesWithoutATermiosConstantAreAccepted) {
    port_.SetBaudrate(TBaudrate::br14400);
    EXPECT_NO_THROW(port_.Open());
    EXPECT_EQ(platform::GetSerialBaudRate(pty_.SlaveFd()), 14400);
    EXPECT_NO_THROW(port_.SetBaudrate(TBaudrate::br256000));
    EXPECT_EQ(platform::GetSerialBaudRate(pty_.SlaveFd()), 256000);
}

TEST_F(CommPortTest, FourDataBitsAreRefusedByTheDevice) {
    // The termios character sizes run from five to eight bits, so four cannot be expressed. The
    // error comes from applying the settings, not from opening the device, and the port must still
    // end up inactive.
    port_.SetDatabits(TDatabits::da4);
    try {
        port_.Open();
        FAIL();
    } catch (const EComError& e) {
        EXPECT_NE(std::string(e.what()).find("in function: SetCommState"), std::string::npos);
    }
    EXPECT_FALSE(port_.Active());
}

TEST_F(CommPortTest, WriteThatCannotFinishReturnsWithinItsTimeout) {
    port_.SetWriteTimeout(200);
    port_.Open();
    // The peer never reads, so one mebibyte cannot fit and the write has to give up with a short
    // count. The bound of 2 s leaves slack above the 200 ms timeout.
    const std::string big(1 << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    int n = port_.WriteBuf(big.data(), static_cast<int>(big.size()));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(n, static_cast<int>(big.size()));
    EXPECT_LT(took, 2s);
    EXPECT_EQ(port_.ReadBuf(const_cast<char*>(big.data()), 10), 0) << "nothing waits: a read returns at once";
}

TEST_F(CommPortTest, ModemLinesOnAPtyAreNotAnError) {
    port_.Open();
    EXPECT_NO_THROW(port_.SetLine(1, true));
    EXPECT_NO_THROW(port_.SetLine(2, true));
    port_.Close();
    EXPECT_THROW(port_.SetLine(1, true), EConnectError);
}

// A port that records the modem-line changes it makes (a pty has no lines
// to read back).
class LineRecordingPort final : public TComm {
public:
    std::vector<std::pair<platform::ModemLine, bool>> lines;

protected:
    int SetModemLine(platform::ModemLine line, bool on) override {
        lines.emplace_back(line, on);
        // The call is still passed on, so the port under test behaves as usual.
        return TComm::SetModemLine(line, on);
    }
};

struct FlowCase {
    const char* name;
    TFlowControl flow;
    bool linesDropped;  // DTR and RTS both dropped when the settings apply
    // Bits that must be set or clear after opening. A zero mask checks nothing, since any value &
    // 0 is 0; the Default case uses four of them, so only its modem lines are really compared.
    tcflag_t cflagSet, cflagClear, iflagSet, iflagClear;
};

class FlowControlTest : public testing::TestWithParam<FlowCase> {};

TEST_P(FlowControlTest, OpenAppliesTheFlowControlAndItsModemLines) {
    const FlowCase& c = GetParam();
    test::PtyPair pty;
    LineRecordingPort port;
    port.SetDeviceName(pty.SlavePath());
    port.SetFlowControl(c.flow);
    port.Open();
    using Lines = std::vector<std::pair<platform::ModemLine, bool>>;
    const Lines dropped{{platform::ModemLine::Dtr, false}, {platform::ModemLine::Rts, false}};
    EXPECT_EQ(port.lines, c.linesDropped ? dropped : Lines{});
    termios tio{};
    ASSERT_EQ(tcgetattr(pty.SlaveFd(), &tio), 0);
    EXPECT_EQ(tio.c_cflag & c.cflagSet, c.cflagSet);
    EXPECT_EQ(tio.c_cflag & c.cflagClear, 0u);
    EXPECT_EQ(tio.c_iflag & c.iflagSet, c.iflagSet);
    EXPECT_EQ(tio.c_iflag & c.iflagClear, 0u);

    // A line the caller raises afterwards stays up until the settings are
    // applied again.
    port.lines.clear();
    port.SetLine(1, true);
    // A new rate applies all settings again, not just the speed. Without flow control the record
    // then reads DTR up, DTR down, RTS down; in the other cases it holds only the first entry.
    port.SetBaudrate(TBaudrate::br2400);
    Lines expected{{platform::ModemLine::Dtr, true}};
    if (c.linesDropped) {
        expected.insert(expected.end(), dropped.begin(), dropped.end());
    }
    EXPECT_EQ(port.lines, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlowControlTest,
                         testing::Values(FlowCase{"None", TFlowControl::fcNone, true, 0, CRTSCTS, 0, IXON | IXOFF},
                                         FlowCase{"Cts", TFlowControl::fcCTS, false, CRTSCTS, 0, 0, 0},
                                         FlowCase{"Software", TFlowControl::fcSoftware, false, 0, 0, IXON | IXOFF, 0},
                                         FlowCase{"Default", TFlowControl::fcDefault, false, 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommErrors, MissingDeviceAndFileThatIsNoTerminal) {
    test::TempDir dir("comm");
    test::WriteFile(dir.path() / "plain", "x");
    struct Case {
        std::string device;
        const char* function;
    } cases[] = {{dir.File("missing"), "CreateFile"}, {dir.File("plain"), "GetFileType"}};
    // A missing path already fails in the open step. An ordinary file gets past that and is turned
    // down by the later check of what kind of file it is.
    for (const auto& c : cases) {
        TComm port;
        port.SetDeviceName(c.device);
        try {
            port.Open();
            ADD_FAILURE() << c.device;
        } catch (const EComError& e) {
            // Only the tail from " in function" is compared, as the number and message before it
            // depend on the error.
            EXPECT_EQ(std::string(e.what()).substr(std::string(e.what()).find(" in function")),
                      std::string(" in function: ") + c.function);
        }
        EXPECT_FALSE(port.Active());
    }
    EXPECT_STREQ(EComError(2, "CreateFile").what(), "Error 2 No such file or directory in function: CreateFile");
}

TEST(SerialDevicePath, ComNamesMapToTtyS) {
    // The device number is one less than the COM number, so COM12 gives ttyS11. Upper, lower and
    // mixed case are accepted, while COM0 and a name with trailing characters are returned
    // unchanged.
    EXPECT_EQ(platform::SerialDevicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(platform::SerialDevicePath("com12"), "/dev/ttyS11");
    EXPECT_EQ(platform::SerialDevicePath("Com2"), "/dev/ttyS1");
    EXPECT_EQ(platform::SerialDevicePath("COM0"), "COM0");
    EXPECT_EQ(platform::SerialDevicePath("COM1x"), "COM1x");
    EXPECT_EQ(platform::SerialDevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace ondalink::server

/*
 * Exercises the USB HID link to a UPS, from the frames written to it, through the reports the
 * device gets, to the text handed to the receiver. The fixture's tests plug fake devices into a
 * fake bus, connect a link, then compare what the device recorded with what the receiver
 * collected; later tests run against a simulated UPS instead. Model types 1 and 3 travel in output
 * and input reports, type 7 in feature reports with an explicit fetch of the reply. Devices come
 * and go while the link runs, so the tests poll IsOpen or wait on the receiver before they check.
 */
#include "server/link/UsbHid.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "common/ModelTypes.h"
#include "platform/Hid.h"
#include "tests/server/link/FakeHid.h"
#include "tests/server/link/LinkTestSupport.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace ondalink::server {
namespace {

using namespace std::chrono_literals;

using test::WaitUntil;

// The listed bytes are followed by zeros up to size: Report({3, '\r'}, 9) is 03 0D and seven
// zeros. resize also cuts, so a list longer than size would silently lose its tail.
std::string Report(std::initializer_list<int> bytes, size_t size) {
    std::string r;
    for (int b : bytes) {
        r += static_cast<char>(b);
    }
    r.resize(size, '\0');
    return r;
}

// A test's link is a local variable, so it is destroyed before these members, and a receiver
// callback still running at that point finds received_ alive.
class UsbLinkTest : public testing::Test {
protected:
    std::shared_ptr<test::FakeHidBackend> backend_ = std::make_shared<test::FakeHidBackend>();
    test::ReceivedBytes received_;
    test::TempDir install_{"usblink"};

    // The data directory is made up front because the trace tests place a symlink or a FIFO in it
    // before the link has written anything.
    UpsLinkConfig Config(int modelType, bool debug = false) {
        std::filesystem::create_directories(install_.path() / "data");
        UpsLinkConfig c;
        c.InstallPath = install_.path().string() + "/";
        c.ModelType = modelType;
        // Two ids are accepted, so a test can plug in two different devices that both match.
        c.UsbIds = {{0x0665, 0x5161}, {0x0001, 0x0002}};
        c.Hid = backend_;
        c.Debug = debug;
        return c;
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. Connect gives 0
    // even when no suitable device is present, so callers still have to check IsOpen.
    std::unique_ptr<UpsLink> Connected(int modelType, bool debug = false) {
        auto link = MakeUpsLink(1, Config(modelType, debug), received_.Receiver());
        EXPECT_EQ(link->Open(), 0);
        EXPECT_EQ(link->Connect(), 0);
        return link;
    }
};

// A UPS plugged in at the start is checked out before Connect returns, so
// the first command of the start reaches it even when listing the bus is slow.
TEST(UsbLinkStart, ADevicePresentAtTheStartIsOpenWhenConnectReturns) {
    // In the type 7 frame the F sits in a literal of its own, because a hex escape takes every hex
    // digit after it and \x02F would become a single escape.
    struct Case {
        int type;
        std::string frame;
        std::string sent;  // the report that reaches the device
    } cases[] = {
        {ModelMegatec1, "I\r", Report({0, 'I', '\r'}, 9)},
        {ModelMegatec3, "Q1\r", Report({0, 'Q', '1', '\r'}, 9)},
        {ModelMegatec7,
         std::string("\x05\x00\x02"
                     "F\r",
                     5),
         Report({0x05, 0x00, 0x02, 'F', '\r'}, 64)},
    };
    for (const Case& c : cases) {
        auto backend = std::make_shared<test::FakeHidBackend>();
        auto dev = backend->Plug("a", 0x0665, 0x5161, test::TextReportsDescriptor(8, 8));
        // Makes a Connect that returns before the first scan is over visible: IsOpen is checked
        // below without polling, so it would still be false.
        backend->SetEnumerateDelay(200ms);
        UpsLinkConfig config;
        config.ModelType = c.type;
        config.UsbIds = {{0x0665, 0x5161}};
        config.Hid = backend;
        test::ReceivedBytes received;
        auto link = MakeUpsLink(1, config, received.Receiver());
        ASSERT_EQ(link->Open(), 0);
        ASSERT_EQ(link->Connect(), 0);
        EXPECT_TRUE(link->IsOpen()) << "type " << c.type;
        link->Write(c.frame);
        // Type 7 frames are recorded as feature reports, the other types as output reports.
        const std::vector<std::string> sent = c.type == ModelMegatec7 ? dev->Features() : dev->Written();
        EXPECT_EQ(sent, std::vector<std::string>{c.sent}) << "type " << c.type;
    }
}

TEST_F(UsbLinkTest, LongFrameGoesOutInSeveralReportsEachWithTheReportId) {
    auto dev = backend_->Plug("a", 0x0665, 0x5161, test::TextReportsDescriptor(8, 8, 3));
    auto link = Connected(ModelMegatec3);
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));
    // Nine characters against eight data bytes per report: the first report carries S.5R0001 and
    // the second only the CR, padded with zeros to the full nine bytes.
    link->Write("S.5R0001\r");
    auto w = dev->Written();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], "\x03S.5R0001");
    EXPECT_EQ(w[1], Report({3, '\r'}, 9));
}

TEST_F(UsbLinkTest, InputReportsReachTheReceiverUsingOnlyTheBytesRead) {
    auto dev = backend_->Plug("a", 0x0665, 0x5161, test::TextReportsDescriptor(8, 8));
    auto link = Connected(ModelMegatec1);
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));
    // Explicit lengths are needed here because the leading zero, the report id, would end a plain
    // C string at once.
    dev->PushInput(std::string("\0(230.", 6));  // short read, no CR: 5 bytes of text
    dev->PushInput(
        std::string("\x00"
                    "0 1\rXYZ",
                    8));  // text ends at the CR
    // Five bytes from the first report and four from the second, "0 1" with its CR, make nine. The
    // id bytes and the XYZ behind the CR are dropped.
    EXPECT_EQ(received_.WaitFor(9), "(230.0 1\r");
    // WaitFor may return as soon as nine bytes are there, so the pause gives wrongly delivered
    // extra bytes time to show up.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(received_.Joined(), "(230.0 1\r");
}

TEST_F(UsbLinkTest, OnlyTheFirstMatchingDeviceIsTaken) {
    auto stranger = backend_->Plug("x", 0x1234, 0x5678, test::TextReportsDescriptor(8, 8));
    // This device matches the second id of the configuration and "b" the first, so a link that
    // searched the bus id by id would take "b" instead.
    auto first = backend_->Plug("a", 0x0001, 0x0002, test::TextReportsDescriptor(8, 8));
    auto second = backend_->Plug("b", 0x0665, 0x5161, test::TextReportsDescriptor(8, 8));
    auto link = Connected(ModelMegatec1);
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));
    link->Write("Q1\r");
    EXPECT_EQ(first->Written().size(), 1u);
    EXPECT_TRUE(second->Written().empty());
    EXPECT_TRUE(stranger->Written().empty());
    // The other devices are not merely left unwritten, they are not opened at all.
    EXPECT_EQ(backend_->Opens(), 1);
}

// Data bytes per report in each direction, without the report id, and whether the link accepts
// such a device.
struct LengthCase {
    int input;
    int output;
    bool taken;
};

class UsbReportLengthTest : public UsbLinkTest, public testing::WithParamInterface<LengthCase> {};

TEST_P(UsbReportLengthTest, DevicesWhoseReportsDoNotFitAreNotTaken) {
    const auto c = GetParam();
    backend_->Plug("a", 0x0665, 0x5161, test::TextReportsDescriptor(c.input, c.output));
    auto link = Connected(ModelMegatec1);
    if (c.taken) {
        EXPECT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));
    } else {
        // A refusal has no event to wait for, so the test allows some time in which a wrong
        // acceptance could happen.
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(link->IsOpen());
        link->Write("Q1\r");  // nothing to write to, nothing happens
    }
}

// The border lies between 63 and 64 data bytes, that is 64 and 65 with the report id. Each
// direction is tested alone on the far side, and a direction without any data bytes is refused
// too.
INSTANTIATE_TEST_SUITE_P(Cases, UsbReportLengthTest,
                         testing::Values(LengthCase{8, 8, true}, LengthCase{63, 63, true}, LengthCase{64, 8, false},
                                         LengthCase{8, 64, false}, LengthCase{8, 0, false}, LengthCase{0, 8, false}),
                         [](const auto& info) {
                             // gtest wants unique names made of letters, digits and underscores;
                             // the first case becomes In8Out8.
                             return "In" + std::to_string(info.param.input) + "Out" + std::to_string(info.param.output);
                         });

TEST_F(UsbLinkTest, TypeSevenSendsTheFeatureReportAndFetchesTheReply) {
    // The report descriptor is empty: a type 7 device is taken without one, whereas types 1 and 3
    // are given report lengths here.
    auto dev = backend_->Plug("a", 0x0665, 0x5161, "");
    auto link = Connected(ModelMegatec7);
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));
    link->Write(std::string("\x05\x00\x03Q1\r", 6));
    auto f = dev->Features();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], Report({0x05, 0x00, 0x03, 0x51, 0x31, 0x0D}, 64));
    // Twelve bytes, of which the eight up to and including the CR are delivered. The leading 05
    // stays in the text, unlike the zero id of an input report.
    dev->featureReply = std::string("\x05(230.0\rjunk", 12);
    link->FetchReply();
    EXPECT_EQ(received_.Joined(), "\x05(230.0\r") << "fetched and delivered in the caller's thread";
}

TEST_F(UsbLinkTest, UnplugAndReplugResumeTheTraffic) {
    auto dev = backend_->Plug("a", 0x0665, 0x5161, test::TextReportsDescriptor(8, 8));
    auto link = Connected(ModelMegatec1);
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));
    backend_->Unplug("a");
    ASSERT_TRUE(WaitUntil([&] { return !link->IsOpen(); }, 5000));
    // A write without a device is dropped, not kept for the next one: the replugged device below
    // sees exactly one report.
    link->Write("Q1\r");
    EXPECT_TRUE(dev->Written().empty());

    auto again = backend_->Plug("a2", 0x0665, 0x5161, test::TextReportsDescriptor(8, 8));
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));
    link->Write("Q1\r");
    EXPECT_EQ(again->Written().size(), 1u);
    again->PushInput(std::string("\0(1\r", 4));
    EXPECT_EQ(received_.WaitFor(3), "(1\r");
}

// A UPS that re-enumerates between two scans comes back under the same path
// (hidraw reuses the lowest free node): no scan ever misses it, so only the
// failing reads of the old device can tell that it is gone.
TEST_F(UsbLinkTest, DeviceBackUnderTheSamePathBeforeTheNextScanIsTakenAgain) {
    backend_->Plug("a", 0x0665, 0x5161, test::TextReportsDescriptor(8, 8));
    auto link = Connected(ModelMegatec1);
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));
    // The new device object replaces the old one under path "a", and the link may still hold the
    // old one at this point.
    auto again = backend_->Replug("a");
    ASSERT_TRUE(again);
    EXPECT_TRUE(WaitUntil(
        [&] {
            // The write is repeated because the early ones can still go to the old device; only a
            // report recorded by the new one proves that the link has switched.
            link->Write("Q1\r");
            return !again->Written().empty();
        },
        10000, 100));
    again->PushInput(std::string("\0(1\r", 4));
    EXPECT_EQ(received_.WaitFor(3), "(1\r");
}

TEST_F(UsbLinkTest, TypeSevenDeviceBackUnderTheSamePathIsTakenAgain) {
    backend_->Plug("a", 0x0665, 0x5161, "");
    auto link = Connected(ModelMegatec7);
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));
    auto again = backend_->Replug("a");
    ASSERT_TRUE(again);
    // The reply must be in place before the loop, since the first write that reaches the new
    // device is followed by a fetch in the same pass.
    again->featureReply = std::string("\x05(1\r", 4);
    EXPECT_TRUE(WaitUntil(
        [&] {
            link->Write(std::string("\x05\x00\x03Q1\r", 6));
            link->FetchReply();
            return !again->Features().empty();
        },
        10000, 100));
    EXPECT_EQ(received_.WaitFor(4), "\x05(1\r");
}

// The removal stops the read thread and waits for it while the reader is
// still inside the receiver (waiting for the manager's lock): the manager
// thread keeps working meanwhile, and the reader ends before it is freed.
TEST_F(UsbLinkTest, RemovalWaitsForTheReaderWithoutBlockingTheManager) {
    auto dev = backend_->Plug("a", 0x0665, 0x5161, test::TextReportsDescriptor(8, 8));
    std::mutex managerLock;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    // The callback captures the lock and both flags by reference. They are declared before the
    // link, so they are destroyed after it and the reader cannot touch dead variables.
    auto link = std::make_unique<UsbUpsLink>(Config(ModelMegatec1), [&](const std::string&) {
        // Set before the lock is taken, so the test can tell that the reader is inside the
        // callback and about to wait.
        entered = true;
        std::lock_guard lock(managerLock);
        // Keeps the reader busy for a while after the lock is released, which widens the window in
        // which a premature end of the link would show.
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    ASSERT_EQ(link->Open(), 0);
    ASSERT_EQ(link->Connect(), 0);
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));
    {
        std::unique_lock lock(managerLock);
        dev->PushInput(std::string("\0(1\r", 4));
        ASSERT_TRUE(WaitUntil([&] { return entered.load(); }, 5000));
        backend_->Unplug("a");
        // Must come true while the test still holds the lock. A link that waited for the reader
        // before reporting itself closed would time out here.
        ASSERT_TRUE(WaitUntil([&] { return !link->IsOpen(); }, 5000));
        link->Write("Q1\r");  // the manager is not held up by the removal
        // The reader cannot have got past the lock yet, so the two calls above returned without
        // its help.
        EXPECT_FALSE(finished.load());
    }
    EXPECT_TRUE(WaitUntil([&] { return finished.load(); }, 5000));
    link.reset();
}

// The reader is stuck on a lock that the closing thread holds. If Close waited for the reader,
// neither could go on, so that wait has to happen later, outside the lock.
TEST_F(UsbLinkTest, CloseUnderTheReceiversLockDoesNotDeadlock) {
    auto dev = backend_->Plug("a", 0x0665, 0x5161, test::TextReportsDescriptor(8, 8));
    std::mutex managerLock;
    std::atomic<bool> entered{false};
    auto link = std::make_unique<UsbUpsLink>(Config(ModelMegatec1), [&](const std::string&) {
        entered = true;
        std::lock_guard lock(managerLock);
    });
    ASSERT_EQ(link->Open(), 0);
    ASSERT_EQ(link->Connect(), 0);
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));
    {
        std::lock_guard lock(managerLock);
        // One character without a CR is enough, because text is passed on as it arrives and not
        // collected into lines.
        dev->PushInput(std::string("\0x", 2));
        ASSERT_TRUE(WaitUntil([&] { return entered.load(); }, 5000));
        link->Close();
        EXPECT_FALSE(link->IsOpen());
    }
    // Comes after the lock's scope, so the reader can finish while the link is being destroyed.
    link.reset();
}

TEST_F(UsbLinkTest, DebugTraceLines) {
    auto dev = backend_->Plug("a", 0x0665, 0x5161, test::TextReportsDescriptor(8, 8));
    auto link = Connected(ModelMegatec1, true);
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));
    link->Write("Q1\r");
    dev->PushInput(std::string("\0(1\r", 4));
    received_.WaitFor(3);
    std::string trace;
    ASSERT_TRUE(WaitUntil(
        [&] {
            trace = test::ReadFile(install_.path() / "data/ups_debug.txt");
            // The two expected lines have 21 and 18 characters, 39 together; a smaller size means
            // that the second is still to come.
            return trace.size() >= 39;
        },
        5000));
    // The sent line shows the id byte and the frame without the zero padding; the received line
    // shows the text with its id byte removed.
    EXPECT_EQ(trace, "1) 00 | 00 51 31 0D\r\n2) 00 | 28 31 0D\r\n");
}

// The trace goes to data/ups_debug.txt like the other links' traffic log:
// never through a link planted there, never blocked by a FIFO in its place.
TEST_F(UsbLinkTest, DebugTraceNeverGoesThroughALinkOrIntoAFifo) {
    const auto trace = install_.path() / "data/ups_debug.txt";
    const auto elsewhere = install_.path() / "elsewhere.txt";
    auto dev = backend_->Plug("a", 0x0665, 0x5161, test::TextReportsDescriptor(8, 8));
    auto link = Connected(ModelMegatec1, true);
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }, 5000));

    test::WriteFile(elsewhere, "kept\n");
    // create_symlink throws if the name is taken, so this also relies on opening the link not
    // having created the trace yet.
    std::filesystem::create_symlink(elsewhere, trace);
    link->Write("Q1\r");
    ASSERT_TRUE(WaitUntil([&] { return dev->Written().size() == 1; }, 5000));
    EXPECT_EQ(test::ReadFile(elsewhere), "kept\n");

    std::filesystem::remove(trace);
    ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0);
    // Opening a FIFO for writing normally blocks until someone reads it. The write runs in its own
    // thread so that a hang becomes a failed check.
    auto written = std::async(std::launch::async, [&] { link->Write("Q1\r"); });
    const bool returned = written.wait_for(10s) == std::future_status::ready;
    if (!returned) {
        // Opening the read end frees a stuck writer. Without it the future's destructor would wait
        // for the thread forever, and O_NONBLOCK keeps this open from waiting in turn.
        const int reader = ::open(trace.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        written.wait();
        if (reader >= 0) ::close(reader);
    }
    EXPECT_TRUE(returned) << "the write waited for a reader of the FIFO";
}

TEST(UsbText, TraceLineAndReportText) {
    EXPECT_EQ(UsbUpsLink::TraceLine(1, 0x05, std::string("\x05\x00\x03Q1\r", 6)), "1) 05 | 05 00 03 51 31 0D\r\n");
    const uint8_t report[] = {0, 'a', 'b', '\r', 'c', 0};
    // The arguments are the buffer, the number of bytes read and the offset of the text. The text
    // ends after the first CR or at the length read, and offset 0 keeps the leading zero byte.
    EXPECT_EQ(UsbUpsLink::ReportText(report, 6, 1), "ab\r");
    EXPECT_EQ(UsbUpsLink::ReportText(report, 2, 1), "a");
    EXPECT_EQ(UsbUpsLink::ReportText(report, 6, 0), std::string("\0ab\r", 4));
}

// End to end through the simulator's fake HID devices: a Megatec UPS of
// the given protocol type and a link to it.
struct SimHidRig {
    explicit SimHidRig(int type) : sim(Options(type)), link(Config(type, sim.HidSocket()), got.Receiver()) {
        EXPECT_EQ(link.Open(), 0);
        EXPECT_EQ(link.Connect(), 0);
    }
    static test::SimProcessOptions Options(int type) {
        test::SimProcessOptions o;
        o.protocol = "megatec" + std::to_string(type);
        o.transport = "hid";
        return o;
    }
    static UpsLinkConfig Config(int type, const std::string& socket) {
        UpsLinkConfig c;
        c.ModelType = type;
        c.UsbIds = {{0x0665, 0x5161}};
        c.Hid = platform::MakeSimHidBackend(socket);
        return c;
    }
    // The order matters: the link's configuration needs the simulator's socket, the link must be
    // destroyed before the receiver it calls, and the tests unpack the members by position.
    test::SimProcess sim;
    test::ReceivedBytes got;
    UsbUpsLink link;
};
TEST(UsbLinkSim, MegatecOverOutputAndInputReports) {
    SimHidRig rig(ModelMegatec1);
    auto& [sim, got, link] = rig;
    ASSERT_TRUE(WaitUntil([&] { return link.IsOpen(); }, 5000));
    link.Write("Q1\r");
    std::string reply = got.WaitForLine();
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], '(');
    EXPECT_EQ(reply.back(), '\r');
    auto chunks = sim.Chunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].kind, "out");
    EXPECT_EQ(chunks[0].bytes, Report({0, 'Q', '1', '\r'}, 9));

    sim.Ok("unplug");
    ASSERT_TRUE(WaitUntil([&] { return !link.IsOpen(); }, 5000));
    sim.Ok("plug");
    ASSERT_TRUE(WaitUntil([&] { return link.IsOpen(); }, 5000));
    // Removes the first reply, so the check below can only be met by one that arrived after the
    // replug.
    got.Clear();
    link.Write("Q1\r");
    // An empty reply yields a null character at index 0, so it fails the comparison without
    // reading out of bounds.
    EXPECT_EQ(got.WaitForLine()[0], '(');
}

TEST(UsbLinkSim, TypeSevenFeatureReports) {
    SimHidRig rig(ModelMegatec7);
    auto& [sim, got, link] = rig;
    ASSERT_TRUE(WaitUntil([&] { return link.IsOpen(); }, 5000));
    link.Write(std::string("\x05\x00\x03Q1\r", 6));
    ASSERT_TRUE(sim.WaitForChunks(1));
    auto chunks = sim.Chunks();
    EXPECT_EQ(chunks[0].kind, "feature");
    EXPECT_EQ(chunks[0].bytes, Report({0x05, 0x00, 0x03, 0x51, 0x31, 0x0D}, 64));
    link.FetchReply();
    const std::string reply = got.Joined();
    // The shortest acceptable reply is 05, an opening bracket and the CR; the size check also
    // guards the indexing below.
    ASSERT_GE(reply.size(), 3u);
    EXPECT_EQ(reply[0], '\x05');
    EXPECT_EQ(reply[1], '(');
    EXPECT_EQ(reply.back(), '\r');
}

}  // namespace
}  // namespace ondalink::server

namespace ondalink::server {
namespace {

TEST(HidBackendChoice, EnvironmentSelectsTheSimulatorsDevices) {
    test::SimProcessOptions o;
    o.protocol = "megatec3";
    o.transport = "hid";
    o.usbId = "0001:00a2";
    test::SimProcess sim(o);
    setenv("ONDALINK_HID_BACKEND", ("sim:" + sim.HidSocket()).c_str(), 1);
    auto backend = platform::MakeHidBackend();
    // The variable matters only while the backend is created: the calls below still reach the
    // simulator, and later tests do not inherit the setting.
    unsetenv("ONDALINK_HID_BACKEND");
    auto devices = backend->Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].vendorId, 0x0001);
    EXPECT_EQ(devices[0].productId, 0x00A2);
    auto device = backend->Open(devices[0]);
    ASSERT_TRUE(device);
    auto reports = platform::ParseReportDescriptor(device->ReportDescriptor());
    ASSERT_TRUE(reports);
    EXPECT_EQ(reports->inputLength, 9);
    sim.Ok("unplug");
    EXPECT_TRUE(backend->Enumerate().empty());
    // The device was opened before the unplug, so the stale handle has to report the loss as a
    // negative result.
    EXPECT_LT(device->WriteOutputReport(std::string(9, '\0')), 0) << "the unplugged device is gone";
}

TEST(HidBackendChoice, HidapiEnumeratesWithoutDevices) {
    // No HID hardware is assumed: the call must simply work.
    auto devices = platform::MakeHidapiBackend()->Enumerate();
    for (const auto& d : devices) {
        EXPECT_FALSE(d.path.empty());
    }
}

}  // namespace
}  // namespace ondalink::server

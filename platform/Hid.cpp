/*
 * Gives access to HID devices through one interface with two backends: real devices by way of
 * hidapi, and simulated ones over a Unix socket. MakeHidBackend picks between them from the
 * environment; after that, callers enumerate, open a device and exchange reports without knowing
 * which they have. The simulator side sends typed frames and waits for an answer of the same type.
 * It uses two connections per device, one for requests and one for input reports, so that waiting
 * for input does not hold up a command.
 */
#include "platform/Hid.h"

#include <hidapi/hidapi.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/HidSimWire.h"
#include "platform/UniqueFd.h"

namespace ondalink::platform {

namespace {

// ---- hidapi (hidraw) --------------------------------------------------------

// hidapi's own global state is set up once for the process.
class HidapiLibrary {
public:
    static bool Ready() {
        // A local static is initialised once even when several threads arrive together. The result
        // is kept too, so a failed hid_init is not tried again.
        static HidapiLibrary library;
        return library.ok_;
    }

private:
    HidapiLibrary() : ok_(hid_init() == 0) {}
    ~HidapiLibrary() { hid_exit(); }
    bool ok_;
};

std::string ReadSysfsDescriptor(const std::string& devicePath) {
    // /dev/hidrawN -> /sys/class/hidraw/hidrawN/device/report_descriptor
    const size_t slash = devicePath.rfind('/');
    const std::string node = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    // Paths that do not end in a hidraw node have no such sysfs entry and give an empty
    // descriptor.
    if (node.rfind("hidraw", 0) != 0 || node.find("..") != std::string::npos) {
        return {};
    }
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    std::string d;
    char buf[512];
    // The last read usually comes up short and fails, yet still delivers bytes, so gcount is
    // tested as well. A descriptor of 1200 bytes arrives as 512, 512 and 176.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        d.append(buf, static_cast<size_t>(in.gcount()));
        // A descriptor over the limit is dropped whole, because half of one would describe the
        // wrong reports.
        if (d.size() > kMaxReportDescriptor) {
            return {};
        }
    }
    return d;
}

class HidapiDevice final : public HidDevice {
public:
    HidapiDevice(hid_device* device, std::string descriptor) : device_(device), descriptor_(std::move(descriptor)) {
        auto info = ParseReportDescriptor(descriptor_);
        // An empty or unparsable descriptor counts as unnumbered, and input reports then get a
        // zero id byte in front.
        numbered_ = info && info->numberedReports;
    }
    ~HidapiDevice() override { hid_close(device_); }

    std::string ReportDescriptor() override { return descriptor_; }
    int WriteOutputReport(std::string_view r) override {
        return hid_write(device_, reinterpret_cast<const unsigned char*>(r.data()), r.size());
    }
    int ReadInputReport(uint8_t* buffer, size_t size, int timeoutMs) override {
        // Room is needed for the id byte and at least one byte of data.
        if (size < 2) {
            return -1;
        }
        if (numbered_) {
            return hid_read_timeout(device_, buffer, size, timeoutMs);
        }
        // hidraw leaves out the id byte of unnumbered reports: put it back.
        buffer[0] = 0;
        int n = hid_read_timeout(device_, buffer + 1, size - 1, timeoutMs);
        // Only a real report is counted one longer, for the id byte: 8 bytes read give 9. A
        // time-out (0) and an error (-1) pass through unchanged.
        return n > 0 ? n + 1 : n;
    }
    int GetFeatureReport(uint8_t* buffer, size_t size) override {
        return hid_get_feature_report(device_, buffer, size);
    }
    int SendFeatureReport(std::string_view r) override {
        return hid_send_feature_report(device_, reinterpret_cast<const unsigned char*>(r.data()), r.size());
    }

private:
    hid_device* device_;
    std::string descriptor_;
    bool numbered_ = false;
};

class HidapiBackend final : public HidBackend {
public:
    std::vector<HidDeviceInfo> Enumerate() override {
        std::vector<HidDeviceInfo> list;
        if (!HidapiLibrary::Ready()) {
            return list;
        }
        hid_device_info* all = hid_enumerate(0, 0);
        for (hid_device_info* d = all; d; d = d->next) {
            // The path is copied into the list, since hidapi's own strings are gone after
            // hid_free_enumeration.
            list.push_back({d->path ? d->path : "", d->vendor_id, d->product_id});
        }
        hid_free_enumeration(all);
        return list;
    }
    std::unique_ptr<HidDevice> Open(const HidDeviceInfo& device) override {
        if (!HidapiLibrary::Ready()) {
            return nullptr;
        }
        hid_device* h = hid_open_path(device.path.c_str());
        if (!h) {
            return nullptr;
        }
        // The new object takes over the handle and closes it in its destructor.
        return std::make_unique<HidapiDevice>(h, ReadSysfsDescriptor(device.path));
    }
};

// ---- the simulator's fake devices -------------------------------------------

constexpr int kReplyTimeoutMs = 2000;

int64_t NowMs() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so deadlines built on it hold.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One framed connection to the simulator.
class WireConnection {
public:
    bool Connect(const std::string& socketPath) {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        // Equal length is refused too, because the terminating NUL copied below needs a byte of
        // its own.
        if (socketPath.size() >= sizeof sa.sun_path) {
            return false;
        }
        std::memcpy(sa.sun_path, socketPath.c_str(), socketPath.size() + 1);
        fd_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        return fd_ && connect(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    bool Send(char type, std::string_view payload) {
        std::string f = hidwire::Encode(type, payload);
        size_t done = 0;
        while (done < f.size()) {
            // Without the flag, writing to a connection the simulator has closed would raise
            // SIGPIPE and could end the process; this way it is a plain failure.
            ssize_t n = send(fd_.Get(), f.data() + done, f.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // 1 a frame, 0 time-out, -1 closed or broken.
    int Receive(int timeoutMs, char& type, std::string& payload) {
        const int64_t deadline = NowMs() + timeoutMs;
        for (;;) {
            // Decoding comes before waiting because one recv can bring several frames, or part of
            // one. A frame left in the buffer by an earlier call is returned at once, even with a
            // time-out of 0.
            int r = hidwire::Decode(buffer_, type, payload);
            if (r != 0) {
                return r;
            }
            int64_t left = deadline - NowMs();
            if (left < 0) {
                return 0;
            }
            pollfd p{fd_.Get(), POLLIN, 0};
            // No data can also mean that a signal interrupted poll, so the clock decides whether
            // the time is up; if not, the loop waits for what remains.
            if (poll(&p, 1, static_cast<int>(left)) <= 0) {
                if (NowMs() >= deadline) {
                    return 0;
                }
                continue;
            }
            char buf[4096];
            ssize_t n = recv(fd_.Get(), buf, sizeof buf, 0);
            if (n <= 0) {
                return -1;
            }
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }
    // Sends a request and waits for the answer of the same type.
    bool Call(char type, std::string_view payload, std::string& answer) {
        char t = 0;
        // An answer of another type is a failure.
        return Send(type, payload) && Receive(kReplyTimeoutMs, t, answer) == 1 && t == type;
    }

private:
    UniqueFd fd_;
    std::string buffer_;
};

class SimHidDevice final : public HidDevice {
public:
    SimHidDevice(std::unique_ptr<WireConnection> control, std::unique_ptr<WireConnection> input)
        : control_(std::move(control)), input_(std::move(input)) {}

    std::string ReportDescriptor() override {
        // The lock spans request and answer. Without it, two threads on the control connection
        // could each receive the other's reply.
        std::lock_guard lock(controlLock_);
        std::string d;
        return control_->Call('D', "", d) ? d : std::string();
    }
    int WriteOutputReport(std::string_view r) override { return CountCall('W', r); }
    int SendFeatureReport(std::string_view r) override { return CountCall('F', r); }
    int GetFeatureReport(uint8_t* buffer, size_t size) override {
        if (size == 0) {
            return -1;
        }
        std::lock_guard lock(controlLock_);
        // The request is the report id as one raw byte followed by the buffer size in decimal: id
        // 5 and size 64 give the byte 5, then "64". The caller passes the id in buffer[0], which
        // the report then overwrites.
        std::string request(1, static_cast<char>(buffer[0]));
        request += std::to_string(size);
        std::string report;
        if (!control_->Call('G', request, report) || report.empty()) {
            return -1;
        }
        // A report longer than the buffer is cut to fit, and the count returned is what was
        // copied.
        const size_t n = std::min(report.size(), size);
        std::memcpy(buffer, report.data(), n);
        return static_cast<int>(n);
    }
    int ReadInputReport(uint8_t* buffer, size_t size, int timeoutMs) override {
        // A separate lock from the control one, so a reader may wait here for its full time-out
        // while other threads send reports.
        std::lock_guard lock(inputLock_);
        char type = 0;
        std::string report;
        int r = input_->Receive(timeoutMs, type, report);
        if (r <= 0) {
            return r;
        }
        if (type != 'R') {
            return -1;
        }
        const size_t n = std::min(report.size(), size);
        std::memcpy(buffer, report.data(), n);
        return static_cast<int>(n);
    }

private:
    int CountCall(char type, std::string_view report) {
        std::lock_guard lock(controlLock_);
        std::string answer;
        if (!control_->Call(type, report, answer)) {
            return -1;
        }
        // The answer is a decimal number in text form; text that does not start with one gives 0.
        return std::atoi(answer.c_str());
    }

    std::mutex controlLock_;
    std::mutex inputLock_;
    std::unique_ptr<WireConnection> control_;
    std::unique_ptr<WireConnection> input_;
};

class SimHidBackend final : public HidBackend {
public:
    explicit SimHidBackend(std::string socketPath) : socketPath_(std::move(socketPath)) {}

    std::vector<HidDeviceInfo> Enumerate() override {
        std::vector<HidDeviceInfo> list;
        WireConnection c;
        std::string answer;
        if (!c.Connect(socketPath_) || !c.Call('E', "", answer)) {
            return list;
        }
        std::istringstream lines(answer);
        std::string path, vid, pid;
        // Each device is three fields separated by white space, the two ids in hexadecimal, so
        // "00ff" becomes 255. An incomplete group at the end is dropped.
        while (lines >> path >> vid >> pid) {
            list.push_back({path, static_cast<uint16_t>(std::strtoul(vid.c_str(), nullptr, 16)),
                            static_cast<uint16_t>(std::strtoul(pid.c_str(), nullptr, 16))});
        }
        return list;
    }
    std::unique_ptr<HidDevice> Open(const HidDeviceInfo& device) override {
        auto control = std::make_unique<WireConnection>();
        auto input = std::make_unique<WireConnection>();
        std::string a, b;
        // Both connections must be accepted with "1", the control one first. The chain stops at
        // the first failure, and both connections close when their owners go out of scope.
        if (!control->Connect(socketPath_) || !control->Call('O', device.path, a) || a != "1" ||
            !input->Connect(socketPath_) || !input->Call('I', device.path, b) || b != "1") {
            return nullptr;
        }
        return std::make_unique<SimHidDevice>(std::move(control), std::move(input));
    }

private:
    std::string socketPath_;
};

}  // namespace

std::shared_ptr<HidBackend> MakeHidapiBackend() {
    return std::make_shared<HidapiBackend>();
}

std::shared_ptr<HidBackend> MakeSimHidBackend(const std::string& socketPath) {
    return std::make_shared<SimHidBackend>(socketPath);
}

std::shared_ptr<HidBackend> MakeHidBackend() {
    const char* env = std::getenv("ONDALINK_HID_BACKEND");
    // The rest after the prefix is the socket path: "sim:/tmp/x" connects to /tmp/x. A bare
    // "sim:", like any other value, selects hidapi.
    if (env && std::strncmp(env, "sim:", 4) == 0 && env[4] != '\0') {
        return MakeSimHidBackend(env + 4);
    }
    return MakeHidapiBackend();
}

}  // namespace ondalink::platform

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/Hid.h"
#include "platform/WorkerThread.h"
#include "server/link/UpsLink.h"

namespace ondalink::server {

// Watches the HID devices: lists them once when started, in the caller's
// thread, then in its own thread every second (or at once after ScanNow),
// and raises the arrival event for each device it did not know and the
// removal event for each that went away (removals first). The events run in
// the thread of the scan: the first arrivals in the caller's. A known device
// that `failed` reports as failed counts as gone even while it is still
// listed, so one that came back under the same path between two scans
// arrives again.
class THidDeviceController {
public:
    using DeviceEvent = std::function<void(const platform::HidDeviceInfo&)>;
    using FailedCheck = std::function<bool(const platform::HidDeviceInfo&)>;
    static constexpr int kRescanIntervalMs = 1000;

    THidDeviceController(std::shared_ptr<platform::HidBackend> backend, DeviceEvent arrival, DeviceEvent removal,
                         FailedCheck failed = nullptr);
    // Stops and waits for the watching thread: not while holding a lock the
    // events take.
    ~THidDeviceController();

    platform::HidBackend& Backend() { return *backend_; }
    // Starts watching with an empty list of known devices: every device
    // present arrives before Start returns. When already watching, asks its
    // thread to scan at once.
    void Start();
    void ScanNow();
    // Stops watching without waiting for an event in flight.
    void Stop();

private:
    // One listing: removals of the known devices gone, then arrivals of the
    // new ones; known follows.
    void Scan(std::vector<platform::HidDeviceInfo>& known, const std::stop_token& st);

    std::shared_ptr<platform::HidBackend> backend_;
    DeviceEvent arrival_;
    DeviceEvent removal_;
    FailedCheck failed_;
    std::mutex wakeLock_;
    std::condition_variable_any wake_;
    bool scanNow_ = false;
    platform::WorkerThread thread_;
    platform::RetiredThreads retired_;
};

// The read thread of protocol types 1 and 3: reads one input report after
// the other (waits of 100 ms, so a stop is seen soon) and hands each one with
// the number of bytes read to onReport, in this thread. A failed read calls
// onFailure (in this thread) and is tried again 100 ms later.
class TUsbRxThread {
public:
    using ReportEvent = std::function<void(const uint8_t* report, int bytesRead)>;
    static constexpr int kReadWaitMs = 100;
    static constexpr size_t kBufferSize = 64;

    TUsbRxThread(std::shared_ptr<platform::HidDevice> device, int inputLength, ReportEvent onReport,
                 std::function<void()> onFailure = nullptr);

    platform::WorkerThread& Thread() { return thread_; }

private:
    platform::WorkerThread thread_;
};

// The server's link to a UPS on USB HID (Megatec protocol types 1, 3, 7).
class UsbUpsLink final : public UpsLink {
public:
    static constexpr size_t kReportSize = 64;
    static constexpr uint8_t kFeatureReportId = 5;  // type 7

    UsbUpsLink(UpsLinkConfig config, Receiver receiver);
    // Waits for the controller and read threads: destroy outside the
    // manager's lock.
    ~UsbUpsLink() override;

    // Creates the device controller once. 0, or kLinkErrCreate.
    int OpenUsbLink();
    // Starts the device watch. A matching device present now is checked out
    // before it returns, so the writes of the start reach it; later arrivals
    // come from the controller's thread. Always 0.
    int ScanUsbDevices();
    // Types 1 and 3: the frame in output reports of the device's output
    // length L, L - 1 bytes each after the report id; type 7: one 64-byte
    // feature report holding the frame. Nothing while no device is open.
    void WriteUsbLink(const std::string& frame);
    // Type 7: gets the 64-byte feature report of the reply and hands its text
    // to the receiver in the caller's thread.
    void ReadUsbReport();
    void CloseUsbLink();

    // Controller events (its thread). The arrival checks out the first
    // device of the model's identifier list; a device whose report lengths
    // do not fit the 64-byte buffers (input or output below 2 or above 64)
    // or that reports no input value is not taken. The removal of the
    // checked-out device stops its read thread and waits for it, holding no
    // lock, so a reader busy in the receiver finishes first. A checked-out
    // device whose input reads (types 1 and 3) or feature report sends
    // (type 7) fail counts as removed at the controller's next scan, and is
    // checked out anew when still listed.
    void UsbDeviceArrival(const platform::HidDeviceInfo& device);
    void UsbDeviceRemoval(const platform::HidDeviceInfo& device);

    int Open() override { return OpenUsbLink(); }
    int Connect() override { return ScanUsbDevices(); }
    void Write(const std::string& frame) override { WriteUsbLink(frame); }
    void WriteResync(const std::string&, bool) override {}
    void FetchReply() override { ReadUsbReport(); }
    void Close() override { CloseUsbLink(); }
    bool IsOpen() const override;

    // "%d) %.2X | %s" with CR LF: direction 1 sent, 2 received; the report's
    // first byte; the traced bytes in upper-case hex pairs.
    static std::string TraceLine(int direction, uint8_t firstByte, const std::string& bytes);
    // The text of a report: from byte `from` up to and including the first
    // CR, within the bytes read.
    static std::string ReportText(const uint8_t* report, size_t bytesRead, size_t from);

private:
    struct CheckedOut {
        platform::HidDeviceInfo info;
        std::shared_ptr<platform::HidDevice> device;
        int outputLength = 0;
        uint8_t reportId = 0;
        std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
    };

    bool CheckedOutFailed(const platform::HidDeviceInfo& device) const;

    void OnInputReport(const uint8_t* report, int bytesRead);
    void Trace(int direction, uint8_t firstByte, const std::string& bytes);

    UpsLinkConfig config_;
    Receiver receiver_;
    std::shared_ptr<platform::HidBackend> backend_;
    mutable std::mutex stateLock_;  // never held while joining or delivering
    std::optional<CheckedOut> checked_;
    bool closed_ = true;
    std::unique_ptr<TUsbRxThread> reader_;
    platform::RetiredThreads retiredReaders_;
    std::mutex traceLock_;
    std::unique_ptr<THidDeviceController> controller_;  // last: stopped first
};

}  // namespace ondalink::server

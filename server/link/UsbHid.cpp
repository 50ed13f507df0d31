/*
 * Links the server to a HID device: a watcher compares successive device listings, an arrival
 * opens a matching device and stores it in checked_, and writes and reply fetches work on a copy
 * of the pointer kept there. Replies come through a reader thread, or for type 7 through a feature
 * report fetched by the caller. stateLock_ guards checked_, closed_ and reader_ and is released
 * before transfers, receiver calls and joins. OpenUsbLink must come before ScanUsbDevices, since
 * arrivals are ignored while closed_ is set. A failed read or type 7 send sets a flag, which the
 * next scan turns into a removal.
 */
#include "server/link/UsbHid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "common/ModelTypes.h"
#include "server/link/DebugLog.h"

namespace ondalink::server {

// --- THidDeviceController ---------------------------------------------------

THidDeviceController::THidDeviceController(std::shared_ptr<platform::HidBackend> backend, DeviceEvent arrival,
                                           DeviceEvent removal, FailedCheck failed)
    : backend_(std::move(backend)),
      arrival_(std::move(arrival)),
      removal_(std::move(removal)),
      failed_(std::move(failed)) {}

// Stop only hands the thread over; JoinAll then waits for it, because a scan still running uses
// the members and the event callbacks.
THidDeviceController::~THidDeviceController() {
    Stop();
    retired_.JoinAll();
}

// A live watcher is just woken and keeps its known list. Otherwise watching begins afresh with an
// empty list, so devices still present arrive again after a Stop.
void THidDeviceController::Start() {
    if (thread_.Running() && !thread_.Finished()) {
        ScanNow();
        return;
    }
    retired_.Retire(std::move(thread_));
    // The first scan runs here: a device present at the start has arrived
    // (and is checked out) when Start returns, so the link is open before
    // the first command is written, not a moment after it.
    std::vector<platform::HidDeviceInfo> known;
    // A default stop_token never reports a stop, so this first scan runs to its end.
    Scan(known, std::stop_token());
    // The thread takes over the list filled by the first scan; with an empty one it would raise
    // the same arrivals a second time.
    thread_ = platform::WorkerThread([this, known = std::move(known)](std::stop_token st) mutable {
        while (!st.stop_requested()) {
            {
                std::unique_lock lock(wakeLock_);
                // Ends on a stop request, on ScanNow or after the interval. After a stop the Scan
                // below still lists the devices, but raises no event because it tests st before
                // each one.
                wake_.wait_for(lock, st, std::chrono::milliseconds(kRescanIntervalMs), [this] { return scanNow_; });
                scanNow_ = false;
            }
            Scan(known, st);
        }
    });
}

// A device whose failed_ check is true leaves known in the first loop while still being in now, so
// the second loop finds it unknown: removal and new arrival happen within one scan. This is why
// removals must come first.
void THidDeviceController::Scan(std::vector<platform::HidDeviceInfo>& known, const std::stop_token& st) {
    std::vector<platform::HidDeviceInfo> now = backend_->Enumerate();
    for (auto it = known.begin(); it != known.end() && !st.stop_requested();) {
        // A device node reused at once by the same device is still
        // listed; only its failing transfers tell that it went.
        if (std::find(now.begin(), now.end(), *it) == now.end() || (failed_ && failed_(*it))) {
            platform::HidDeviceInfo gone = *it;
            // Erased before the event is raised, with a copy passed on, because the erase
            // invalidates the element that the event needs.
            it = known.erase(it);
            removal_(gone);
        } else {
            ++it;
        }
    }
    for (const auto& d : now) {
        if (st.stop_requested()) {
            break;
        }
        if (std::find(known.begin(), known.end(), d) == known.end()) {
            known.push_back(d);
            arrival_(d);
        }
    }
}

// The flag is set under the lock so that a request made just before the watcher falls asleep is
// not lost. One made during a scan stays set and ends the next wait at once.
void THidDeviceController::ScanNow() {
    {
        std::lock_guard lock(wakeLock_);
        scanNow_ = true;
    }
    wake_.notify_all();
}

// Hands the thread to retired_ instead of joining it, as the caller may hold a lock that an event
// in flight is waiting for. The destructor does the join.
void THidDeviceController::Stop() {
    retired_.Retire(std::move(thread_));
    thread_ = platform::WorkerThread();
}

// --- TUsbRxThread -----------------------------------------------------------

TUsbRxThread::TUsbRxThread(std::shared_ptr<platform::HidDevice> device, int inputLength, ReportEvent onReport,
                           std::function<void()> onFailure)
    : thread_([device = std::move(device), inputLength, onReport = std::move(onReport),
               onFailure = std::move(onFailure)](std::stop_token st) {
          uint8_t buffer[kBufferSize];
          while (!st.stop_requested()) {
              std::memset(buffer, 0, sizeof buffer);
              // inputLength must not exceed the 64-byte buffer; UsbDeviceArrival checks this
              // before it creates the reader.
              int n = device->ReadInputReport(buffer, static_cast<size_t>(inputLength), kReadWaitMs);
              // A report that was read while the stop was requested is dropped, not delivered.
              if (st.stop_requested()) {
                  break;
              }
              if (n < 0) {
                  if (onFailure) {
                      onFailure();
                  }
                  // A failed or vanished device answers at once: wait rather
                  // than spin until the removal stops this thread.
                  platform::PauseUnlessStopped(st, kReadWaitMs);
                  continue;
              }
              // Zero means that nothing came within the wait, so the loop simply reads again.
              if (n > 0) {
                  onReport(buffer, std::min(n, inputLength));
              }
          }
      }) {}

// --- UsbUpsLink -------------------------------------------------------------

UsbUpsLink::UsbUpsLink(UpsLinkConfig config, Receiver receiver)
    : config_(std::move(config)), receiver_(std::move(receiver)), backend_(config_.Hid) {}

// The controller goes first: once its thread is joined, no arrival can create another reader. The
// reader is then joined outside stateLock_, and before the members its callback uses are
// destroyed.
UsbUpsLink::~UsbUpsLink() {
    controller_.reset();
    std::unique_ptr<TUsbRxThread> reader;
    {
        std::lock_guard lock(stateLock_);
        reader = std::move(reader_);
    }
    if (reader) {
        retiredReaders_.Retire(std::move(reader->Thread()));
    }
    retiredReaders_.JoinAll();
}

// May be called again after a close: the backend and controller are kept and only closed_ is
// cleared. On an exception closed_ stays as it was.
int UsbUpsLink::OpenUsbLink() {
    try {
        if (!backend_) {
            backend_ = platform::MakeHidBackend();
        }
        if (!controller_) {
            controller_ = std::make_unique<THidDeviceController>(
                backend_, [this](const platform::HidDeviceInfo& d) { UsbDeviceArrival(d); },
                [this](const platform::HidDeviceInfo& d) { UsbDeviceRemoval(d); },
                [this](const platform::HidDeviceInfo& d) { return CheckedOutFailed(d); });
        }
    } catch (const std::exception&) {
        return kLinkErrCreate;
    }
    std::lock_guard lock(stateLock_);
    closed_ = false;
    return 0;
}

// Zero does not mean that a device was found; IsOpen tells that.
int UsbUpsLink::ScanUsbDevices() {
    if (controller_) {
        controller_->Start();
    }
    return 0;
}

bool UsbUpsLink::IsOpen() const {
    std::lock_guard lock(stateLock_);
    return checked_.has_value();
}

// Opening the device and reading its descriptor happen without stateLock_, so the state is tested
// before that work and again before the result is stored. A device that cannot be used moves on to
// the next identifier in the list.
void UsbUpsLink::UsbDeviceArrival(const platform::HidDeviceInfo& info) {
    for (const TUsbId& id : config_.UsbIds) {
        if (info.vendorId != id.VendorId || info.productId != id.ProductId) {
            continue;
        }
        {
            std::lock_guard lock(stateLock_);
            if (closed_ || checked_) {
                return;
            }
        }
        std::shared_ptr<platform::HidDevice> device = backend_->Open(info);
        if (!device) {
            continue;
        }
        // These defaults serve type 7, which uses feature reports and so needs neither the
        // descriptor nor a read thread.
        CheckedOut c{info, device, 0, kFeatureReportId};
        int inputLength = 0;
        if (config_.ModelType != ModelMegatec7) {
            auto reports = platform::ParseReportDescriptor(device->ReportDescriptor());
            if (!reports || !reports->hasInputValue) {
                continue;
            }
            // The report buffers are 64 bytes; one byte of every output
            // report is the id, so it must carry at least one more.
            if (reports->inputLength < 2 || reports->inputLength > static_cast<int>(kReportSize) ||
                reports->outputLength < 2 || reports->outputLength > static_cast<int>(kReportSize)) {
                continue;
            }
            c.outputLength = reports->outputLength;
            // The id of the first input value's report is also the one that WriteUsbLink puts in
            // front of its output reports.
            c.reportId = reports->firstInputValueReportId;
            inputLength = reports->inputLength;
        }
        // CloseUsbLink may have run since the first test; the device just opened is then dropped
        // instead of being checked out on a closed link.
        std::lock_guard lock(stateLock_);
        if (closed_ || checked_) {
            return;
        }
        // The reader gets its own share of this flag, not access to checked_, so a late failure of
        // an old reader cannot mark a device checked out after it.
        std::shared_ptr<std::atomic<bool>> failed = c.failed;
        checked_ = std::move(c);
        if (config_.ModelType != ModelMegatec7) {
            reader_ = std::make_unique<TUsbRxThread>(
                device, inputLength, [this](const uint8_t* report, int n) { OnInputReport(report, n); },
                [failed] { failed->store(true); });
        }
        return;
    }
}

// Asked by the controller for known devices during a scan; only the one checked out can answer
// true.
bool UsbUpsLink::CheckedOutFailed(const platform::HidDeviceInfo& info) const {
    std::lock_guard lock(stateLock_);
    return checked_ && checked_->info == info && checked_->failed->load();
}

void UsbUpsLink::UsbDeviceRemoval(const platform::HidDeviceInfo& info) {
    std::unique_ptr<TUsbRxThread> reader;
    std::shared_ptr<platform::HidDevice> device;
    {
        std::lock_guard lock(stateLock_);
        if (!checked_ || !(checked_->info == info)) {
            return;
        }
        // Moved out so that this reference is dropped after the reader has ended and outside the
        // lock.
        device = std::move(checked_->device);
        checked_.reset();
        reader = std::move(reader_);
    }
    if (reader) {
        // Joined here, in the controller's thread, with no lock held: a
        // reader inside the receiver finishes its delivery first.
        reader->Thread().RequestStop();
        reader->Thread().Join();
    }
}

void UsbUpsLink::CloseUsbLink() {
    if (controller_) {
        controller_->Stop();
    }
    std::unique_ptr<TUsbRxThread> reader;
    {
        std::lock_guard lock(stateLock_);
        // Set under the same lock that clears checked_: an arrival still in flight in the stopped
        // controller thread sees it and stores nothing.
        closed_ = true;
        checked_.reset();
        reader = std::move(reader_);
    }
    if (reader) {
        // The caller may hold the lock the reader's receiver waits for:
        // stop it now, join it later.
        retiredReaders_.Retire(std::move(reader->Thread()));
    }
}

// With from 1, the bytes 05 28 32 0D 00 give "(2" and the CR. Without a CR the text runs to
// bytesRead, zero bytes included; with from at or past bytesRead it is empty.
std::string UsbUpsLink::ReportText(const uint8_t* report, size_t bytesRead, size_t from) {
    std::string text;
    for (size_t i = from; i < bytesRead; ++i) {
        text += static_cast<char>(report[i]);
        if (report[i] == '\r') {
            break;
        }
    }
    return text;
}

// Direction 2, first byte 5 and the text "(2" with CR give "2) 05 | 28 32 0D" and CR LF.
std::string UsbUpsLink::TraceLine(int direction, uint8_t firstByte, const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        hex += fmt::format("{}{:02X}", hex.empty() ? "" : " ", c);
    }
    return fmt::format("{}) {:02X} | {}\r\n", direction, firstByte, hex);
}

void UsbUpsLink::Trace(int direction, uint8_t firstByte, const std::string& bytes) {
    if (!config_.Debug) {
        return;
    }
    const std::string line = TraceLine(direction, firstByte, bytes);
    const std::string path = config_.InstallPath + DebugLog::kRelativePath;
    std::lock_guard lock(traceLock_);
    // Never through a link planted in place of the file, never blocked by a
    // FIFO there: the trace is best effort.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    // Tested on the open descriptor, not on the path, so the file checked is the one written to.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    [[maybe_unused]] auto n = write(fd, line.data(), line.size());
    close(fd);
}

// Text starts after the report id in byte 0. A report without text is traced but not delivered.
void UsbUpsLink::OnInputReport(const uint8_t* report, int bytesRead) {
    // Only the bytes read count: the rest of the buffer is stale or padding.
    std::string text = ReportText(report, static_cast<size_t>(bytesRead), 1);
    if (!text.empty() && receiver_) {
        receiver_(text);
    }
    Trace(2, report[0], text);
}

void UsbUpsLink::WriteUsbLink(const std::string& frame) {
    std::shared_ptr<platform::HidDevice> device;
    std::shared_ptr<std::atomic<bool>> failed;
    int outputLength = 0;
    uint8_t reportId = 0;
    {
        std::lock_guard lock(stateLock_);
        if (!checked_) {
            return;
        }
        // The copied pointer keeps the device object alive if a removal or close clears checked_
        // during the transfers.
        device = checked_->device;
        failed = checked_->failed;
        outputLength = checked_->outputLength;
        reportId = checked_->reportId;
    }
    uint8_t buffer[kReportSize];
    if (config_.ModelType == ModelMegatec1 || config_.ModelType == ModelMegatec3) {
        // The arrival check demands an output length of at least 2, so piece is at least 1 and the
        // loop advances. With length 9, a 20-byte frame goes out as 8, 8 and 4 bytes, the last
        // report padded with zeros.
        const size_t piece = static_cast<size_t>(outputLength) - 1;
        for (size_t at = 0; at < frame.size(); at += piece) {
            std::memset(buffer, 0, sizeof buffer);
            buffer[0] = reportId;
            const size_t n = std::min(piece, frame.size() - at);
            std::memcpy(buffer + 1, frame.data() + at, n);
            const std::string report(reinterpret_cast<const char*>(buffer), static_cast<size_t>(outputLength));
            if (device->WriteOutputReport(report) > 0) {
                Trace(1, buffer[0], ReportText(buffer, static_cast<size_t>(outputLength), 0));
            }
        }
    } else if (config_.ModelType == ModelMegatec7) {
        std::memset(buffer, 0, sizeof buffer);
        // No id is put in front here: the frame's own first byte becomes byte 0 of the report. A
        // frame beyond 64 bytes is cut.
        std::memcpy(buffer, frame.data(), std::min(frame.size(), sizeof buffer));
        const std::string report(reinterpret_cast<const char*>(buffer), sizeof buffer);
        const int sent = device->SendFeatureReport(report);
        if (sent > 0) {
            Trace(1, buffer[0], ReportText(buffer, sizeof buffer, 0));
        } else if (sent < 0) {
            failed->store(true);  // no read thread watches a type-7 device
        }
    }
}

void UsbUpsLink::ReadUsbReport() {
    if (config_.ModelType != ModelMegatec7) {
        return;
    }
    std::shared_ptr<platform::HidDevice> device;
    {
        std::lock_guard lock(stateLock_);
        if (!checked_) {
            return;
        }
        device = checked_->device;
    }
    uint8_t buffer[kReportSize] = {};
    // Byte 0 names the wanted report in the request.
    buffer[0] = kFeatureReportId;
    // A refused request is no sign of a gone device: one may refuse it while
    // it has nothing to say. The send of the command tells that.
    int n = device->GetFeatureReport(buffer, sizeof buffer);
    if (n <= 0) {
        return;
    }
    // Taken from byte 0, so unlike in OnInputReport the first byte stays in the text.
    std::string text = ReportText(buffer, std::min(static_cast<size_t>(n), sizeof buffer), 0);
    if (receiver_) {
        receiver_(text);
    }
    Trace(2, buffer[0], text);
}

}  // namespace ondalink::server

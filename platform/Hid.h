#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondalink::platform {

// A HID device as an enumeration lists it.
struct HidDeviceInfo {
    std::string path;  // backend-specific; stable while the device stays plugged
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool operator==(const HidDeviceInfo&) const = default;
};

// What a report descriptor says about the reports. Lengths count the report
// id byte, which every buffer carries (0 on devices without numbered
// reports); 0 when the device has no report of that kind.
struct HidReportInfo {
    int inputLength = 0;
    int outputLength = 0;
    int featureLength = 0;
    bool numberedReports = false;
    // The first input item that carries a value (not a constant, not an
    // array, more than one bit), and its report id.
    bool hasInputValue = false;
    uint8_t firstInputValueReportId = 0;
};

// Longest report descriptor the HID class allows; longer ones are refused.
inline constexpr size_t kMaxReportDescriptor = 4096;

// Parses a report descriptor; nullopt when it is longer than
// kMaxReportDescriptor or ends inside an item.
std::optional<HidReportInfo> ParseReportDescriptor(std::string_view descriptor);

// One open HID device. Reads may run on one thread while another writes.
// Every report buffer begins with the report id byte (0 for devices without
// numbered reports), as the suite's protocol code expects.
class HidDevice {
public:
    virtual ~HidDevice() = default;

    // The raw report descriptor; empty when it cannot be read.
    virtual std::string ReportDescriptor() = 0;
    // Writes one output report (report[0] = id): the bytes written or -1.
    virtual int WriteOutputReport(std::string_view report) = 0;
    // Waits up to timeoutMs for one input report: its length (report id
    // byte included), 0 on time-out, -1 when the device failed or is gone.
    virtual int ReadInputReport(uint8_t* buffer, size_t size, int timeoutMs) = 0;
    // Gets the feature report whose id is buffer[0]: its length or -1.
    virtual int GetFeatureReport(uint8_t* buffer, size_t size) = 0;
    // Sends one feature report (report[0] = id): the bytes sent or -1.
    virtual int SendFeatureReport(std::string_view report) = 0;
};

// Lists and opens HID devices.
class HidBackend {
public:
    virtual ~HidBackend() = default;
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // nullptr when the device cannot be opened.
    virtual std::unique_ptr<HidDevice> Open(const HidDeviceInfo& device) = 0;
};

// The hidraw backend (hidapi); report lengths from the descriptor in sysfs.
std::shared_ptr<HidBackend> MakeHidapiBackend();
// The simulator's fake devices behind the Unix socket socketPath.
std::shared_ptr<HidBackend> MakeSimHidBackend(const std::string& socketPath);
// The backend of the environment: ONDALINK_HID_BACKEND=sim:<socket path>
// talks to the UPS simulator's fake HID devices; otherwise hidapi.
std::shared_ptr<HidBackend> MakeHidBackend();

}  // namespace ondalink::platform

#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Hid.h"

namespace ondalink::test {

// An in-process HID device: records what is written to it and hands out
// the input reports and the feature reply a test gives it.
class FakeHidDevice final : public platform::HidDevice {
public:
    explicit FakeHidDevice(std::string descriptor) : descriptor_(std::move(descriptor)) {}

    std::string ReportDescriptor() override { return descriptor_; }
    int WriteOutputReport(std::string_view r) override {
        std::lock_guard lock(m_);
        if (gone_) {
            return -1;
        }
        written.emplace_back(r);
        cv_.notify_all();
        return static_cast<int>(r.size());
    }
    int SendFeatureReport(std::string_view r) override {
        std::lock_guard lock(m_);
        if (gone_) {
            return -1;
        }
        features.emplace_back(r);
        return static_cast<int>(r.size());
    }
    int GetFeatureReport(uint8_t* buffer, size_t size) override {
        std::lock_guard lock(m_);
        if (gone_) {
            return -1;
        }
        std::string r = featureReply;
        const size_t n = std::min(r.size(), size);
        std::copy(r.begin(), r.begin() + static_cast<long>(n), buffer);
        return n ? static_cast<int>(n) : -1;
    }
    int ReadInputReport(uint8_t* buffer, size_t size, int timeoutMs) override {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !inputs_.empty() || gone_; });
        if (gone_) {
            return -1;
        }
        if (inputs_.empty()) {
            return 0;
        }
        std::string r = inputs_.front();
        inputs_.pop_front();
        const size_t n = std::min(r.size(), size);
        std::copy(r.begin(), r.begin() + static_cast<long>(n), buffer);
        return static_cast<int>(n);
    }

    void PushInput(const std::string& report) {
        std::lock_guard lock(m_);
        inputs_.push_back(report);
        cv_.notify_all();
    }
    void SetGone() {
        std::lock_guard lock(m_);
        gone_ = true;
        cv_.notify_all();
    }
    std::vector<std::string> Written() {
        std::lock_guard lock(m_);
        return written;
    }
    std::vector<std::string> Features() {
        std::lock_guard lock(m_);
        return features;
    }
    bool WaitWritten(size_t n) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(3), [&] { return written.size() >= n; });
    }

    std::string featureReply;

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::string descriptor_;
    std::deque<std::string> inputs_;
    bool gone_ = false;
    std::vector<std::string> written;
    std::vector<std::string> features;
};

// Devices a test plugs in and out; each Open hands out the device object of
// that path (shared, so the test can look into it).
class FakeHidBackend final : public platform::HidBackend {
public:
    std::shared_ptr<FakeHidDevice> Plug(const std::string& path, uint16_t vid, uint16_t pid,
                                        const std::string& descriptor) {
        std::lock_guard lock(m_);
        auto d = std::make_shared<FakeHidDevice>(descriptor);
        devices_.push_back({{path, vid, pid}, d});
        return d;
    }
    void Unplug(const std::string& path) {
        std::lock_guard lock(m_);
        std::erase_if(devices_, [&](const Entry& e) {
            if (e.info.path != path) {
                return false;
            }
            e.device->SetGone();
            return true;
        });
    }
    // The device goes and comes back under the same path in one step, as a
    // UPS that re-enumerates between two scans: the old object fails, the
    // new one is what the next Open hands out.
    std::shared_ptr<FakeHidDevice> Replug(const std::string& path) {
        std::lock_guard lock(m_);
        for (auto& e : devices_) {
            if (e.info.path == path) {
                e.device->SetGone();
                e.device = std::make_shared<FakeHidDevice>(e.device->ReportDescriptor());
                return e.device;
            }
        }
        return nullptr;
    }
    int Opens() {
        std::lock_guard lock(m_);
        return opens_;
    }
    // A listing that takes this long, as on a bus with many devices.
    void SetEnumerateDelay(std::chrono::milliseconds delay) {
        std::lock_guard lock(m_);
        enumerateDelay_ = delay;
    }
    std::vector<platform::HidDeviceInfo> Enumerate() override {
        std::chrono::milliseconds delay;
        {
            std::lock_guard lock(m_);
            delay = enumerateDelay_;
        }
        std::this_thread::sleep_for(delay);
        std::lock_guard lock(m_);
        std::vector<platform::HidDeviceInfo> list;
        for (const auto& e : devices_) {
            list.push_back(e.info);
        }
        return list;
    }
    std::unique_ptr<platform::HidDevice> Open(const platform::HidDeviceInfo& info) override;

private:
    struct Entry {
        platform::HidDeviceInfo info;
        std::shared_ptr<FakeHidDevice> device;
    };
    std::mutex m_;
    std::vector<Entry> devices_;
    int opens_ = 0;
    std::chrono::milliseconds enumerateDelay_{0};
};

// Forwards to a shared fake device, so the backend can hand out unique_ptrs.
class FakeHidHandle final : public platform::HidDevice {
public:
    explicit FakeHidHandle(std::shared_ptr<FakeHidDevice> d) : d_(std::move(d)) {}
    std::string ReportDescriptor() override { return d_->ReportDescriptor(); }
    int WriteOutputReport(std::string_view r) override { return d_->WriteOutputReport(r); }
    int ReadInputReport(uint8_t* b, size_t s, int t) override { return d_->ReadInputReport(b, s, t); }
    int GetFeatureReport(uint8_t* b, size_t s) override { return d_->GetFeatureReport(b, s); }
    int SendFeatureReport(std::string_view r) override { return d_->SendFeatureReport(r); }

private:
    std::shared_ptr<FakeHidDevice> d_;
};

inline std::unique_ptr<platform::HidDevice> FakeHidBackend::Open(const platform::HidDeviceInfo& info) {
    std::lock_guard lock(m_);
    for (const auto& e : devices_) {
        if (e.info == info) {
            ++opens_;
            return std::make_unique<FakeHidHandle>(e.device);
        }
    }
    return nullptr;
}

// A vendor descriptor: input and output reports of the given data sizes,
// with a report id when id is not 0.
inline std::string TextReportsDescriptor(int inputBytes, int outputBytes, uint8_t id = 0) {
    std::string d("\x06\x00\xFF\x09\x01\xA1\x01", 7);
    if (id != 0) {
        d += "\x85";
        d += static_cast<char>(id);
    }
    d += std::string("\x15\x00\x26\xFF\x00\x75\x08", 7);
    d += "\x95";
    d += static_cast<char>(inputBytes);
    d += std::string("\x09\x02\x81\x02", 4);
    d += "\x95";
    d += static_cast<char>(outputBytes);
    d += std::string("\x09\x03\x91\x02\xC0", 5);
    return d;
}

}  // namespace ondalink::test

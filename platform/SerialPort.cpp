#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <stop_token>

#include "platform/WriteWithin.h"

namespace ondalink::platform {

namespace {

bool IsModemLineUnsupported(int err) {
    return err == ENOTTY || err == EINVAL;
}

// Waits on the wake-up fd only, for at most ms; drains it when signalled.
void WaitForWake(int wakeFd, int ms) {
    pollfd p{wakeFd, POLLIN, 0};
    if (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
        uint64_t v;
        [[maybe_unused]] auto r = read(wakeFd, &v, sizeof v);
    }
}

}  // namespace

// The open device and the monitor's wake-up fd. Shared with the monitoring
// thread, so the fds stay valid until that thread has left even when the
// port is closed from a thread that cannot wait for it.
struct SerialPort::Device {
    int fd = -1;
    int wakeFd = -1;
    // Bytes taken by Read: tells the monitor whether its callback consumed
    // anything, since bytes that arrive during the callback change the
    // queue size as well.
    std::atomic<uint64_t> bytesRead{0};
    ~Device() {
        if (fd >= 0) {
            close(fd);  // also drops the flock
        }
        if (wakeFd >= 0) {
            close(wakeFd);
        }
    }
};

std::string SerialDevicePath(std::string_view name) {
    if (name.size() > 3 && std::tolower(static_cast<unsigned char>(name[0])) == 'c' &&
        std::tolower(static_cast<unsigned char>(name[1])) == 'o' &&
        std::tolower(static_cast<unsigned char>(name[2])) == 'm') {
        int n = 0;
        auto digits = name.substr(3);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= 256) {
            return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return std::string(name);
}

SerialPort::~SerialPort() {
    Close();
}

std::shared_ptr<SerialPort::Device> SerialPort::CurrentDevice() const {
    std::lock_guard lock(mutex_);
    return device_;
}

int SerialPort::Open(std::string_view name) {
    Close();
    std::string path = SerialDevicePath(name);
    auto dev = std::make_shared<Device>();
    dev->fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (dev->fd < 0) {
        return errno;
    }
    struct stat st {};
    if (fstat(dev->fd, &st) != 0) {
        return errno;
    }
    if (!S_ISCHR(st.st_mode)) {
        return ENOTTY;
    }
    if (flock(dev->fd, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? EBUSY : errno;
    }
    termios tio{};
    if (tcgetattr(dev->fd, &tio) != 0) {
        return errno;
    }
    // Root may pass TIOCEXCL; the flock above covers that case.
    if (ioctl(dev->fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        return errno;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(dev->fd, TCSANOW, &tio) != 0) {
        return errno;
    }
    dev->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (dev->wakeFd < 0) {
        return errno;
    }
    std::lock_guard lock(mutex_);
    device_ = std::move(dev);
    return 0;
}

bool SerialPort::IsOpen() const {
    return CurrentDevice() != nullptr;
}

void SerialPort::Close() {
    std::shared_ptr<Device> dev;
    {
        std::lock_guard lock(mutex_);
        dev = std::move(device_);
    }
    if (dev) {
        // The fd itself may live on in a monitoring thread that is still
        // finishing a callback; the next opener must not be refused by it.
        ioctl(dev->fd, TIOCNXCL);
        flock(dev->fd, LOCK_UN);
    }
    retired_.Retire(std::move(monitor_));
    monitor_ = WorkerThread();
    retired_.ReapFinished();
}

int SerialPort::Apply(const SerialSettings& s) {
    std::lock_guard lock(mutex_);
    if (!device_) {
        return EBADF;
    }
    return ApplySerialSettings(device_->fd, s);
}

int SerialPort::SetModemLine(ModemLine line, bool on) {
    std::lock_guard lock(mutex_);
    if (!device_) {
        return EBADF;
    }
    int bits = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    if (ioctl(device_->fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        return IsModemLineUnsupported(errno) ? 0 : errno;
    }
    return 0;
}

int SerialPort::SetBreak(bool on) {
    std::lock_guard lock(mutex_);
    if (!device_) {
        return EBADF;
    }
    if (ioctl(device_->fd, on ? TIOCSBRK : TIOCCBRK) != 0 && !IsModemLineUnsupported(errno)) {
        return errno;
    }
    return tcflush(device_->fd, TCIOFLUSH) == 0 ? 0 : errno;
}

int SerialPort::SendFlowChar(bool xon) {
    std::lock_guard lock(mutex_);
    if (!device_) {
        return EBADF;
    }
    return tcflow(device_->fd, xon ? TCION : TCIOFF) == 0 ? 0 : errno;
}

long SerialPort::Write(std::string_view bytes, int timeoutMs) {
    std::lock_guard lock(mutex_);
    if (!device_) {
        return -EBADF;
    }
    return WriteWithin(device_->fd, bytes, timeoutMs, WriteKind::File);
}

long SerialPort::Read(char* buffer, size_t size) {
    std::lock_guard lock(mutex_);
    if (!device_) {
        return -EBADF;
    }
    for (;;) {
        ssize_t n = read(device_->fd, buffer, size);
        if (n >= 0) {
            device_->bytesRead += static_cast<uint64_t>(n);
            return static_cast<long>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN ? 0 : -errno;
    }
}

int SerialPort::BytesWaiting() const {
    auto dev = CurrentDevice();
    if (!dev) {
        return -1;
    }
    int n = 0;
    if (ioctl(dev->fd, FIONREAD, &n) != 0) {
        return 0;
    }
    return n;
}

int SerialPort::PurgeInput() {
    auto dev = CurrentDevice();
    if (!dev) {
        return EBADF;
    }
    return tcflush(dev->fd, TCIFLUSH) == 0 ? 0 : errno;
}

int SerialPort::PurgeOutput() {
    auto dev = CurrentDevice();
    if (!dev) {
        return EBADF;
    }
    return tcflush(dev->fd, TCOFLUSH) == 0 ? 0 : errno;
}

void SerialPort::JoinMonitors() {
    retired_.Retire(std::move(monitor_));
    monitor_ = WorkerThread();
    retired_.JoinAll();
}

int SerialPort::StartMonitor(Monitor monitor) {
    auto dev = CurrentDevice();
    if (!dev) {
        return EBADF;
    }
    retired_.Retire(std::move(monitor_));
    monitor_ = WorkerThread([dev, monitor = std::move(monitor)](std::stop_token st) {
        std::stop_callback wake(st, [&] {
            uint64_t one = 1;
            [[maybe_unused]] auto r = write(dev->wakeFd, &one, sizeof one);
        });
        auto waiting = [&] {
            int n = 0;
            return ioctl(dev->fd, FIONREAD, &n) == 0 ? n : 0;
        };
        int unconsumed = -1;  // bytes a callback left in the queue
        bool hungUp = false;
        while (!st.stop_requested()) {
            if (unconsumed >= 0 || hungUp) {
                // Nobody read the last bytes, or the device hung up: poll()
                // would return at once, so wait for a change instead.
                WaitForWake(dev->wakeFd, hungUp ? 100 : 50);
                if (st.stop_requested()) {
                    break;
                }
                int n = waiting();
                if (unconsumed >= 0 && n == unconsumed) {
                    continue;
                }
                unconsumed = -1;
            }
            pollfd fds[2] = {{dev->fd, POLLIN, 0}, {dev->wakeFd, POLLIN, 0}};
            int r = poll(fds, 2, hungUp ? 100 : -1);
            if (r < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (fds[1].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] auto rr = read(dev->wakeFd, &v, sizeof v);
                continue;
            }
            bool hup = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            int n = waiting();
            if (n > 0) {
                uint64_t readBefore = dev->bytesRead.load();
                try {
                    monitor(n, false);
                } catch (...) {
                    // A failing handler must not end the monitoring.
                }
                // Only bytes the handler left alone wait for a change; bytes
                // that arrived while it ran (a reply to the command it just
                // wrote) are handed over at once.
                int after = waiting();
                if (after > 0 && dev->bytesRead.load() == readBefore) {
                    unconsumed = after;
                }
            } else if (hup && !hungUp) {
                try {
                    monitor(0, true);
                } catch (...) {
                }
            }
            hungUp = hup && n == 0;
        }
    });
    return 0;
}

}  // namespace ondalink::platform

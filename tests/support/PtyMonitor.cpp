/*
 * Runs a program on the slave side of a new pseudo-terminal while a background thread drains the
 * master into one raw buffer. Waits search that buffer from a consumed offset that moves forward
 * past each match, and the transcript calls return it with CR LF shortened to LF. Both offsets
 * count raw bytes, CRs included. The mutex guards the buffer, the offsets and the reader's stop
 * flag.
 */
#include "tests/support/PtyMonitor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace ondalink::test {

namespace {

std::string BrenningPath() {
    const char* stage = std::getenv("ONDALINK_STAGE_DIR");
    return std::string(stage ? stage : ".") + "/bin/Brenning";
}

// Drops a CR that stands right before an LF: "a\r\nb" becomes "a\nb", while a lone CR or one that
// ends the text stays.
std::string WithoutCarriageReturns(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        result += text[i];
    }
    return result;
}

}  // namespace

PtyMonitor::PtyMonitor(const std::vector<std::string>& arguments) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    const std::string slavePath = ::ptsname(master_);
    // 40 rows by 100 columns, set before the program starts so that its first look at the terminal
    // finds this size.
    winsize size{40, 100, 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &size);
    // The test keeps the slave open to read its mode and so that the
    // master never sees a hang-up while the program runs.
    slave_ = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::tcgetattr(slave_, &initialMode_);

    std::vector<std::string> argv{BrenningPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildOptions options;
    options.terminal = slavePath;
    program_ = std::make_unique<ChildProgram>(argv, options);
    reader_ = std::thread([this] { ReadLoop(); });
}

PtyMonitor::~PtyMonitor() {
    if (!WaitForExit(0)) {
        program_->Stop(SIGKILL, 5000);
    }
    ::close(slave_);
    slave_ = -1;
    {
        // The reader polls and reads the master, so it must be joined before that descriptor is
        // closed.
        std::lock_guard lock(mutex_);
        readerDone_ = true;
    }
    reader_.join();
    ::close(master_);
}

void PtyMonitor::ReadLoop() {
    char buffer[4096];
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (readerDone_) return;
        }
        pollfd pfd{master_, POLLIN, 0};
        // The 50 ms limit bounds how long a silent terminal can keep the loop from looking at the
        // stop flag again.
        if (::poll(&pfd, 1, 50) <= 0) continue;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        {
            std::lock_guard lock(mutex_);
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        changed_.notify_all();
    }
}

void PtyMonitor::Type(std::string_view keys) {
    std::size_t done = 0;
    while (done < keys.size()) {
        const ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool PtyMonitor::WaitFor(std::string_view text, int timeoutMs) {
    std::unique_lock lock(mutex_);
    const bool found = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return WithoutCarriageReturns(output_.substr(consumed_)).find(text) != std::string::npos;
    });
    if (found) {
        // Consume in raw terms: find the text again in the raw output, where
        // only CRs before LFs can differ.
        const std::string clean = WithoutCarriageReturns(output_.substr(consumed_));
        // For "a\r\nb>" and the text "b", cleanEnd is 3; the loop counts a, LF and b, skips the
        // CR, and stops at raw offset 4, on the ">".
        const std::size_t cleanEnd = clean.find(text) + text.size();
        std::size_t raw = consumed_;
        std::size_t seen = 0;
        while (seen < cleanEnd && raw < output_.size()) {
            if (!(output_[raw] == '\r' && raw + 1 < output_.size() && output_[raw + 1] == '\n')) {
                ++seen;
            }
            ++raw;
        }
        consumed_ = raw;
    }
    return found;
}

std::string PtyMonitor::Transcript() const {
    std::lock_guard lock(mutex_);
    return WithoutCarriageReturns(output_);
}

void PtyMonitor::MarkTranscript() {
    std::lock_guard lock(mutex_);
    // The mark is the consumed offset, not the end of the output, so SinceMark() includes what has
    // arrived but no wait has matched yet.
    mark_ = consumed_;
}

std::string PtyMonitor::SinceMark() const {
    std::lock_guard lock(mutex_);
    return WithoutCarriageReturns(output_.substr(mark_));
}

termios PtyMonitor::TerminalMode() const {
    termios mode{};
    ::tcgetattr(slave_, &mode);
    return mode;
}

std::optional<int> PtyMonitor::WaitForExit(int timeoutMs) {
    // The status is kept, so later calls, the destructor's included, return it at once.
    if (exitStatus_) return exitStatus_;
    exitStatus_ = program_->Wait(timeoutMs);
    if (exitStatus_) {
        // Let the reader take what the program wrote last.
        for (int i = 0; i < 200; ++i) {
            int pending = 0;
            if (::ioctl(master_, FIONREAD, &pending) != 0 || pending == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Nothing pending means the reader has taken the bytes, perhaps not yet appended them;
        // this pause gives it time to.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    return exitStatus_;
}

}  // namespace ondalink::test

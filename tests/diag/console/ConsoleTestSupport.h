#pragma once

// A console over pipes: the test writes what the user types and reads what
// the monitor wrote.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "diag/console/Console.h"
#include "diag/console/Screen.h"
#include "platform/UniqueFd.h"

namespace ondalink::console::test {

// A gtest parameter name from a case's readable name.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        std::string name;
        for (char c : std::string(info.param.name)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    }
};

class PipeConsole {
public:
    PipeConsole() {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        inRead_.Reset(in[0]);
        inWrite_.Reset(in[1]);
        outRead_.Reset(out[0]);
        outWrite_.Reset(out[1]);
        ::fcntl(outRead_.Get(), F_SETFL, O_NONBLOCK);
        console_ = std::make_unique<Console>(inRead_.Get(), outWrite_.Get(), false);
        screen_ = std::make_unique<Screen>(*console_);
    }

    Console& console() { return *console_; }
    Screen& screen() { return *screen_; }

    // What the user types; Close() ends the input.
    void Type(std::string_view bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(inWrite_.Get(), bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void Close() { inWrite_.Reset(); }

    // Bytes typed that the console has not read yet, and bytes written that
    // Output() has not taken yet.
    int UnreadInput() const { return Pending(inRead_.Get()); }
    int UnreadOutput() const { return Pending(outRead_.Get()); }
    // Makes the output pipe hold one page; its capacity, or nothing when the
    // pipe cannot be sized.
    std::optional<int> OutputOfOnePage() {
        const int capacity = ::fcntl(outWrite_.Get(), F_SETPIPE_SZ, static_cast<int>(::sysconf(_SC_PAGESIZE)));
        return capacity > 0 ? std::optional<int>(capacity) : std::nullopt;
    }
    // Fills the empty one-page output (with '.') up to `room` free bytes, so
    // a write beyond them stalls, as on a terminal that takes no more, until
    // Output() takes the page. False when the filler could not be written.
    bool FillOutputUpTo(int capacity, std::size_t room) {
        const std::string filler(static_cast<std::size_t>(capacity) - room, '.');
        return ::write(outWrite_.Get(), filler.data(), filler.size()) == static_cast<ssize_t>(filler.size());
    }

    // Everything written since the last call.
    std::string Output() {
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(outRead_.Get(), buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    static int Pending(int fd) {
        int count = 0;
        return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
    }

    platform::UniqueFd inRead_, inWrite_, outRead_, outWrite_;
    std::unique_ptr<Console> console_;
    std::unique_ptr<Screen> screen_;
};

}  // namespace ondalink::console::test

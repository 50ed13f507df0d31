#pragma once

// A console over pipes: the test writes what the user types and reads what
// the monitor wrote.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <memory>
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
    platform::UniqueFd inRead_, inWrite_, outRead_, outWrite_;
    std::unique_ptr<Console> console_;
    std::unique_ptr<Screen> screen_;
};

}  // namespace ondalink::console::test

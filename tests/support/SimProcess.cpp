/*
 * Drives the simulator over two pipes: a command line goes to its stdin and the reply line comes
 * back on its stdout. The first line of that stream tells where the simulator can be reached, so
 * the constructor reads it before any command can be sent. What the simulator received comes from
 * its record file, parsed afresh on each query. Stop, CloseInput and Kill share one flag and
 * return -1 once an end has been noted.
 */
#include "tests/support/SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/WaitUntil.h"

namespace ondalink::test {

namespace {

// A steady clock, so a change of the system time cannot stretch or cut short a deadline.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// "12 rx 41 0D" gives ms 12, kind "rx" and the two bytes 0x41 and 0x0D. A line without a space is
// refused; one without a second space has a kind but no bytes.
bool ParseChunk(const std::string& line, SimChunk& c) {
    size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos) {
        return false;
    }
    c.ms = std::strtoll(line.substr(0, sp1).c_str(), nullptr, 10);
    size_t sp2 = line.find(' ', sp1 + 1);
    c.kind = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    c.bytes.clear();
    // Steps over two hex digits and their separator; a single digit left at the end is ignored.
    for (size_t i = sp2 == std::string::npos ? line.size() : sp2 + 1; i + 2 <= line.size(); i += 3) {
        c.bytes += static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
    }
    return true;
}

}  // namespace

std::string SimProcess::ExecutablePath() {
    const char* env = std::getenv("ONDALINK_SIM_EXECUTABLE");
    // An empty variable counts as unset, and the path built in, if there is one, comes next.
    if (env && *env) {
        return env;
    }
#ifdef ONDALINK_TEST_SIM_PATH
    return ONDALINK_TEST_SIM_PATH;
#else
    return "ups-sim";
#endif
}

SimProcess::SimProcess(SimProcessOptions options) {
    recordFile_ = dir_.File("record.txt");
    std::vector<std::string> args = {ExecutablePath(),  "--protocol", options.protocol, "--transport",
                                     options.transport, "--record",   recordFile_};
    if (options.transport == "tcp") {
        args.insert(args.end(), {"--port", std::to_string(options.port)});
    }
    if (options.transport == "hid") {
        args.insert(args.end(), {"--hid-socket", dir_.File("hid.sock")});
        if (!options.usbId.empty()) {
            args.insert(args.end(), {"--usb-id", options.usbId});
        }
    }
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());

    int in[2], out[2];
    // Close-on-exec matters for CloseInput(): a child holding a copy of the write end would keep
    // the simulator's stdin from ever reaching its end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("ups-sim: pipe failed");
    }
    toChild_ = in[1];
    fromChild_ = out[0];
    try {
        // Its stderr stays the test's own: what it says about a broken
        // script shows in the test's output.
        ChildOptions stdio;
        stdio.stdinFd = in[0];
        stdio.stdoutFd = out[1];
        stdio.stderrFd = STDERR_FILENO;
        program_ = std::make_unique<ChildProgram>(args, stdio);
    } catch (const std::runtime_error& e) {
        // The destructor does not run when the constructor throws, so all four descriptors are
        // closed here.
        close(in[0]);
        close(out[1]);
        close(toChild_);
        close(fromChild_);
        throw std::runtime_error(std::string("ups-sim: ") + e.what());
    }
    // With the test's copy of the stdout write end gone, ReadLine() sees the end of the stream
    // when the simulator exits instead of waiting for its time-out.
    close(in[0]);
    close(out[1]);
    std::string first = ReadLine(10000);
    if (first.rfind("PTY ", 0) == 0) {
        ptyPath_ = first.substr(4);
    } else if (first.rfind("PORT ", 0) == 0) {
        port_ = static_cast<uint16_t>(std::atoi(first.c_str() + 5));
    } else if (first.rfind("HID ", 0) == 0) {
        hidSocket_ = first.substr(4);
    } else {
        // first is empty here when no line came within 10 s or the simulator closed its output; a
        // child still running is ended before the throw.
        Kill(SIGKILL);
        close(toChild_);
        close(fromChild_);
        throw std::runtime_error("ups-sim did not start: '" + first + "'");
    }
}

SimProcess::~SimProcess() {
    if (!ended_) {
        Stop();
    }
    if (toChild_ >= 0) {
        close(toChild_);
    }
    close(fromChild_);
}

// Bytes after the newline stay in buffered_ for the next call, and so does an unfinished line on a
// time-out. An empty result stands for a time-out, the end of the stream or an empty line alike.
std::string SimProcess::ReadLine(int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        size_t nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        int64_t left = deadline - NowMs();
        if (left <= 0) {
            return "";
        }
        pollfd p{fromChild_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buf[1024];
        ssize_t n = read(fromChild_, buf, sizeof buf);
        if (n <= 0) {
            return "";
        }
        buffered_.append(buf, static_cast<size_t>(n));
    }
}

std::string SimProcess::Command(const std::string& line, int timeoutMs) {
    if (toChild_ < 0) {
        return "";
    }
    std::string l = line + "\n";
    // The reply is simply the next line on the stream, so commands and replies are matched by
    // their order alone.
    if (write(toChild_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
        return "";
    }
    return ReadLine(timeoutMs);
}

std::string SimProcess::Ok(const std::string& line) {
    std::string r = Command(line);
    if (r.rfind("ok", 0) != 0) {
        throw std::runtime_error("ups-sim: '" + line + "' answered '" + r + "'");
    }
    return r;
}

std::vector<SimChunk> SimProcess::Chunks() const {
    std::vector<SimChunk> chunks;
    std::ifstream in(recordFile_);
    std::string line;
    while (std::getline(in, line)) {
        SimChunk c;
        if (ParseChunk(line, c)) {
            chunks.push_back(std::move(c));
        }
    }
    return chunks;
}

std::string SimProcess::ReceivedBytes() const {
    std::string all;
    for (const auto& c : Chunks()) {
        all += c.bytes;
    }
    return all;
}

bool SimProcess::WaitForChunks(size_t count, int timeoutMs) const {
    return WaitUntil([&] { return Chunks().size() >= count; }, timeoutMs);
}

bool SimProcess::WaitForBytes(size_t count, int timeoutMs) const {
    return WaitUntil([&] { return ReceivedBytes().size() >= count; }, timeoutMs);
}

pid_t SimProcess::Pid() const {
    return ended_ ? -1 : program_->Pid();
}

int SimProcess::Finish(int signal) {
    if (ended_) {
        return -1;
    }
    ended_ = true;
    return program_->Stop(signal, 5000);
}

int SimProcess::Stop() {
    if (ended_) {
        return -1;
    }
    // The reply does not matter, the exit does: up to 2 s for an answer, then up to 5 s for the
    // end, then SIGKILL.
    Command("quit", 2000);
    if (auto code = program_->Wait(5000)) {
        ended_ = true;
        return *code;
    }
    return Finish(SIGKILL);
}

int SimProcess::CloseInput() {
    if (ended_) {
        return -1;
    }
    close(toChild_);
    // Makes later Command() calls return "" and keeps the destructor from closing the descriptor a
    // second time.
    toChild_ = -1;
    if (auto code = program_->Wait(5000)) {
        ended_ = true;
        return *code;
    }
    return Finish(SIGKILL);
}

int SimProcess::Kill(int signal) {
    return Finish(signal);
}

}  // namespace ondalink::test

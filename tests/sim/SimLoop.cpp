/*
 * Runs a simulated UPS in one thread: Start opens the scripting socket and one transport, then Run
 * polls the open descriptors and hands the ready ones to the reader for their kind. Bytes from the
 * pty or a TCP client go through OnDeviceBytes to the record and the protocol, and the reply
 * passes Deliver, which applies the silence, noise and split held in state_. HID frames go through
 * OnHidFrame, which calls the protocol and Deliver itself. Script lines go to script_, which works
 * on the same state_ and can call TransportCommand. Work that is due later waits in timers_ until
 * Run finds its time has come.
 */
#include "tests/sim/SimLoop.h"

#include "platform/HidSimWire.h"
#include "platform/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ondalink::sim {

namespace {

// Lines longer than this are cut off: script input is short.
constexpr size_t kMaxLine = 4096;
// Junk that a noisy line puts in front of a reply.
const std::string kNoise = "\xFF\xFE\x7F";

// Writes to descriptors that may be non-blocking, so a short write continues at done. A full
// buffer is waited on for up to a second per attempt. After that, or on another error, the rest is
// dropped without a report, so one stuck reader cannot hold the loop for good.
void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) {
                return;
            }
        } else {
            return;
        }
    }
}

// Returns an empty descriptor on failure, which callers test for. The length check keeps room for
// the ending NUL: a path as long as sun_path itself is refused.
platform::UniqueFd ListenUnix(const std::string& path) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path) {
        return {};
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        return {};
    }
    // A socket file left by an earlier run would make bind fail with "address in use", so it goes
    // first.
    unlink(path.c_str());
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd.Get(), 8) != 0) {
        return {};
    }
    return fd;
}

}  // namespace

// Members are set up in the order the header declares them, so protocol_ and state_ must stay
// declared before script_, which is given both. The callback holds this, so the object must stay
// at one address.
SimLoop::SimLoop(SimOptions options, std::unique_ptr<SimProtocol> protocol)
    : options_(std::move(options)),
      protocol_(std::move(protocol)),
      script_(*protocol_, state_, [this](const std::vector<std::string>& w) { return TransportCommand(w); }) {}

SimLoop::~SimLoop() {
    if (!options_.controlSocket.empty()) {
        unlink(options_.controlSocket.c_str());
    }
    if (hidListener_) {
        unlink(options_.hidSocket.c_str());
    }
}

void SimLoop::PrintLine(const std::string& line) {
    std::string l = line + "\n";
    WriteAll(STDOUT_FILENO, l);
}

bool SimLoop::Start() {
    // Writing to a client that has gone must come back as an error to WriteAll, not end the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // Stop signals arrive as a readable descriptor that Run polls, so they are handled between
    // other events and not in a signal handler.
    signalFd_ = platform::BlockStopSignals(true);
    if (!recorder_.Open(options_.recordFile)) {
        std::fprintf(stderr, "ups-sim: cannot create the record file %s\n", options_.recordFile.c_str());
        return false;
    }
    // The control socket listens before the transport prints its line, so a test that has read
    // that line can connect to it at once.
    if (!options_.controlSocket.empty()) {
        controlListener_ = ListenUnix(options_.controlSocket);
        if (!controlListener_) {
            std::fprintf(stderr, "ups-sim: cannot listen on %s\n", options_.controlSocket.c_str());
            return false;
        }
    }
    stdinOpen_ = options_.readStdin;
    switch (options_.transport) {
        case SimTransport::Pty:
            return StartPty();
        case SimTransport::Tcp:
            return StartTcp();
        case SimTransport::Hid:
            return StartHid();
    }
    return false;
}

// --- fake HID device ---------------------------------------------------------

namespace {

// Megatec over HID: 8 data bytes per input and output report, no report ids.
const std::string kTextReportsDescriptor = std::string(
    "\x06\x00\xFF\x09\x01\xA1\x01\x15\x00\x26\xFF\x00\x75\x08"
    "\x95\x08\x09\x02\x81\x02\x95\x08\x09\x03\x91\x02\xC0",
    27);
// Protocol type 7: one 64-byte feature report with id 5.
const std::string kFeatureReportDescriptor = std::string(
    "\x06\x00\xFF\x09\x01\xA1\x01\x85\x05\x15\x00\x26\xFF\x00\x75\x08"
    "\x95\x3F\x09\x04\xB1\x02\xC0",
    23);
// Data bytes after the leading id byte, so a full input report is 9 bytes long.
constexpr size_t kInputDataBytes = 8;
// Limit for reply bytes nobody has fetched yet. A reply that would pass it is dropped whole, not
// cut.
constexpr size_t kMaxFeatureReply = 4096;

// Removes the padding of a fixed-size output report. For example "Q1\r" followed by five NULs
// becomes "Q1\r" again. Text that is all NULs becomes empty.
std::string StripTrailingNuls(std::string s) {
    while (!s.empty() && s.back() == '\0') {
        s.pop_back();
    }
    return s;
}

}  // namespace

// The first device is "sim-hid-0" and becomes "sim-hid-1" after one unplug and plug, so a client
// that opens the old path is told the device is absent.
std::string SimLoop::HidDevicePath() const {
    return "sim-hid-" + std::to_string(hidGeneration_);
}

std::string SimLoop::HidDescriptor() const {
    return options_.protocol == "megatec7" ? kFeatureReportDescriptor : kTextReportsDescriptor;
}

bool SimLoop::StartHid() {
    if (options_.hidSocket.empty()) {
        std::fprintf(stderr, "ups-sim: --hid-socket is needed\n");
        return false;
    }
    hidListener_ = ListenUnix(options_.hidSocket);
    if (!hidListener_) {
        std::fprintf(stderr, "ups-sim: cannot listen on %s\n", options_.hidSocket.c_str());
        return false;
    }
    PrintLine("HID " + options_.hidSocket);
    return true;
}

void SimLoop::AcceptHid() {
    // The listener does not block, so this takes the waiting connections until accept4 fails. Each
    // starts with role 0 and gets its role from its first open frame.
    for (;;) {
        int c = accept4(hidListener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) {
            return;
        }
        hidClients_[nextId_++].fd.Reset(c);
    }
}

void SimLoop::ReadHid(int id) {
    auto it = hidClients_.find(id);
    // The id comes from a list built before this round's events, and an "unplug" handled earlier
    // in the round may have removed the client.
    if (it == hidClients_.end()) {
        return;
    }
    char buf[4096];
    ssize_t n = read(it->second.fd.Get(), buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        hidClients_.erase(it);
        return;
    }
    it->second.pending.append(buf, static_cast<size_t>(n));
    // One read can bring several frames or a part of one. Decode gives 0 when more bytes are
    // needed, and those stay in pending for the next read. A negative result means the stream
    // cannot be followed any more, so the connection is closed.
    for (;;) {
        auto c = hidClients_.find(id);
        if (c == hidClients_.end()) {
            return;
        }
        char type = 0;
        std::string payload;
        int r = platform::hidwire::Decode(c->second.pending, type, payload);
        if (r == 0) {
            return;
        }
        if (r < 0 || !OnHidFrame(id, type, payload)) {
            hidClients_.erase(id);
            return;
        }
    }
}

// A connection begins with role 0, where it may list devices as often as it likes, and takes a
// role with 'O' or 'I'. Control connections then send the report frames. An input connection only
// receives, so a further frame from it closes it.
bool SimLoop::OnHidFrame(int id, char type, const std::string& payload) {
    HidClient& c = hidClients_[id];
    auto answer = [&](char t, const std::string& p) { WriteAll(c.fd.Get(), platform::hidwire::Encode(t, p)); };
    if (c.role == 0) {
        if (type == 'E') {
            std::string list;
            if (hidPlugged_) {
                char ids[16];
                std::snprintf(ids, sizeof ids, "%04x %04x", options_.usbVendor, options_.usbProduct);
                // With the default ids the list is "sim-hid-0 0665 5161" and a newline. An
                // unplugged device gives an empty list, which is still an answer.
                list = HidDevicePath() + " " + ids + "\n";
            }
            answer('E', list);
            return true;
        }
        if (type == 'O' || type == 'I') {
            const bool present = hidPlugged_ && payload == HidDevicePath();
            // The "0" for an absent device is sent before false is returned, so the client learns
            // the reason before its connection closes.
            answer(type, present ? "1" : "0");
            c.role = type == 'O' ? 'C' : 'I';
            return present;
        }
        return false;
    }
    if (c.role != 'C') {
        return false;
    }
    switch (type) {
        case 'D':
            answer('D', HidDescriptor());
            return true;
        case 'W': {
            recorder_.Record("out", payload);
            // The write is confirmed before the protocol runs, so the confirmation comes ahead of
            // any reply. The count covers the whole payload with its first byte, while the
            // protocol gets the text without that byte.
            answer('W', std::to_string(payload.size()));
            std::string text = payload.empty() ? std::string() : StripTrailingNuls(payload.substr(1));
            std::string reply = protocol_->OnBytes(text, state_);
            if (!reply.empty()) {
                // The reply does not go back on this connection: it is sent as input reports to
                // the connections with role 'I'.
                Deliver(std::move(reply), [this](const std::string& b) { SendInputReports(b); });
            }
            return true;
        }
        case 'F': {
            recorder_.Record("feature", payload);
            answer('F', std::to_string(payload.size()));
            std::string reply = protocol_->OnBytes(payload, state_);
            if (!reply.empty()) {
                // A feature reply is not pushed to the client. It collects in hidFeatureReply_
                // until 'G' frames fetch it, and replies that have not been read are joined in
                // order.
                Deliver(std::move(reply), [this](const std::string& b) {
                    if (hidFeatureReply_.size() + b.size() <= kMaxFeatureReply) {
                        hidFeatureReply_ += b;
                    }
                });
            }
            return true;
        }
        case 'G': {
            if (payload.empty()) {
                answer('G', "");
                return true;
            }
            // The payload is one id byte and then the wanted size in decimal digits. Text that is
            // no number gives 0 and so an empty answer, and larger sizes are cut to 64.
            size_t size = static_cast<size_t>(std::strtoul(payload.c_str() + 1, nullptr, 10));
            size = std::min<size_t>(size, 64);
            if (size == 0) {
                answer('G', "");
                return true;
            }
            std::string report(1, payload[0]);
            // One byte of the size goes to the id. With 100 bytes waiting and a size of 64, the
            // first report takes 63. The next takes the other 37 and is filled up with 26 NULs.
            const size_t take = std::min(size - 1, hidFeatureReply_.size());
            report += hidFeatureReply_.substr(0, take);
            hidFeatureReply_.erase(0, take);
            report.resize(size, '\0');
            answer('G', report);
            return true;
        }
        default:
            return false;
    }
}

// Cuts a reply into reports of fixed length, each with a zero id byte in front. A 20-byte reply
// makes three, holding 8, 8 and 4 bytes, the last filled with 4 NULs. Without an input connection
// the bytes are lost, as nothing stores them.
void SimLoop::SendInputReports(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += kInputDataBytes) {
        std::string report(1, '\0');
        report += bytes.substr(at, kInputDataBytes);
        report.resize(1 + kInputDataBytes, '\0');
        const std::string frame = platform::hidwire::Encode('R', report);
        for (auto& [id, c] : hidClients_) {
            if (c.role == 'I') {
                WriteAll(c.fd.Get(), frame);
            }
        }
    }
}

bool SimLoop::StartPty() {
    // O_NOCTTY keeps the pty from becoming the controlling terminal, and O_NONBLOCK keeps a read
    // or write on it from stopping the loop.
    ptyMaster_.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!ptyMaster_ || grantpt(ptyMaster_.Get()) != 0 || unlockpt(ptyMaster_.Get()) != 0) {
        std::fprintf(stderr, "ups-sim: cannot create a pty: %s\n", std::strerror(errno));
        return false;
    }
    char name[128];
    if (ptsname_r(ptyMaster_.Get(), name, sizeof name) != 0) {
        return false;
    }
    ptySlave_.Reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!ptySlave_) {
        return false;
    }
    termios tio{};
    tcgetattr(ptySlave_.Get(), &tio);
    // Raw mode stops the terminal layer from echoing bytes or turning "\r" into "\n". It is set
    // before the path is printed, so no client can meet the pty without it.
    cfmakeraw(&tio);
    tcsetattr(ptySlave_.Get(), TCSANOW, &tio);
    PrintLine(std::string("PTY ") + name);
    return true;
}

bool SimLoop::StartTcp() {
    int err = 0;
    tcpListener_ = platform::TcpListener::Listen("127.0.0.1", options_.port, err);
    if (!tcpListener_.Valid()) {
        std::fprintf(stderr, "ups-sim: cannot listen on port %u: %s\n", options_.port, std::strerror(err));
        return false;
    }
    // Keeps the port really in use, which matters when 0 was asked for: "server on" must listen on
    // the number the client already knows.
    tcpPort_ = tcpListener_.Port();
    PrintLine("PORT " + std::to_string(tcpPort_));
    return true;
}

// Handles the commands that act on the connections rather than on the UPS state. It needs at least
// one word, as w[0] is read without a check. An empty result means that no command here matched,
// which also happens when the command belongs to another transport.
std::string SimLoop::TransportCommand(const std::vector<std::string>& w) {
    if (options_.transport == SimTransport::Tcp) {
        if (w[0] == "server" && w.size() == 2 && (w[1] == "off" || w[1] == "on")) {
            if (w[1] == "off") {
                tcpListener_.Close();
                tcpClients_.clear();
                return "ok";
            }
            // "server on" while the listener is open changes nothing and still answers "ok".
            if (!tcpListener_.Valid()) {
                int err = 0;
                tcpListener_ = platform::TcpListener::Listen("127.0.0.1", tcpPort_, err);
                if (!tcpListener_.Valid()) {
                    return std::string("error cannot listen again: ") + std::strerror(err);
                }
            }
            return "ok";
        }
        if (w[0] == "disconnect" && w.size() == 1) {
            tcpClients_.clear();
            return "ok";
        }
        if (w[0] == "clients" && w.size() == 1) {
            return "ok " + std::to_string(tcpClients_.size());
        }
    }
    if (options_.transport == SimTransport::Hid && w.size() == 1 && (w[0] == "unplug" || w[0] == "plug")) {
        if (w[0] == "unplug") {
            hidPlugged_ = false;
            // Connections without a role stay open, as they belong to no device. They can go on
            // listing and see the device vanish and return.
            std::erase_if(hidClients_, [](const auto& entry) { return entry.second.role != 0; });
        } else if (!hidPlugged_) {
            hidPlugged_ = true;
            // A plugged-in device counts as a new one: it gets a new path, and reply bytes of the
            // old one are thrown away. "plug" without an "unplug" before it does neither.
            ++hidGeneration_;
            hidFeatureReply_.clear();
        }
        return "ok";
    }
    if (w[0] == "send" && w.size() >= 2) {
        // Unsolicited bytes from the device, given in hex.
        std::string bytes;
        for (size_t i = 1; i < w.size(); ++i) {
            // The pairs are checked while bytes is built and nothing is sent before the loop ends,
            // so "send 41 4" sends nothing at all. "send 41 42" sends "AB".
            if (w[i].size() != 2) {
                return "error send takes hex byte pairs";
            }
            char* end = nullptr;
            long v = std::strtol(w[i].c_str(), &end, 16);
            if (end != w[i].c_str() + 2) {
                return "error send takes hex byte pairs";
            }
            bytes += static_cast<char>(v);
        }
        // These bytes do not pass Deliver, so silence, noise and splitting leave them alone.
        if (ptyMaster_) {
            WriteAll(ptyMaster_.Get(), bytes);
        }
        for (auto& [id, c] : tcpClients_) {
            c.Send(bytes, 1000);
        }
        return "ok";
    }
    return "";
}

void SimLoop::Script(const std::string& line, const Sink& answer) {
    ScriptReply r = script_.Execute(line);
    // The answer goes out before quit_ is set, so the sender of "quit" still gets its reply.
    if (!r.text.empty()) {
        answer(r.text);
    }
    if (r.quit) {
        quit_ = true;
    }
}

// Records first, so a chunk shows in the record even when the protocol has no reply or silence
// swallows it. A test can therefore wait for the record to know that its bytes arrived.
void SimLoop::OnDeviceBytes(const std::string& kind, const std::string& bytes, const Sink& sink) {
    recorder_.Record(kind, bytes);
    std::string reply = protocol_->OnBytes(bytes, state_);
    if (reply.empty()) {
        return;
    }
    if (options_.replyDelayMs > 0) {
        // The state is read now, as a device answers what it measured when
        // asked; only the bytes come late.
        After(options_.replyDelayMs, [this, reply, sink] { Deliver(reply, sink); });
        return;
    }
    Deliver(std::move(reply), sink);
}

// Silence, noise and splitting are looked up at the moment of sending, so with a reply delay a
// change made during the wait still counts. Noise is added before the split, so it is part of the
// length that is halved.
void SimLoop::Deliver(std::string reply, const Sink& sink) {
    if (state_.silent) {
        return;
    }
    if (state_.noiseBeforeReply) {
        reply = kNoise + reply;
    }
    if (state_.splitReplies && reply.size() > 1) {
        // The first half is rounded down: "abcd" goes out as "ab" and "cd", "abc" as "a" and "bc".
        // A single byte is not split.
        size_t half = reply.size() / 2;
        sink(reply.substr(0, half));
        std::string rest = reply.substr(half);
        // The sink is copied into the timer, because the caller's one is gone when the second half
        // is due.
        After(options_.splitDelayMs, [sink, rest] { sink(rest); });
        return;
    }
    sink(reply);
}

// Work with the same due time runs in the order it was added, as a multimap keeps equal keys in
// that order.
void SimLoop::After(int ms, std::function<void()> work) {
    timers_.emplace(SimNowMs() + ms, std::move(work));
}

// Reads once per call. What is left in the descriptor makes the next poll return at once, so long
// input does not shut out the other events.
bool SimLoop::ReadLines(int fd, std::string& pending, const Sink& answer) {
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return true;
    }
    if (n <= 0) {
        // A last line without a newline is still run when the input ends.
        if (!pending.empty()) {
            Script(pending, answer);
            pending.clear();
        }
        return false;
    }
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    // "a\nb\nc" runs "a" and "b" and keeps "c" for the next read.
    while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        Script(line, answer);
    }
    // Checked after the complete lines are gone, so it measures just the unfinished one.
    if (pending.size() > kMaxLine) {
        answer("error line too long");
        pending.clear();
    }
    return true;
}

void SimLoop::ReadPty() {
    char buf[4096];
    ssize_t n = read(ptyMaster_.Get(), buf, sizeof buf);
    if (n > 0) {
        int fd = ptyMaster_.Get();
        OnDeviceBytes("rx", std::string(buf, static_cast<size_t>(n)), [this, fd](const std::string& b) {
            // The reply may run from a timer, so it first makes sure the master is still the
            // descriptor the bytes came from.
            if (ptyMaster_.Get() == fd) {
                WriteAll(fd, b);
            }
        });
    }
}

void SimLoop::AcceptTcp() {
    for (;;) {
        platform::TcpSocket s = tcpListener_.Accept();
        if (!s.Valid()) {
            return;
        }
        // nextId_ counts up for all kinds of client, so a late reply to a client that has gone
        // cannot reach a newer one.
        tcpClients_.emplace(nextId_++, std::move(s));
    }
}

void SimLoop::ReadTcp(int id) {
    auto it = tcpClients_.find(id);
    if (it == tcpClients_.end()) {
        return;
    }
    char buf[4096];
    long n = it->second.Receive(buf, sizeof buf);
    // The closed value is tested by name besides the negative ones. A result of 0 means nothing to
    // read yet and leaves the client in place.
    if (n == platform::TcpSocket::kPeerClosed || n < 0) {
        tcpClients_.erase(it);
        return;
    }
    if (n > 0) {
        OnDeviceBytes("rx", std::string(buf, static_cast<size_t>(n)), [this, id](const std::string& b) {
            // Looks the client up by id again, because it may have left while a delayed reply or
            // second half was waiting.
            auto c = tcpClients_.find(id);
            if (c != tcpClients_.end()) {
                c->second.Send(b, 1000);
            }
        });
    }
}

// Gives 0 after a normal end and 1 when poll itself fails. Each round handles ready descriptors
// first and due timers second. Timers not yet due when quit_ is set are dropped.
int SimLoop::Run() {
    const Sink toStdout = [this](const std::string& line) { PrintLine(line); };
    while (!quit_) {
        // What to watch, rebuilt each round: the sets change as clients come and go.
        enum Kind { Signal, Stdin, ControlListen, Control, Pty, TcpListen, Tcp, HidListen, Hid };
        struct Watch {
            Kind kind;
            int id;
        };
        // The two vectors run side by side: watches[i] tells whose descriptor fds[i] is. Both are
        // filled through add, which keeps them in step.
        std::vector<pollfd> fds;
        std::vector<Watch> watches;
        auto add = [&](int fd, Kind k, int id = 0) {
            fds.push_back({fd, POLLIN, 0});
            watches.push_back({k, id});
        };
        add(signalFd_.Get(), Signal);
        if (stdinOpen_) {
            add(STDIN_FILENO, Stdin);
        }
        if (controlListener_) {
            add(controlListener_.Get(), ControlListen);
        }
        for (auto& [id, c] : controlClients_) {
            add(c.fd.Get(), Control, id);
        }
        if (ptyMaster_) {
            add(ptyMaster_.Get(), Pty);
        }
        if (tcpListener_.Valid()) {
            add(tcpListener_.Fd(), TcpListen);
        }
        for (auto& [id, c] : tcpClients_) {
            add(c.Fd(), Tcp, id);
        }
        if (hidListener_) {
            add(hidListener_.Get(), HidListen);
        }
        for (auto& [id, c] : hidClients_) {
            add(c.fd.Get(), Hid, id);
        }
        int timeout = -1;
        if (!timers_.empty()) {
            // Sleeps until the earliest timer, or without limit when there is none. A timer that
            // is already late gives 0, as a negative timeout would mean waiting forever.
            int64_t wait = timers_.begin()->first - SimNowMs();
            timeout = wait < 0 ? 0 : static_cast<int>(wait);
        }
        int r = poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR) {
            exitCode_ = 1;
            break;
        }
        // After a failed or interrupted poll revents tells nothing, so r guards the loop. Due
        // timers still run in that round.
        for (size_t i = 0; r > 0 && i < fds.size() && !quit_; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const Watch& w = watches[i];
            switch (w.kind) {
                case Signal:
                    quit_ = true;
                    break;
                case Stdin:
                    if (!ReadLines(STDIN_FILENO, stdinPending_, toStdout)) {
                        stdinOpen_ = false;
                        quit_ = true;  // the test that drove us is gone
                    }
                    break;
                case ControlListen: {
                    int c = accept4(controlListener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (c >= 0) {
                        controlClients_[nextId_++].fd.Reset(c);
                    }
                    break;
                }
                case Control: {
                    auto it = controlClients_.find(w.id);
                    if (it == controlClients_.end()) {
                        break;
                    }
                    int fd = it->second.fd.Get();
                    Sink answer = [fd](const std::string& line) { WriteAll(fd, line + "\n"); };
                    // The client is erased after ReadLines returns, because that call works on the
                    // client's own pending string.
                    if (!ReadLines(fd, it->second.pending, answer)) {
                        controlClients_.erase(w.id);
                    }
                    break;
                }
                case Pty:
                    if (fds[i].revents & POLLIN) {
                        ReadPty();
                    }
                    break;
                case TcpListen:
                    AcceptTcp();
                    break;
                case Tcp:
                    ReadTcp(w.id);
                    break;
                case HidListen:
                    AcceptHid();
                    break;
                case Hid:
                    ReadHid(w.id);
                    break;
            }
        }
        const int64_t now = SimNowMs();
        while (!timers_.empty() && timers_.begin()->first <= now) {
            // The work is taken out of the map before it runs, since it may add timers itself: a
            // delayed reply that is then split does so.
            auto work = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            work();
        }
    }
    return exitCode_;
}

}  // namespace ondalink::sim

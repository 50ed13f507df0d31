#include "tests/sim/SimLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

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
    unlink(path.c_str());
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd.Get(), 8) != 0) {
        return {};
    }
    return fd;
}

}  // namespace

SimLoop::SimLoop(SimOptions options, std::unique_ptr<SimProtocol> protocol)
    : options_(std::move(options)),
      protocol_(std::move(protocol)),
      script_(*protocol_, state_, [this](const std::vector<std::string>& w) { return TransportCommand(w); }) {}

SimLoop::~SimLoop() {
    if (!options_.controlSocket.empty()) {
        unlink(options_.controlSocket.c_str());
    }
}

void SimLoop::PrintLine(const std::string& line) {
    std::string l = line + "\n";
    WriteAll(STDOUT_FILENO, l);
}

bool SimLoop::Start() {
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signalFd_.Reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!recorder_.Open(options_.recordFile)) {
        std::fprintf(stderr, "ups-sim: cannot create the record file %s\n", options_.recordFile.c_str());
        return false;
    }
    if (!options_.controlSocket.empty()) {
        controlListener_ = ListenUnix(options_.controlSocket);
        if (!controlListener_) {
            std::fprintf(stderr, "ups-sim: cannot listen on %s\n", options_.controlSocket.c_str());
            return false;
        }
    }
    stdinOpen_ = options_.readStdin;
    switch (options_.transport) {
    case SimTransport::Pty: return StartPty();
    case SimTransport::Tcp: return StartTcp();
    case SimTransport::Hid: break;
    }
    std::fprintf(stderr, "ups-sim: transport not available\n");
    return false;
}

bool SimLoop::StartPty() {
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
    tcpPort_ = tcpListener_.Port();
    PrintLine("PORT " + std::to_string(tcpPort_));
    return true;
}

std::string SimLoop::TransportCommand(const std::vector<std::string>& w) {
    if (options_.transport == SimTransport::Tcp) {
        if (w[0] == "server" && w.size() == 2 && (w[1] == "off" || w[1] == "on")) {
            if (w[1] == "off") {
                tcpListener_.Close();
                tcpClients_.clear();
                return "ok";
            }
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
    if (w[0] == "send" && w.size() >= 2) {
        // Unsolicited bytes from the device, given in hex.
        std::string bytes;
        for (size_t i = 1; i < w.size(); ++i) {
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
    if (!r.text.empty()) {
        answer(r.text);
    }
    if (r.quit) {
        quit_ = true;
    }
}

void SimLoop::OnDeviceBytes(const std::string& kind, const std::string& bytes, const Sink& sink) {
    recorder_.Record(kind, bytes);
    std::string reply = protocol_->OnBytes(bytes, state_);
    if (!reply.empty()) {
        Deliver(std::move(reply), sink);
    }
}

void SimLoop::Deliver(std::string reply, const Sink& sink) {
    if (state_.silent) {
        return;
    }
    if (state_.noiseBeforeReply) {
        reply = kNoise + reply;
    }
    if (state_.splitReplies && reply.size() > 1) {
        size_t half = reply.size() / 2;
        sink(reply.substr(0, half));
        std::string rest = reply.substr(half);
        After(options_.splitDelayMs, [sink, rest] { sink(rest); });
        return;
    }
    sink(reply);
}

void SimLoop::After(int ms, std::function<void()> work) { timers_.emplace(SimNowMs() + ms, std::move(work)); }

bool SimLoop::ReadLines(int fd, std::string& pending, const Sink& answer) {
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return true;
    }
    if (n <= 0) {
        if (!pending.empty()) {
            Script(pending, answer);
            pending.clear();
        }
        return false;
    }
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        Script(line, answer);
    }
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
    if (n == platform::TcpSocket::kPeerClosed || n < 0) {
        tcpClients_.erase(it);
        return;
    }
    if (n > 0) {
        OnDeviceBytes("rx", std::string(buf, static_cast<size_t>(n)), [this, id](const std::string& b) {
            auto c = tcpClients_.find(id);
            if (c != tcpClients_.end()) {
                c->second.Send(b, 1000);
            }
        });
    }
}

int SimLoop::Run() {
    const Sink toStdout = [this](const std::string& line) { PrintLine(line); };
    while (!quit_) {
        // What to watch, rebuilt each round: the sets change as clients come and go.
        enum Kind { Signal, Stdin, ControlListen, Control, Pty, TcpListen, Tcp };
        struct Watch {
            Kind kind;
            int id;
        };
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
        int timeout = -1;
        if (!timers_.empty()) {
            int64_t wait = timers_.begin()->first - SimNowMs();
            timeout = wait < 0 ? 0 : static_cast<int>(wait);
        }
        int r = poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR) {
            exitCode_ = 1;
            break;
        }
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
            }
        }
        const int64_t now = SimNowMs();
        while (!timers_.empty() && timers_.begin()->first <= now) {
            auto work = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            work();
        }
    }
    return exitCode_;
}

}  // namespace ondalink::sim

/*
 * Gives the remote-shutdown tests a temp installation, a recorder for the actions the core asks
 * for, and loopback sockets that act as its client or its peer. The recorder keeps its lists
 * behind one mutex, so other threads can add entries while the test thread reads copies or sleeps
 * in WaitForActions. ConnectFrom makes a client socket that ReadLineWithin and WaitForPeerClose
 * then watch under a time limit, so a stalled peer fails a test instead of hanging it.
 */
#include "tests/rs/RsTestSupport.h"

#include "tests/support/DiagClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"
#include "common/protocol/AliveProtocol.h"
#include "install/SetupSteps.h"
#include "platform/TcpLineReader.h"

namespace ondalink::test {

namespace fs = std::filesystem;

RsInstallFolder::RsInstallFolder() : registry_(platform::MakeMemoryRegistry()) {
    const char* source = std::getenv("ONDALINK_SOURCE_DIR");
    if (!source) throw std::runtime_error("ONDALINK_SOURCE_DIR is not set");
    fs::create_directories(dir_.path() / "languages");
    fs::copy_file(fs::path(source) / "install/languages/English.lng", dir_.path() / "languages/English.lng");
    fs::create_directories(dir_.path() / "data");
    install::WriteGlobals(*registry_, InstallPath());
}

std::vector<std::string> RsInstallFolder::LogTexts() const {
    return LogTextsOf(Path("data/rs_log.txt"));
}

std::vector<std::string> LogTextsOf(const std::string& file) {
    std::vector<std::string> texts;
    // A line of exactly 21 characters gives an empty text, and a shorter one, which cannot hold a
    // full stamp, is kept whole.
    ReadTextLines(file, kMaxTextLineBytes, [&](std::string&& line) {
        // "dd/MM/yyyy hh:mm:ss  " is 21 characters.
        texts.push_back(line.size() >= 21 ? line.substr(21) : line);
        return true;
    });
    return texts;
}

rs::TRsSetupData DefaultRsSettings(const std::string& installPath, const StringList& addresses) {
    rs::TRsSetupData d;
    d.InstallPath = installPath;
    rs::LoadRsDefaults(d);
    // Assigned after the defaults are loaded, so the caller's list stands whatever the defaults
    // put there.
    d.AddressList = addresses;
    return d;
}

void WriteRsSettings(platform::Registry& reg, const rs::TRsSetupData& settings) {
    rs::SaveRsSettings(settings, reg);
}

// ---- RecordingActions ----------------------------------------------------

void RecordingActions::RunScript(const std::string& path) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(path);
    changed_.notify_all();
}

void RecordingActions::ShowMessage(const std::string& text) {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
    changed_.notify_all();
}

// Does not signal changed_, because WaitForActions counts only scripts and messages; a test has to
// poll AliveExecutes() for these.
void RecordingActions::RunAliveExecute(const std::string& path) {
    std::lock_guard lock(mutex_);
    aliveExecutes_.push_back(path);
}

void RecordingActions::ShowError(const std::string&, int errorNumber, const std::string& argument) {
    std::lock_guard lock(mutex_);
    errors_.push_back({errorNumber, argument});
}

void RecordingActions::ShowInvalidSetup() {
    std::lock_guard lock(mutex_);
    ++invalidSetups_;
}

// The getters return copies made under the lock, so the result stays valid while other threads go
// on recording.
std::vector<std::string> RecordingActions::Scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

std::vector<std::string> RecordingActions::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> RecordingActions::AliveExecutes() const {
    std::lock_guard lock(mutex_);
    return aliveExecutes_;
}

std::vector<RecordingActions::Error> RecordingActions::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

int RecordingActions::InvalidSetups() const {
    std::lock_guard lock(mutex_);
    return invalidSetups_;
}

bool RecordingActions::WaitForActions(size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // The totals count from construction, so entries recorded before the call count too: two
    // scripts and one message satisfy a count of 3. On time-out the result is the predicate's last
    // value.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return scripts_.size() + messages_.size() >= count; });
}

// ---- Sockets ---------------------------------------------------------------

platform::TcpSocket ConnectFrom(const std::string& sourceAddress, uint16_t port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays zero, so the kernel picks one while the source address is fixed by the
    // caller.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    // The descriptor is tested first, so bind and connect never get an invalid one. The socket is
    // still blocking here, which makes the result of connect final; O_NONBLOCK is set only after
    // it.
    if (!fd || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        return {};
    }
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
    return platform::TcpSocket(std::move(fd));
}

std::optional<std::string> ReadLineWithin(platform::TcpSocket& socket, int timeoutMs) {
    platform::TcpLineReader reader(socket);
    std::string line;
    if (reader.ReadLine(line, timeoutMs) != platform::LineStatus::Line) {
        return std::nullopt;
    }
    return line;
}

bool WaitForPeerClose(platform::TcpSocket& socket, int timeoutMs) {
    // A fixed deadline: a peer that keeps sending bytes cannot stretch the wait, since each round
    // waits only for what is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !socket.WaitReadable(static_cast<int>(left.count()))) {
            return false;
        }
        long n = socket.Receive(buffer, sizeof buffer);
        // A failed receive counts as an end of the stream, just like an orderly close.
        if (n == platform::TcpSocket::kPeerClosed || n < 0) {
            return true;
        }
    }
}

FakeAliveServer::FakeAliveServer(Mode mode) : mode_(mode) {
    platform::TcpServer::Options options;
    options.address = "127.0.0.1";
    int err = 0;
    // The handler uses mode_ and requests_, so both are set up before the server starts. server_
    // is declared after them and is therefore destroyed first.
    server_ = platform::TcpServer::Start(
        options, [this](platform::TcpConnection& c) { Serve(c); }, &err);
    if (!server_) throw std::runtime_error("fake alive server: cannot listen");
}

void FakeAliveServer::Serve(platform::TcpConnection& connection) {
    platform::TcpLineReader reader(connection.Socket());
    std::string line;
    if (reader.ReadLine(line, 5000) != platform::LineStatus::Line) return;
    // Counted before the reply goes out, so a client that has its answer already finds the request
    // in Requests(). Other lines are not counted but still get the mode's answer.
    if (UnscrambleText(line) == "<|5|>") ++requests_;
    switch (mode_) {
        case Mode::Alive:
            platform::SendLine(connection.Socket(), protocol::AliveReply(), 1000);
            break;
        case Mode::Refuse:
            platform::SendLine(connection.Socket(), ScrambleText("<|502|>"), 1000);
            break;
        case Mode::Silent:
            reader.ReadLine(line, 10000);
            break;  // until the client gives up
    }
}

uint16_t FreePort() {
    const uint16_t port = FreeLoopbackPort();
    if (port == 0) throw std::runtime_error("no free port");
    return port;
}

}  // namespace ondalink::test

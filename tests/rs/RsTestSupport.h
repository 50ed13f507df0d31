#pragma once

// Helpers of the remote-shutdown tests: an installation folder with the
// language file and an "RS System" key, actions that record instead of
// starting anything, loopback clients and fake peers.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/Socket.h"
#include "platform/TcpServer.h"
#include "rs/core/RsActions.h"
#include "rs/core/RsSettings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::test {

// An installation folder (languages/English.lng from the sources, data/)
// whose Globals key lives in a memory registry.
class RsInstallFolder {
public:
    RsInstallFolder();

    std::string InstallPath() const { return dir_.path().string() + "/"; }
    std::string Path(const std::string& relative) const { return InstallPath() + relative; }
    platform::Registry& Registry() { return *registry_; }
    // The lines of data/rs_log.txt without their date and time.
    std::vector<std::string> LogTexts() const;

private:
    TempDir dir_{"rs-install"};
    std::unique_ptr<platform::Registry> registry_;
};

// A complete "RS System" key: the given addresses, port 6005, the alive
// check off, the log on; scripts as given.
rs::TRsSetupData DefaultRsSettings(const std::string& installPath, const StringList& addresses);
// Writes settings with SaveRsSettings.
void WriteRsSettings(platform::Registry& reg, const rs::TRsSetupData& settings);

// The lines of a text log without their "dd/MM/yyyy hh:mm:ss  " stamp.
std::vector<std::string> LogTextsOf(const std::string& file);

// Records what the core asks for; thread-safe.
class RecordingActions final : public rs::RsActions {
public:
    struct Error {
        int number;
        std::string argument;
    };

    void RunScript(const std::string& path) override;
    void ShowMessage(const std::string& text) override;
    void RunAliveExecute(const std::string& path) override;
    void ShowError(const std::string& languageFile, int errorNumber, const std::string& argument) override;
    void ShowInvalidSetup() override;

    std::vector<std::string> Scripts() const;
    std::vector<std::string> Messages() const;
    std::vector<std::string> AliveExecutes() const;
    std::vector<Error> Errors() const;
    int InvalidSetups() const;
    // Waits until count scripts and messages in all were asked for.
    bool WaitForActions(size_t count, int timeoutMs = 5000) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> scripts_;
    std::vector<std::string> messages_;
    std::vector<std::string> aliveExecutes_;
    std::vector<Error> errors_;
    int invalidSetups_ = 0;
};

// A loopback client bound to sourceAddress (any 127.x.y.z), connected to
// 127.0.0.1:port. Invalid when the connection failed.
platform::TcpSocket ConnectFrom(const std::string& sourceAddress, uint16_t port);
// Reads one line (without CR LF) within timeoutMs; nothing on time-out or end.
std::optional<std::string> ReadLineWithin(platform::TcpSocket& socket, int timeoutMs);
// True when the peer ends the stream within timeoutMs (pending bytes are read
// and dropped).
bool WaitForPeerClose(platform::TcpSocket& socket, int timeoutMs);

// A UPS server's alive service on 127.0.0.1 (a free port) that answers
// every alive request as its mode says.
class FakeAliveServer {
public:
    enum class Mode { Alive, Refuse, Silent };
    explicit FakeAliveServer(Mode mode);
    uint16_t Port() const { return server_->Port(); }
    // Alive requests received.
    int Requests() const { return requests_; }

private:
    void Serve(platform::TcpConnection& connection);

    Mode mode_;
    std::atomic<int> requests_{0};
    std::unique_ptr<platform::TcpServer> server_;
};

// A port that was free a moment ago (bound and released).
uint16_t FreePort();

}  // namespace ondalink::test

#pragma once

// The host without its windows: the connection state, the identification
// and its poll, the request queue, the handling of every received line and
// the order in which each line reaches the host, the plug-in and the
// windows, the 100 ms tick, the panels' texts, the calibration label, the
// two file transfers and the monitor password gate. Everything runs on the
// user-interface thread; time comes from a Clock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/GlobalUtils.h"
#include "diag/host/FileTransfer.h"
#include "diag/host/HostDisplay.h"
#include "diag/host/HostSettings.h"
#include "diag/host/HostTexts.h"
#include "diag/host/LineConnection.h"
#include "diag/host/NoticeGate.h"
#include "diag/host/RequestQueue.h"
#include "platform/Clock.h"

namespace ondalink::host {

inline constexpr int kConnectTimeoutMs = 30000;
inline constexpr int kIdentificationWaitMs = 10000;
inline constexpr int kPasswordWaitMs = 10000;

// Icons of the non-blocking notices.
inline constexpr int kIconWarning = 48;
inline constexpr int kIconInformation = 64;

// What the core asks of the windows around it.
class HostEvents {
public:
    virtual ~HostEvents() = default;
    // The identity or the connection changed: panels, info panel, actions.
    virtual void RefreshPanels() = 0;
    // A text for the connection panel while connecting.
    virtual void ShowConnectionPanel(const std::string& text) = 0;
    // A non-blocking notice of a kind with the icon (the message box
    // program).
    virtual void ShowNotice(NoticeKind kind, const std::string& text, int icon) = 0;
    // A warning box; it must not wait for the user's answer.
    virtual void ShowWarning(const std::string& text) = 0;
    // A connect that began has ended: identified, failed or abandoned.
    virtual void ConnectEnded() = 0;
    // The first identification named the plug-in library (field 8).
    virtual void SetPluginFile(const std::string& fileName) = 0;
    // Starts the UPS view (plug-in loaded, menus, default window).
    virtual void StartUpsView() = 0;
    // Ends the UPS view; true when the plug-in library could be freed (no
    // plug-in command on the stack).
    virtual bool EndUpsView() = 0;
    // The first tick: the command line.
    virtual void ProcessCommandLine() = 0;
    // The plug-in's part of the tick (load when needed, MainTick).
    virtual void PluginTick() = 0;
    virtual void CalibrationChanged() = 0;
    // Reply 309: the server accepted (field 1 "1") or refused its shutdown.
    virtual void ShutdownResult(bool accepted) = 0;
    // A transfer of code 200 or 201 completed with these lines.
    virtual void TransferComplete(int code, const StringList& lines) = 0;
    // Saves IpAddr, IpPort and LocalHost after a successful connect.
    virtual void SaveConnectionSettings(const HostSettings& settings) = 0;
    // A received line after the host's own handling: first the plug-in's
    // MainMsg, then every MDI child, then an open plug-in dialog.
    virtual void ForwardToPlugin(const std::string& line) = 0;
    virtual void ForwardToWindows(const std::string& line) = 0;
};

// Where the connection stands. The 100 ms tick and the connection's events
// move it on; nothing waits for the next state.
enum class LinkState {
    Idle,         // no connection
    Connecting,   // the TCP connect runs
    Identifying,  // <|100|> sent, the identity awaited
    Connected,    // identified: the server actions are enabled
    Proving,      // connected, the monitor password's proof sent, its verdict awaited
    Failed,       // the last connect failed; an unidentified connection may stay open
};

// The bytes that carry one request: the scrambled line and CR LF; for a
// schedule upload (203 with entries) a header <|203|n|> and a block of n
// bytes, one scrambled entry per line, each entry's "," turned into "|".
// Nothing for <|203|> and for a line without a code.
std::optional<std::string> RequestBytes(const std::string& line);

class HostCore {
public:
    HostCore(HostEvents& events, LineConnection& connection, const HostTexts& texts, platform::Clock& clock,
             HostSettings settings);

    // ---- settings -----------------------------------------------------
    HostSettings& Settings() { return settings_; }
    // The name of the server in texts: of the server connected to (also
    // when a command-line connect left the settings as they were), else of
    // the settings.
    std::string ServerDisplayName() const;

    // ---- connecting -----------------------------------------------------
    // Closes any connection and starts one to the current settings: the
    // connection reports the outcome of the TCP connect (ConnectionOpened),
    // the identity comes as a line, and the tick ends a wait that ran out.
    void ConnectToServer();
    // A connection from the command line: quiet, the settings in effect
    // only for this connect, nothing written to the registry.
    void ConnectFromCommandLine(const std::string& server, int port);
    // The TCP connect that ConnectToServer started ended; a late outcome of
    // an abandoned connect is ignored.
    void ConnectionOpened(bool connected);
    // Ends the UPS view, closes the connection, resets the state; a connect
    // or a password proof under way is abandoned (the proof's verdict is
    // then "no answer").
    void DisconnectFromServer();
    // The reader lost the connection. A wait under way (identification,
    // proof) runs out as it would have without the loss.
    void ConnectionLost();
    LinkState State() const { return state_; }
    // Server actions (disconnect, file views, shutdown) are enabled.
    bool ServerActionsEnabled() const { return serverActions_; }

    // ---- lines and ticks --------------------------------------------------
    // A received line (unscrambled). Handles it, then forwards it.
    void HandleLine(const std::string& line);
    // The 100 ms tick, in its fixed order.
    void Tick();
    void QueueRequest(const std::string& line, bool urgent) { queue_.Queue(line, urgent); }
    // Takes back a queued line of exactly this text that was not sent yet.
    bool WithdrawRequest(const std::string& line) { return queue_.Withdraw(line); }
    // Writes one request at once, outside the queue.
    bool SendRequestLine(const std::string& line);

    // ---- state ------------------------------------------------------------
    const StringList& Identity() const { return identity_; }
    bool Identified() const { return identity_.size() == kIdentityItems; }
    const std::string& LastModel() const { return lastModel_; }
    const RequestQueue& Queue() const { return queue_; }
    const CalibrationLabel& Calibration() const { return calibration_; }
    CalibrationLabel& Calibration() { return calibration_; }
    int StartupState() const { return startupState_; }
    void SetStartupState(int state) { startupState_ = state; }
    bool DisconnectPending() const { return disconnectPending_; }

    // ---- transfers ----------------------------------------------------------
    // The user asked for the log (200) or data (201) file: its list starts
    // empty and the request goes first in the queue.
    void RequestFile(int code);

    // ---- monitor password -----------------------------------------------------
    // True when a protected command must ask for the password.
    bool PasswordRequired() const { return !monitorChallenge_.empty() && passwordNeeded_; }
    // Sends the proof of typed (wiped afterwards) at once; done gets the
    // server's verdict later: "1" accepted, "0" refused, nothing when no
    // answer came within kPasswordWaitMs, the connection ended first, or
    // the proof could not be made (then at once).
    using ProofDone = std::function<void(std::optional<bool> verdict)>;
    void ProvePassword(std::string typed, ProofDone done);
    // A proved password counts until the view or the connection ends,
    // unless the user asked not to remember it.
    void PasswordAccepted(bool remember) { passwordNeeded_ = !remember; }
    void ForgetPassword() { passwordNeeded_ = true; }

    // The texts of the connection bar and the information panel.
    ConnectionPanels Panels() const;
    InfoPanel Info() const;
    const HostTexts& Texts() const { return texts_; }

private:
    bool Gated() const { return startupState_ == 2 || startupState_ == 3; }
    // A connect or an identification runs: no poll, no queue service.
    bool Linking() const { return state_ == LinkState::Connecting || state_ == LinkState::Identifying; }
    void BeginConnect(const HostSettings& to, bool quiet);
    void EndConnect(bool identified);
    void EndProof(std::optional<bool> verdict);
    // The work of a disconnect; the state of a wait under way is kept.
    void Disconnect();
    void PollServer(int64_t now);
    void HandleIdentification(const StringList& fields, int64_t now);
    void HandleUpsLost();
    bool HandleClearLine(const std::string& line);

    HostEvents& events_;
    LineConnection& connection_;
    const HostTexts& texts_;
    platform::Clock& clock_;
    HostSettings settings_;
    // The server of the current connection as the texts name it.
    struct Target {
        std::string ipAddr;
        bool localHost = false;
    };
    std::optional<Target> target_;

    StringList identity_;
    std::string lastModel_;
    RequestQueue queue_;
    std::optional<int64_t> lastPollAt_;  // nothing: the next poll is due at once
    int startupState_ = 0;
    bool disconnectPending_ = false;
    LinkState state_ = LinkState::Idle;
    // When the identification or the proof was sent.
    int64_t waitStartedAt_ = 0;
    bool serverActions_ = false;
    std::string monitorChallenge_;
    bool passwordNeeded_ = true;
    std::optional<bool> proofVerdict_;
    ProofDone proofDone_;
    CalibrationLabel calibration_;
    FileTransfer logTransfer_;
    FileTransfer dataTransfer_;
};

}  // namespace ondalink::host

#pragma once

// The remote-shutdown server core, shared by the service (Carrowby) and the
// tray program (Fennwick). It listens for commands from the UPS servers it
// trusts, runs the configured scripts or shows a message, checks at a fixed
// period that its UPS servers are alive, and logs every event to
// data/rs_log.txt and to the system event log.
//
// Threads: StartRsServer, StopRsServer and the alive timer run in the thread
// that owns the core; every connection runs in a thread of its own. The
// settings are only read after the start; the allowed list and the log file
// each have their lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/NTEventLogger.h"
#include "platform/Clock.h"
#include "platform/EventLog.h"
#include "platform/Registry.h"
#include "platform/TcpLineReader.h"
#include "platform/TcpServer.h"
#include "rs/core/AllowedList.h"
#include "rs/core/MainTimer.h"
#include "rs/core/RefusalThrottle.h"
#include "rs/core/RsActions.h"
#include "rs/core/RsSettings.h"

namespace ondalink::rs {

// The TCP server of the core: one thread per connection.
using TRshTcpServer = platform::TcpServer;

// The language keys (section RSSRV) that the core logs, with their event
// index (event id 0x20064 + index) and entry type.
struct RsLogKey {
    std::string_view key;
    int eventIndex;
    platform::EventType type;
};
extern const std::array<RsLogKey, 11> kRsLogKeys;

// The source name of the core's event-log entries and the language section
// of its texts.
inline constexpr const char* kRsEventSource = "RS System";
inline constexpr const char* kRsLangSection = "RSSRV";

// The mutex that allows one remote-shutdown server per machine, shared by
// both start-ups, and what a second one shows.
inline constexpr const char* kRsServerMutex = "QorRsServer";
inline constexpr const char* kRsAlreadyRunning = "RS System already running !";

// Start errors of the core (ERRORS texts of the language file).
inline constexpr int kRsErrorObjects = 100002;
inline constexpr int kRsErrorSocketKind = 100005;
inline constexpr int kRsErrorPortInUse = 100006;

// What the core runs with. The defaults are the machine's; tests pass their
// own registry, clock and actions.
struct RsServerConfig {
    platform::Registry* registry = &platform::MachineRegistry();
    platform::Clock* clock = &platform::Clock::System();
    RsActions* actions = nullptr;  // required; must be safe to call from several threads
    bool isNt = true;              // event log on the NT family only
    bool isVista = true;
    std::string listenAddress = "0.0.0.0";
    // Listen here instead of ListenPort (0: a free port); for tests.
    std::optional<uint16_t> listenPortOverride;
    // How long an allowed peer may take to send its command line, how long
    // a send may take, and the longest command line (scrambled) taken: no
    // peer can hold a connection thread for ever or make it allocate
    // without bound.
    int commandTimeoutMs = 30000;
    int sendTimeoutMs = 10000;
    std::size_t maxLineBytes = platform::kMaxTcpLineBytes;
    // Connections served at once, in all and from one peer address; more
    // are closed at once. Every greeting resolves the configured names, so
    // while they resolve slowly one host could otherwise hold every slot and
    // keep the trusted UPS servers out.
    std::size_t maxConnections = 64;
    std::size_t maxConnectionsPerPeer = 8;
    // How the greeting resolves each configured address; tests put a slow
    // or counting one in its place.
    RsAllowedList::Resolver resolver = RsAllowedList::ResolveAddress;
    // An address refused again within this time is counted, not logged: its
    // next line, at most once per interval, gives the count.
    int64_t refusalLogIntervalMs = RefusalThrottle::kDefaultIntervalMs;
};

class RsServer {
public:
    explicit RsServer(RsServerConfig config);
    // StopRsServer.
    ~RsServer();
    RsServer(const RsServer&) = delete;
    RsServer& operator=(const RsServer&) = delete;

    // Loads the settings strictly, opens the event source (NT family), listens
    // on ListenPort and, when AliveEnabled, enables the alive timer; then logs
    // "LogStart". On failure the error has been shown (invalid setup; 100002;
    // 100005 or 100006 or the errno with the port), nothing listens and the
    // result is false.
    bool StartRsServer();
    // Stops listening (open connections are ended and their threads joined),
    // disables the timer and logs "LogStop". Does nothing unless started.
    void StopRsServer();
    bool Running() const { return tcpServer_ != nullptr; }
    // The port listened on (0 while stopped).
    uint16_t ListeningPort() const;
    const TRsSetupData& Settings() const { return settings_; }

    // Greeting step of a connection, in its thread: rebuilds the allowed list
    // and sends <|ok|> to an allowed peer (returning its configured address),
    // or <|KO|> to any other (returning nothing). A refused peer is logged
    // with "LogNotExecuted" and its IP address the first time, then at most
    // once per refusalLogIntervalMs with "LogNotExecutedRepeated" and the
    // number of its connections refused since its previous line.
    std::optional<std::string> TcpServerConnect(platform::TcpConnection& connection);
    // Command step of an allowed connection, in its thread: reads one line
    // (within commandTimeoutMs and maxLineBytes), runs it with ParseRsCommand
    // and logs its key with the configured address found at the greeting. A
    // line that does not arrive whole runs and logs nothing.
    void TcpServerExecute(platform::TcpConnection& connection, const std::string& configuredAddress);
    // Runs one clear command line (see DecideRsCommand) and returns its log key.
    std::string_view ParseRsCommand(std::string_view clearLine);

    // The RSSRV text of key with its "$" filled by the arguments in order.
    std::string RsText(std::string_view key, const StringList& arguments) const;
    // Appends the RSSRV text of key (its "$" filled with argument) to the log.
    void WriteRsLog(std::string_view key, const std::string& argument);
    // When LogEnabled: one line of data/rs_log.txt; lines from several threads
    // never mix. At LogMaxSize the file is kept as data/rs_log.txt.old (an
    // older one is replaced) and a new one started, so that a flood of lines
    // cannot wipe what was logged just before it.
    void AppendRsLogLine(const std::string& text);
    // On the NT family with MsLogEnabled: the RSSRV text of key reported with
    // the key's event index and type; keys outside kRsLogKeys are not reported.
    void LogRsEvent(std::string_view key, const StringList& arguments);

    // The alive timer's handler: RunAliveCheck.
    void MainTimerTimer();
    // Checks every configured UPS server; logs each one that failed with
    // "LogAliveKo" and, when any failed, starts AliveExecute once. The timer
    // is disabled meanwhile and counts its interval again from the end.
    void RunAliveCheck();
    // When the alive timer fires next; nothing while it is disabled.
    std::optional<int64_t> MainTimerDeadline() const { return mainTimer_.Deadline(); }
    // Runs MainTimerTimer when the timer is due on the clock; true when it ran.
    bool PollMainTimer();

private:
    void HandleConnection(platform::TcpConnection& connection);
    bool OpenEventLog();
    bool Listen();
    const std::string& ScriptOf(int script) const;
    void LogRefusals(const std::vector<RefusalLine>& lines);

    RsServerConfig config_;
    TRsSetupData settings_;
    std::unique_ptr<TNTEventLog> eventLog_;
    std::unique_ptr<TRshTcpServer> tcpServer_;
    TMainTimer mainTimer_;
    RsAllowedList allowedList_;
    std::mutex logMutex_;
    std::mutex refusalMutex_;
    RefusalThrottle refusals_;
};

}  // namespace ondalink::rs

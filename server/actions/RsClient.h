#pragma once

// The remote-shutdown client of the UPS server: one command line to one
// remote-shutdown server per call (the actions "$R_SHUT", "$R_MSG" and
// "$R_SHELL_1".."$R_SHELL_3"). Every step is bounded: the connect, the wait
// for the greeting and the send each take at most RsTimeoutConnection
// seconds. The server runs the exchanges on workers of their own
// (RsCommandWorker), never under the server lock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/core/EventActionRunner.h"

namespace ondalink::server {

// One command asked of an RsCommandSender, to wait for its end.
using RsTicket = uint64_t;
// A command that has already ended, or was never queued.
inline constexpr RsTicket kNoRsTicket = 0;

// Sends remote-shutdown commands; tests put a recorder in its place.
class RsCommandSender {
public:
    virtual ~RsCommandSender() = default;
    // SendRsCommand: connects to address (dotted IPv4 or a host name) at
    // port (decimal text), waits for the greeting and, when it is "ok",
    // sends the command (its low byte) with text (only when given). The
    // outcome goes to the server log; nothing is raised. Returns the
    // command's ticket while it may still be under way, kNoRsTicket once it
    // has ended (or when it was dropped).
    virtual RsTicket SendRsCommand(const std::string& address, const std::string& port,
                                   const std::optional<std::string>& text, int command) = 0;
    // Runs then once every command of tickets has been sent or has failed:
    // at once in the caller's thread when none is outstanding, otherwise in
    // the sender's own thread after the last one ended, without the
    // caller's locks. A sender that sends in the caller's thread runs it at
    // once.
    virtual void AfterCommands(const std::vector<RsTicket>& tickets, std::function<void()> then) {
        (void)tickets;
        then();
    }
    // The tickets of commands that have not ended yet.
    virtual std::vector<RsTicket> Outstanding(const std::vector<RsTicket>& tickets) const {
        (void)tickets;
        return {};
    }
};

// The time allowed to each step of an exchange: RsTimeoutConnection seconds
// in milliseconds; a value of 0 or below takes the default 5 s and a value
// above an hour is cut to an hour.
int RsStepTimeoutMs(int32_t seconds);

// The log text of an exchange that failed with the Windows socket error
// winError (10044, 10048, 10057) or, when that is 0, with the errno err:
// the LOGS texts "RsTcpIpNotInstalled", "RsTcpIpPortUsed" ("$" := port),
// "RsHostNotFound" ("$" := address), or "strerror (error code: err)".
std::string RsFailureText(const std::string& languagePath, int winError, int err, const std::string& address,
                          const std::string& port);

// One command to send, with what its exchange needs of the settings, taken
// when the command was asked for.
struct RsCommandJob {
    std::string Address;
    std::string Port;
    std::optional<std::string> Text;
    int Command = 0;
    std::string LanguagePath;
    int StepTimeoutMs = 5000;
};
// The job of a command with the settings of host (caller holds the server lock).
RsCommandJob MakeRsCommandJob(EventActionHost& host, const std::string& address, const std::string& port,
                              const std::optional<std::string>& text, int command);
// Carries out one exchange and returns its server log line: "RS - " and
// LOGS/"RsCommandOk" with the address once the command went out,
// LOGS/"RsCommandKo" when the greeting was not "ok", or the failure text of
// RsFailureText. The connection is closed before it returns. Touches no
// server state: any thread, without the server lock.
std::string RunRsExchange(const RsCommandJob& job);

// Sends each command at once in the caller's thread.
class RsClient final : public RsCommandSender {
public:
    // The settings (RsTimeoutConnection, LanguagePath) and the server log
    // come from host, which outlives the client.
    explicit RsClient(EventActionHost& host) : host_(host) {}

    // Logs "RS - " and LOGS/"RsCommandOk" with the address once the command
    // went out, LOGS/"RsCommandKo" when the greeting was not "ok", or the
    // failure text of RsFailureText. The connection is closed before it
    // returns.
    RsTicket SendRsCommand(const std::string& address, const std::string& port, const std::optional<std::string>& text,
                           int command) override;

private:
    EventActionHost& host_;
};

}  // namespace ondalink::server

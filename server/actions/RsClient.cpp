/*
 * Carries out one remote-shutdown exchange over TCP and turns each outcome into a single log line.
 * MakeRsCommandJob first copies the settings out of the host, so RunRsExchange needs nothing but
 * the job. The exchange checks the port, connects, reads the greeting and sends, and the first
 * step that fails supplies the text. RsClient does all of this in one call on the caller's thread
 * and writes the line to the host's log.
 */
#include "server/actions/RsClient.h"

#include <cerrno>

#include "common/GlobalUtils.h"
#include "common/protocol/RsProtocol.h"
#include "platform/Socket.h"
#include "platform/TcpClient.h"
#include "platform/TcpLineReader.h"

namespace ondalink::server {

namespace {

constexpr int32_t kDefaultTimeoutSeconds = 5;
constexpr int32_t kLongestTimeoutSeconds = 3600;
// The greeting is a dozen characters; anything much longer is no greeting.
constexpr std::size_t kMaxGreetingBytes = 1024;

std::string LogsText(const std::string& languagePath, std::string_view key) {
    return ReadLangText(languagePath, "LOGS", key);
}

// The errno that stands for a greeting that did not arrive as a line.
int GreetingReadError(platform::LineStatus status) {
    switch (status) {
        case platform::LineStatus::TimedOut:
            return ETIMEDOUT;
        case platform::LineStatus::TooLong:
            return EMSGSIZE;
        case platform::LineStatus::Closed:
            return ECONNRESET;
        default:
            return EIO;
    }
}

}  // namespace

int RsStepTimeoutMs(int32_t seconds) {
    if (seconds <= 0) seconds = kDefaultTimeoutSeconds;
    if (seconds > kLongestTimeoutSeconds) seconds = kLongestTimeoutSeconds;
    // The cap above also keeps the product within an int: at most 3600 * 1000 = 3600000, while an
    // uncut 3000000 seconds would overflow.
    return seconds * 1000;
}

std::string RsFailureText(const std::string& languagePath, int winError, int err, const std::string& address,
                          const std::string& port) {
    // A winError of 0 lands in the default branch, as does a socket error without a text of its
    // own; only there is err read.
    switch (winError) {
        case platform::kWsaSocketNotSupported:
            return LogsText(languagePath, "RsTcpIpNotInstalled");
        case platform::kWsaAddressInUse:
            return ExpandText(LogsText(languagePath, "RsTcpIpPortUsed"), port);
        case platform::kWsaNotConnected:
            return ExpandText(LogsText(languagePath, "RsHostNotFound"), address);
        default:
            return platform::SocketErrorText(err);
    }
}

RsCommandJob MakeRsCommandJob(EventActionHost& host, const std::string& address, const std::string& port,
                              const std::optional<std::string>& text, int command) {
    return RsCommandJob{
        .Address = address,
        .Port = port,
        .Text = text,
        .Command = command,
        .LanguagePath = host.Setup().LanguagePath,
        .StepTimeoutMs = RsStepTimeoutMs(host.Setup().ServerSetup.RsTimeoutConnection),
    };
}

std::string RunRsExchange(const RsCommandJob& job) {
    const std::string& languagePath = job.LanguagePath;
    const std::string& address = job.Address;
    const std::string& port = job.Port;
    const int timeoutMs = job.StepTimeoutMs;
    std::string logText;
    const std::optional<int32_t> portNumber = TryParseInt32(port);
    // This check has to precede the cast to uint16_t, which would turn 65537 into port 1. Text
    // that is no number is logged as EINVAL without a connection attempt.
    if (!portNumber || *portNumber < 0 || *portNumber > 65535) {
        logText = RsFailureText(languagePath, 0, EINVAL, address, port);
    } else {
        platform::TcpConnectResult connection =
            platform::ConnectTcpHost(address, static_cast<uint16_t>(*portNumber), timeoutMs);
        if (!connection.Connected()) {
            // Only a failed connect passes a Windows error on; the other failures pass 0 and are
            // described by their errno.
            logText = RsFailureText(languagePath, connection.WindowsError(), connection.error, address, port);
        } else {
            platform::TcpSocket& socket = connection.socket;
            // A server that accepts and stays silent costs the time-out, never more.
            platform::TcpLineReader reader(socket, kMaxGreetingBytes);
            std::string greeting;
            const platform::LineStatus status = reader.ReadLine(greeting, timeoutMs);
            if (status != platform::LineStatus::Line) {
                logText = RsFailureText(languagePath, 0, GreetingReadError(status), address, port);
            } else if (!protocol::IsRsGreetingOk(greeting)) {
                logText = LogsText(languagePath, "RsCommandKo");
            } else {
                // Stays empty when the job has no text, which differs from an empty text. The view
                // points into job.Text, so nothing is copied.
                std::optional<std::string_view> message;
                if (job.Text) message = *job.Text;
                // The mask keeps the command within one byte: 300 would go out as 44.
                const std::string line = protocol::BuildRsCommandLine(job.Command & 0xFF, message) + "\r\n";
                const long sent = socket.Send(line, timeoutMs);
                // Success means the whole line was handed to the socket. No answer is read
                // afterwards, so the log does not tell whether the remote server acted on it.
                if (sent == static_cast<long>(line.size())) {
                    logText = ExpandText(LogsText(languagePath, "RsCommandOk"), address);
                } else {
                    // A negative result is a negated errno, so -ECONNRESET is logged as
                    // ECONNRESET; a count short of the full line is logged as a time-out.
                    logText =
                        RsFailureText(languagePath, 0, sent < 0 ? static_cast<int>(-sent) : ETIMEDOUT, address, port);
                }
            }
            socket.Close();
        }
    }
    return "RS - " + logText;
}

RsTicket RsClient::SendRsCommand(const std::string& address, const std::string& port,
                                 const std::optional<std::string>& text, int command) {
    host_.Log().AppendLogLine(RunRsExchange(MakeRsCommandJob(host_, address, port, text, command)));
    // The exchange is over by now, so there is nothing to wait for, which fits the inherited
    // AfterCommands running its action at once.
    return kNoRsTicket;
}

}  // namespace ondalink::server

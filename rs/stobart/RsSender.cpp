/*
 * Runs one exchange of the console sender: the switches are parsed into SenderArgs, a connection
 * is made, the server's greeting is read, and one command line is sent only if that greeting is
 * accepted. Each step reports through the LinePrinter passed in, and failures of connecting,
 * reading and sending are first brought into a SenderError so that they print alike. No state is
 * kept between runs.
 */
#include "rs/stobart/RsSender.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "common/GlobalUtils.h"
#include "common/protocol/RsProtocol.h"
#include "platform/TcpClient.h"
#include "platform/TcpLineReader.h"

namespace ondalink::rs {
namespace {

// Changes ASCII letters only and keeps the length, which MatchSwitch relies on when it cuts the
// switch off the original text.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Both bounds are included: for the port, 1024 and 65535 pass while 1023 gives nullopt, as does
// text that is not a number.
std::optional<int> IntegerIn(const std::string& text, int low, int high) {
    auto value = TryParseInt32(text);
    if (!value || *value < low || *value > high) {
        return std::nullopt;
    }
    return *value;
}

// What a failed step of the exchange reports: its errno, and whether it
// counts as the Windows "socket not connected" error (a failed lookup or a
// time-out), which has a text of its own.
struct SenderError {
    // An errno value; PrintError shows it only when notConnected is false.
    int error = 0;
    bool notConnected = false;
};

void PrintError(const SenderError& e, const LinePrinter& print) {
    if (e.notConnected) {
        print("- ERROR: Host not found or timeout connection.");
    } else {
        print(fmt::format("- ERROR: {} (code: {})", std::strerror(e.error), e.error));
    }
}

// Turns a reader status into an errno so that a failed greeting prints like a failed connection.
// Only the time-out sets notConnected; a status without a case of its own becomes EIO.
SenderError ReadError(platform::LineStatus status) {
    switch (status) {
        case platform::LineStatus::TimedOut:
            return {ETIMEDOUT, true};
        case platform::LineStatus::TooLong:
            return {EMSGSIZE, false};
        case platform::LineStatus::Closed:
            return {ECONNRESET, false};
        default:
            return {EIO, false};
    }
}

}  // namespace

// Clearing value first means a caller never sees the text of an earlier switch after a mismatch.
// The comparison ignores case but the value keeps its own: "-m:Hello " gives "Hello", while "-M"
// without the colon does not match.
bool MatchSwitch(std::string_view parameter, std::string_view switchText, std::string& value) {
    value.clear();
    if (Upper(parameter).rfind(Upper(switchText), 0) != 0) {
        return false;
    }
    value = Trim(parameter.substr(switchText.size()));
    return true;
}

// args is filled while the switches are read, so after a false result it may hold some of the new
// values and must not be used.
bool ParseSenderArgs(const std::vector<std::string>& parameters, SenderArgs& args) {
    if (parameters.empty()) {
        return false;
    }
    bool shutdown = false;
    bool message = false;
    bool custom[3] = {false, false, false};
    std::string value;
    for (const std::string& p : parameters) {
        // "-?" and "-S" are compared as whole parameters, so "-sx" is not a shutdown; the switches
        // with a value are matched by their beginning. "-?" ends parsing at once, whatever came
        // before it.
        const std::string upper = Upper(Trim(p));
        if (upper == "-?") {
            return false;
        }
        if (upper == "-S") {
            shutdown = true;
        } else if (MatchSwitch(p, "-A:", value)) {
            if (value.empty()) return false;
            args.address = value;
        } else if (MatchSwitch(p, "-P:", value)) {
            auto port = IntegerIn(value, 1024, 65535);
            if (!port) return false;
            args.port = static_cast<uint16_t>(*port);
        } else if (MatchSwitch(p, "-T:", value)) {
            auto seconds = IntegerIn(value, 1, 99);
            if (!seconds) return false;
            args.timeoutSeconds = *seconds;
        } else if (MatchSwitch(p, "-M:", value)) {
            if (value.empty()) return false;
            message = true;
            args.message = value;
        } else if (MatchSwitch(p, "-C:", value)) {
            if (value != "1" && value != "2" && value != "3") return false;
            // The check above leaves only "1" to "3", so the index stays within 0 to 2: "3" sets
            // custom[2].
            custom[value[0] - '1'] = true;
        }
    }
    const bool anyCustom = custom[0] || custom[1] || custom[2];
    // Counts kinds, not switches: "-c:1 -c:3" counts as one and passes, "-s -m:Hi" counts as two
    // and is refused, and no command at all gives 0.
    if (int{shutdown} + int{message} + int{anyCustom} != 1 || args.address.empty()) {
        return false;
    }
    if (shutdown) {
        args.command = protocol::RsCmdShutdown;
    } else if (message) {
        args.command = protocol::RsCmdMessage;
    } else {
        args.command = custom[0] ? protocol::RsCmdCustom1 : custom[1] ? protocol::RsCmdCustom2 : protocol::RsCmdCustom3;
    }
    return true;
}

void PrintSenderBanner(const LinePrinter& print) {
    print("");
    print("RS Sender - version 1.0.3.5");
    print("Ondalink - Copyright (C) Korvane. All rights reserved.");
    print("");
}

std::string SenderCreditsLine() {
    return "RS Sender - made for Ondalink by the Korvane team.";
}

void PrintSenderUsage(const LinePrinter& print) {
    // The defaults and limits quoted here repeat those of SenderArgs and ParseSenderArgs; a change
    // there has to be made in this text too.
    static constexpr const char* kLines[] = {
        "Usage:",
        "  stobart -a:<address> [-p:<port>] [-t:<time>]",
        "        [-s] [-m:<message>] [-c:<custom>] [-?]",
        "",
        "Options:",
        "  -a:<address>   = TCP/IP address of the computer with RS System installed.",
        "  -p:<port>      = TCP/IP port be used to connect to RS System:",
        "                    (default = 6005; min = 1024; max = 65535).",
        "  -t:<time>      = Timeout, in seconds, to connect to RS System:",
        "                    (default = 5; min = 1; max = 99).",
        "  -s             = Send SHUTDOWN command.",
        "  -m:<text>      = Send MESSAGE command as specified in <text>. If <text>",
        "                    includes blank spaces, put it in inverted commas \" \".",
        "  -c:<custom>    = Send CUSTOM command as specified in <custom> which",
        "                    can be 1, 2 or 3.",
        "  -?             = Display this help.",
        "",
    };
    for (const char* line : kLines) {
        print(line);
    }
}

// The default of 5 seconds becomes 5000 ms, and this limit is given separately to connecting, to
// reading the greeting and to sending, so a run can last longer than one time-out.
void RunRsSender(const std::vector<std::string>& parameters, const LinePrinter& print) {
    PrintSenderBanner(print);
    SenderArgs args;
    if (!ParseSenderArgs(parameters, args)) {
        PrintSenderUsage(print);
        return;
    }
    print("- Try to connect to " + args.address + " ...");
    const int timeoutMs = args.timeoutSeconds * 1000;
    platform::TcpConnectResult connection = platform::ConnectTcpHost(args.address, args.port, timeoutMs);
    if (!connection.Connected()) {
        // The Windows form of the error decides between the fixed "Host not found" text and the
        // errno text. Without a connection the function ends here, and no "Disconnected" line is
        // printed.
        PrintError({connection.error, connection.WindowsError() == platform::kWsaNotConnected}, print);
        return;
    }
    platform::TcpSocket& socket = connection.socket;
    // The greeting is awaited no longer than the connection: a server that
    // accepts and stays silent must not hold the sender for ever.
    platform::TcpLineReader reader(socket);
    std::string greeting;
    const platform::LineStatus status = reader.ReadLine(greeting, timeoutMs);
    if (status != platform::LineStatus::Line) {
        PrintError(ReadError(status), print);
    } else if (protocol::IsRsGreetingOk(greeting)) {
        print("- Connected to " + args.address);
        print("- Try to send command...");
        // Only the message command carries a text; the others pass nullopt. The CR LF is added
        // here, so the length compared after sending includes it.
        const std::string line =
            protocol::BuildRsCommandLine(args.command, args.command == protocol::RsCmdMessage
                                                           ? std::optional<std::string_view>(args.message)
                                                           : std::nullopt) +
            "\r\n";
        // A negative result is read as a negated errno, and a count short of the whole line as a
        // time-out. Only the full length counts as sent; no reply from the server is read
        // afterwards.
        const long sent = socket.Send(line, timeoutMs);
        if (sent == static_cast<long>(line.size())) {
            print("- Command sent properly.");
        } else {
            PrintError(sent < 0 ? SenderError{static_cast<int>(-sent), false} : SenderError{ETIMEDOUT, true}, print);
        }
    } else {
        print("- ERROR: this computer is not allowed to send command to " + args.address);
    }
    // Reached after every outcome once connected, so a refused greeting or a failed send also ends
    // with the "Disconnected" line.
    socket.Close();
    print("- Disconnected from " + args.address);
}

}  // namespace ondalink::rs

/*
 * Carries out the actions configured for an event. RunEventActions splits each entry of the
 * event's list and RunAction picks the handler by its keyword: popup, log, mail, local program,
 * remote command or shutdown. Texts are read from language files and filled with arguments and
 * current values, and programs start through the ActionPlatform. Remote commands yield tickets,
 * which RunShutdown uses to hold the local shutdown back until those commands have ended; tickets
 * from events before event 10 are carried over in carriedToShutdown_, so the order of entries and
 * of events matters.
 */
#include "server/actions/EventActions.h"

#include <unistd.h>

#include <memory>

#include "common/ActionKeywords.h"
#include "common/Constants.h"
#include "common/NtUtils.h"
#include "common/WinUtils.h"
#include "platform/ConsoleSession.h"
#include "platform/OsIdentity.h"
#include "platform/Process.h"
#include "server/actions/RsCommandWorker.h"
#include "server/core/LocalShutdown.h"

namespace ondalink::server {

namespace {

std::vector<std::string> Concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Returns a pointer into action, valid only as long as that list is unchanged; null when the entry
// has fewer fields.
const std::string* Parameter(const StringList& action, size_t index) {
    return index < action.size() ? &action[index] : nullptr;
}

// A field left out of the entry counts as empty, so short entries need no check in the handlers.
std::string ParameterOrEmpty(const StringList& action, size_t index) {
    const std::string* value = Parameter(action, index);
    return value ? *value : std::string();
}

// The remote commands of the actions that carry no text.
int RemoteCommandOf(std::optional<ActionKind> kind) {
    // Command 1 is missing here because it is the message, which RunAction sends itself with its
    // text. An unknown keyword arrives as an empty optional, equals none of the kinds and gives
    // -1.
    if (kind == ActionKind::RemoteShutdown) return 0;
    if (kind == ActionKind::RemoteShell1) return 2;
    if (kind == ActionKind::RemoteShell2) return 3;
    if (kind == ActionKind::RemoteShell3) return 4;
    return -1;
}

// The server's event actions with the platform and remote client of this
// machine.
class ServerEventActions final : public EventActionRunner {
public:
    explicit ServerEventActions(EventActionHost& host) : remote_(host), actions_(host, platform_, remote_) {}

    bool RunEventActions(int eventNumber, const StringList& arguments, bool shutdownWanted) override {
        return actions_.RunEventActions(eventNumber, arguments, shutdownWanted);
    }
    void Stop() override { remote_.Stop(); }

private:
    // The order of these members matters: actions_ is given references to the other two, so it
    // must be built after them and destroyed before them.
    SystemActionPlatform platform_;
    RsCommandWorker remote_;
    EventActions actions_;
};

}  // namespace

// Only a dot after the last slash counts as the start of an extension: "/lang/en.lng" gives
// "/lang/en.msg", while "/v1.2/en" keeps its folder and gives "/v1.2/en.msg".
std::string PopupFilePath(const std::string& languagePath) {
    const size_t slash = languagePath.rfind('/');
    const size_t dot = languagePath.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? languagePath.substr(0, dot) : languagePath) + ".msg";
}

// Events 0 to 21 that are not listed as warnings get the information icon; a number outside that
// range gets 0.
int PopupIcon(int eventNumber) {
    switch (eventNumber) {
        case 3:
        case 4:
        case 6:
        case 8:
        case 9:
        case 12:
        case 14:
        case 16:
        case 18:
        case 20:
            return kIconWarning;
        default:
            return eventNumber >= 0 && eventNumber <= 21 ? kIconInformation : 0;
    }
}

// Works in one pass from left to right, and inserted text is not scanned again, so a "$" or "#"
// inside an argument stays as it is. A "$" with no argument left is kept: "A $ B $" with the
// single argument "5" gives "A 5 B $".
std::string ExpandEventText(std::string_view text, const PlaceholderValues& values, const StringList& arguments) {
    std::string result;
    result.reserve(text.size());
    size_t nextArgument = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '^') {
            result += '\r';
            ++i;
            continue;
        }
        if (c == '$' && nextArgument < arguments.size()) {
            result += arguments[nextArgument++];
            ++i;
            continue;
        }
        if (c == '#') {
            size_t matched = 0;
            for (size_t p = 0; p < MessagePlaceholders.size(); ++p) {
                // The first match wins, so a placeholder that begins another one would have to
                // stand after it in MessagePlaceholders. At the end of the text substr returns a
                // shorter piece, which simply does not match.
                if (text.substr(i, MessagePlaceholders[p].size()) == MessagePlaceholders[p]) {
                    result += values[p];
                    matched = MessagePlaceholders[p].size();
                    break;
                }
            }
            if (matched != 0) {
                i += matched;
                continue;
            }
        }
        // Ordinary characters end up here, and so does a "#" that starts no known placeholder.
        result += c;
        ++i;
    }
    return result;
}

// Each switch and its value form one argument, so blanks or line breaks in the body need no
// quoting. Login and password are passed only when authentication is switched on.
std::vector<std::string> MailArguments(const TEmailSetup& mail, const std::string& recipient, const std::string& body) {
    std::vector<std::string> args{"-a:" + mail.EmailServer, "-p:" + std::to_string(mail.EmailPort)};
    if (mail.EmailUseAuth) {
        args.push_back("-l:" + mail.EmailLogin);
        args.push_back("-w:" + mail.EmailPassword);
    }
    args.push_back("-s:" + mail.EmailSender);
    args.push_back("-r:" + recipient);
    args.push_back(std::string("-o:") + kProductTitle);
    args.push_back("-b:" + body);
    args.push_back("-z");
    return args;
}

// ---- SystemActionPlatform ------------------------------------------------

bool SystemActionPlatform::IsWinNT() const {
    // The namespace must be named: a plain IsWinNT() would find this method and call itself
    // without end. The same holds for the other methods here that forward to a function of their
    // own name.
    return ondalink::IsWinNT();
}

bool SystemActionPlatform::IsVistaOrLater() const {
    return ondalink::IsVistaOrLater();
}

std::string SystemActionPlatform::ComputerName() const {
    char host[256] = {};
    // The buffer is zeroed and one byte is held back, so the name is terminated even if it was cut
    // short. On failure the name is empty.
    if (::gethostname(host, sizeof host - 1) != 0) return std::string();
    // A computer name is the machine's short name, without its DNS domain.
    std::string name(host);
    // Without a dot find gives npos and the whole name is kept; "ups1.lan" becomes "UPS1".
    return Upper(name.substr(0, name.find('.')));
}

bool SystemActionPlatform::IsMessengerRunning() {
    return ondalink::IsMessengerRunning();
}

void SystemActionPlatform::SendNetMessage(const std::string& recipient, const std::string& sender,
                                          const std::string& text) {
    ondalink::SendNetMessage(recipient, sender, text);
}

bool SystemActionPlatform::IsConsoleUserLoggedOn() {
    return platform::CurrentConsoleSession().IsUserLoggedOn();
}

bool SystemActionPlatform::RunInConsoleSession(const std::vector<std::string>& argv) {
    return !argv.empty() && platform::CurrentConsoleSession().Launch(argv);
}

// True means that the program was started; nothing is said about how it ends.
bool SystemActionPlatform::RunProcess(const std::vector<std::string>& argv) {
    return !argv.empty() && platform::SpawnProcess(argv).started;
}

// ---- EventActions ----------------------------------------------------------

EventActions::EventActions(EventActionHost& host, ActionPlatform& platform, RsCommandSender& remote)
    : host_(host), platform_(platform), remote_(remote) {}

// Entry 0 of the list is not run as an action, so a list of fewer than two entries has nothing to
// do. The result is shutdownWanted as passed in, or true once a shutdown entry asks for it.
bool EventActions::RunEventActions(int eventNumber, const StringList& arguments, bool shutdownWanted) {
    const StringList* list = FindEventActionList(host_.Setup(), eventNumber);
    if (!list || list->size() < 2) return shutdownWanted;
    // Taken once, so all actions of this event show the same time even if an earlier one was slow.
    const std::string stamp = TimeStamp();
    // The remote commands this list has queued so far: its local shutdown
    // waits for them.
    std::vector<RsTicket> remoteSent;
    for (size_t i = 1; i < list->size(); ++i) {
        StringList action;
        SplitStringByChar((*list)[i], ',', action, true);
        if (action.empty()) continue;
        try {
            RunAction(action, eventNumber, arguments, stamp, shutdownWanted, remoteSent);
        } catch (const std::exception&) {
            // One failing action must not keep the next ones from running.
        }
    }
    return shutdownWanted;
}

// An entry with an unknown keyword matches no branch and does nothing. Fields after the keyword
// are passed on by position.
void EventActions::RunAction(const StringList& action, int eventNumber, const StringList& arguments,
                             const std::string& stamp, bool& shutdownWanted, std::vector<RsTicket>& remoteSent) {
    const std::optional<ActionKind> kind = FindActionKind(action[0]);
    RsTicket ticket = kNoRsTicket;
    if (kind == ActionKind::Popup) {
        ShowPopup(action, eventNumber, arguments, stamp);
    } else if (kind == ActionKind::Log) {
        host_.Log().AppendLogLine(EventLogText(host_, eventNumber, arguments));
    } else if (kind == ActionKind::RemoteMessage) {
        const std::string text = stamp + "\r\n\r\n" + PopupText(eventNumber, arguments);
        ticket = remote_.SendRsCommand(ParameterOrEmpty(action, 1), ParameterOrEmpty(action, 2), text, 1);
    } else if (int command = RemoteCommandOf(kind); command >= 0) {
        ticket = remote_.SendRsCommand(ParameterOrEmpty(action, 1), ParameterOrEmpty(action, 2), std::nullopt, command);
    } else if (kind == ActionKind::LocalShell) {
        RunLocalProgram(ParameterOrEmpty(action, 1), "");
    } else if (kind == ActionKind::Email) {
        SendMail(ParameterOrEmpty(action, 1), eventNumber, arguments, stamp);
    } else if (kind == ActionKind::EventLog) {
        WriteEventLog(ParameterOrEmpty(action, 1), eventNumber, arguments);
    } else if (kind == ActionKind::Shutdown) {
        RunShutdown(eventNumber, shutdownWanted, remoteSent);
    }
    // Tickets are added as the list is worked through, so a shutdown entry waits only for remote
    // commands that stand before it in the list.
    if (ticket != kNoRsTicket) remoteSent.push_back(ticket);
}

// Chooses among three ways to show the text. A server running as a service sends it through the
// messenger if that is running; otherwise a message box program is started, on Vista or later in
// the console user's session when someone is logged on. The time stamp is put in front only before
// Vista.
void EventActions::ShowPopup(const StringList& action, int eventNumber, const StringList& arguments,
                             const std::string& stamp) {
    std::string text = PopupText(eventNumber, arguments);
    const bool vista = platform_.IsVistaOrLater();
    if (!vista) text = stamp + "\r\n\r\n" + text;
    const bool asService = host_.State().ServerInfo.OwnProgramName == kServiceWrapperProgram;
    if (asService && platform_.IsMessengerRunning()) {
        platform_.SendNetMessage(ParameterOrEmpty(action, 1), platform_.ComputerName(), text);
        return;
    }
    const std::string& folder = host_.Setup().InstallPath;
    const std::vector<std::string> boxArguments = MessageBoxArguments(text, PopupIcon(eventNumber));
    if (vista) {
        RunInConsoleSessionOrOwn(Concat({folder + std::string(kMessageBoxProgram)}, boxArguments));
    } else {
        platform_.RunProcess(Concat({folder + std::string(kOldMessageBoxProgram)}, boxArguments));
    }
}

void EventActions::SendMail(const std::string& recipient, int eventNumber, const StringList& arguments,
                            const std::string& stamp) {
    // Only the body carries the event's text: the other switches (the
    // password among them) go out exactly as configured.
    const std::string body = stamp + " - " + PopupText(eventNumber, arguments);
    const std::string program = host_.Setup().InstallPath + std::string(kMailProgram);
    StartLocalProgram(Concat({program}, MailArguments(host_.Setup().EmailSetup, recipient, body)));
}

// Does nothing outside the NT family, without an open log, or for a kind other than "0", "1" or
// "2". Unlike EventLogText, the text gets no scheduler prefix.
void EventActions::WriteEventLog(const std::string& kind, int eventNumber, const StringList& arguments) {
    if (!platform_.IsWinNT()) return;
    TNTEventLog* log = host_.EventLog();
    if (!log) return;
    const std::string text =
        ExpandTextArgs(ReadLangText(host_.Setup().LanguagePath, "LOGS", std::to_string(eventNumber)), arguments);
    if (kind == "0") {
        log->LogInformation(eventNumber, text);
    } else if (kind == "1") {
        log->LogWarning(eventNumber, text);
    } else if (kind == "2") {
        log->LogError(eventNumber, text);
    }
}

// Works in two stages. For an event other than 10 it only asks for the shutdown and keeps the
// tickets; for event 10 it queues the local shutdown behind the kept tickets and those of the
// current list. ShutdownStarted is set even when SrvDownEnabled is off and nothing further
// happens.
void EventActions::RunShutdown(int eventNumber, bool& shutdownWanted, const std::vector<RsTicket>& remoteSent) {
    host_.State().ShutdownStarted = true;
    if (!host_.Setup().ServerSetup.SrvDownEnabled) return;
    if (eventNumber != 10) {
        // Event 10 follows in this evaluation: its local shutdown also waits
        // for the remote commands this list sent before its "$SHUTDOWN".
        shutdownWanted = true;
        // Tickets kept from earlier events are joined with the new ones instead of being replaced,
        // so several events before event 10 add up.
        std::vector<RsTicket> carried = remote_.Outstanding(carriedToShutdown_);
        for (RsTicket ticket : remote_.Outstanding(remoteSent)) carried.push_back(ticket);
        carriedToShutdown_ = std::move(carried);
        return;
    }
    std::vector<RsTicket> before = std::move(carriedToShutdown_);
    // A moved-from vector has no guaranteed content; clearing it makes sure that a later event 10
    // does not wait for these tickets again.
    carriedToShutdown_.clear();
    before.insert(before.end(), remoteSent.begin(), remoteSent.end());
    // The computers told to shut down must hear it before this one goes
    // down (and its UPS with it). The wait is the remote worker's, not this
    // thread's: the server lock is held here and the UPS is still watched
    // meanwhile. Each command ends within its own time-outs.
    const bool scheduled = host_.State().SchedShutdownDue;
    // Taken now: a client's shutdown holds UpsOnEnabled off during this
    // event only, and the local shutdown may run after it.
    const bool upsOnEnabled = host_.Setup().UpsSetup.UpsOnEnabled != 0;
    // The callback may run after this method has returned, so it refers to the host itself, which
    // must still exist then, and holds copies of the two flags.
    EventActionHost& host = host_;
    remote_.AfterCommands(before,
                          [&host, scheduled, upsOnEnabled] { host.ShutdownLocalComputer(scheduled, upsOnEnabled); });
}

std::string EventActions::PopupText(int eventNumber, const StringList& arguments) {
    const std::string text =
        ReadLangText(PopupFilePath(host_.Setup().LanguagePath), "Messages", std::to_string(eventNumber));
    return ExpandEventText(text, CurrentPlaceholderValues(), arguments);
}

// ExpandEventText pairs these values with MessagePlaceholders by index, so the order here must
// follow that table. The warning time is divided as a whole number: 150 seconds show as 2 and 59
// as 0.
PlaceholderValues EventActions::CurrentPlaceholderValues() {
    const TSetupData& setup = host_.Setup();
    const TServerSetup& server = setup.ServerSetup;
    return {
        platform_.ComputerName(),
        server.SrvLocation,
        host_.Ups().Info.ModelName,
        server.UpsLinkType == 2 ? server.UpsNetCardAddress : server.UpsDevice,
        MinutesText(host_.TimeToShutdown()),
        std::to_string(server.SrvListenPort),
        std::to_string(server.SrvDownWarningTime / 60),
    };
}

void EventActions::RunLocalProgram(const std::string& program, const std::string& parameters) {
    StartLocalProgram(BuildCommandArgv(program, parameters));
}

void EventActions::StartLocalProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return;
    // Scripts run with the server's rights: the shutdown they usually carry
    // out needs them, and a desktop user may not hold them.
    const bool script = argv.size() > 1 && argv[0] == "/bin/sh" && IsBatchScript(argv[1]);
    if (script || !platform_.IsVistaOrLater()) {
        platform_.RunProcess(argv);
    } else {
        RunInConsoleSessionOrOwn(argv);
    }
}

// Without a logged-on console user there is no session to start the program in, so it runs as a
// child of the server.
void EventActions::RunInConsoleSessionOrOwn(const std::vector<std::string>& argv) {
    if (platform_.IsConsoleUserLoggedOn()) {
        platform_.RunInConsoleSession(argv);
    } else {
        platform_.RunProcess(argv);
    }
}

// Uses default format settings, not ones taken from the setup: the date, a blank, then the time of
// the host's clock.
std::string EventActions::TimeStamp() {
    FormatSettings formats;
    const platform::LocalTime now = host_.Clock().LocalNow();
    return FormatDate(now, formats) + " " + FormatTime(now, formats);
}

// The runner keeps using host by reference, so the host must outlive it.
std::unique_ptr<EventActionRunner> MakeEventActionRunner(EventActionHost& host) {
    return std::make_unique<ServerEventActions>(host);
}

}  // namespace ondalink::server

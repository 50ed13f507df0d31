#pragma once

// The actions of an event's list (the "UPS Server" values Event<n>): a popup
// to the console user, a server log line, commands to remote-shutdown
// servers, a local program, a mail through the outside mail program, an
// entry in the system event log, and the local shutdown.
//
// Texts that carry data from the UPS or the settings (popups, remote
// messages, mail bodies) reach other programs only as single argv elements
// or as one scrambled protocol line: nothing is ever read by a shell.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/GlobalUtils.h"
#include "server/actions/RsClient.h"
#include "server/core/EventActionRunner.h"

namespace ondalink::server {

// The server's runner, built once at start. The host outlives it.
std::unique_ptr<EventActionRunner> MakeEventActionRunner(EventActionHost& host);

// The log line of the "$LOG" action: the scheduler prefix when the event is
// 10 or 11 and a scheduled shutdown or its warning is pending, the language
// text LOGS/<event number>, its "$" marks filled with the arguments.
std::string EventLogText(EventActionHost& host, int eventNumber, const StringList& arguments);

// The action list of an event (item 0 the event number, then the actions);
// nullptr when none is configured.
const StringList* FindEventActionList(const TSetupData& setup, int eventNumber);

// The popup text file: the language file with the extension ".msg".
std::string PopupFilePath(const std::string& languagePath);
// The popup icon of an event: 48 (warning) for 3, 4, 6, 8, 9, 12, 14, 16, 18
// and 20, 64 (information) for the other events up to 21, 0 above.
int PopupIcon(int eventNumber);

// The mail program under InstallPath.
inline constexpr std::string_view kMailProgram = "bin/quarvel";
// The message box program under InstallPath, and its older name.
inline constexpr std::string_view kMessageBoxProgram = "bin/Tolliver";
inline constexpr std::string_view kOldMessageBoxProgram = "bin/drennel";

// The values of the popup placeholders, in the order of MessagePlaceholders
// (#COMPUTER#, #LOCATION#, #UPSNAME#, #COMMDEVICE#, #TIMELEFT#,
// #LISTENPORT#, #DOWNWARNING#).
using PlaceholderValues = std::array<std::string, 7>;

// The language text of an event with its placeholders, "$" and "^" filled in
// one left-to-right pass over the text as read: each placeholder becomes its
// value, each "$" the next argument ("$" beyond the arguments stays), each
// "^" a CR. Inserted values are never scanned again, so a "$", "^" or "#...#"
// inside a host name, location, model name or argument stays as it is.
std::string ExpandEventText(std::string_view text, const PlaceholderValues& values, const StringList& arguments);

// The mail program's argv after the program itself: -a: server, -p: port,
// -l: login and -w: password (only with authentication), -s: sender,
// -r: recipient, -o: "Ondalink", -b: the body, -z. Each switch and its value
// form one element; the values are passed exactly as configured.
std::vector<std::string> MailArguments(const TEmailSetup& mail, const std::string& recipient, const std::string& body);

// What the actions ask of the machine. The server's implementation goes to
// the operating system; tests record the calls.
class ActionPlatform {
public:
    virtual ~ActionPlatform() = default;
    // The NT family (always on Linux); before it, "$MSLOG" does nothing.
    virtual bool IsWinNT() const = 0;
    // Vista or later (always on Linux): popups go to the console session and
    // carry no time stamp.
    virtual bool IsVistaOrLater() const = 0;
    // The computer's host name, upper case.
    virtual std::string ComputerName() const = 0;
    // The messenger service of the older systems (never on Linux).
    virtual bool IsMessengerRunning() = 0;
    virtual void SendNetMessage(const std::string& recipient, const std::string& sender, const std::string& text) = 0;
    // A user is logged on at the console and programs may be started there.
    virtual bool IsConsoleUserLoggedOn() = 0;
    // Starts argv as the console user, in that session, not waiting.
    virtual bool RunInConsoleSession(const std::vector<std::string>& argv) = 0;
    // Starts argv in the server's own context, not waiting.
    virtual bool RunProcess(const std::vector<std::string>& argv) = 0;
};

// The platform of this machine: its identity, logind's console session
// (platform::CurrentConsoleSession) and platform::SpawnProcess.
class SystemActionPlatform final : public ActionPlatform {
public:
    bool IsWinNT() const override;
    bool IsVistaOrLater() const override;
    std::string ComputerName() const override;
    bool IsMessengerRunning() override;
    void SendNetMessage(const std::string& recipient, const std::string& sender, const std::string& text) override;
    bool IsConsoleUserLoggedOn() override;
    bool RunInConsoleSession(const std::vector<std::string>& argv) override;
    bool RunProcess(const std::vector<std::string>& argv) override;
};

// The server's event actions. Every call comes with the server lock held
// (see EventActionHost); the references outlive the object.
class EventActions final : public EventActionRunner {
public:
    EventActions(EventActionHost& host, ActionPlatform& platform, RsCommandSender& remote);

    // ExecuteEventActions: runs the event's list in order; see
    // EventActionRunner. Unknown keywords are skipped; a failing action does
    // not stop the next one. The local shutdown of "$SHUTDOWN" comes once
    // the remote commands the list sent before it have been sent or have
    // failed (RsCommandSender::AfterCommands); the actions after it do not
    // wait.
    bool RunEventActions(int eventNumber, const StringList& arguments, bool shutdownWanted) override;

    // ReadPopupText with the arguments: the event's text of the ".msg" file,
    // expanded by ExpandEventText.
    std::string PopupText(int eventNumber, const StringList& arguments);
    // The placeholder values as they stand now.
    PlaceholderValues CurrentPlaceholderValues();
    // RunLocalProgram (not waiting): program and parameters become an argv
    // (BuildCommandArgv: a program file is taken whole, anything else split
    // by the quote-aware tokenizer, a batch script run by /bin/sh). A batch
    // script runs in the server's own context; any other program in the
    // console user's session when one is there, otherwise in the server's.
    void RunLocalProgram(const std::string& program, const std::string& parameters);

private:
    // remoteSent: the tickets of the remote commands the list queued
    // before this action; a remote action adds its own.
    void RunAction(const StringList& action, int eventNumber, const StringList& arguments, const std::string& stamp,
                   bool& shutdownWanted, std::vector<RsTicket>& remoteSent);
    void ShowPopup(const StringList& action, int eventNumber, const StringList& arguments, const std::string& stamp);
    void SendMail(const std::string& recipient, int eventNumber, const StringList& arguments, const std::string& stamp);
    void WriteEventLog(const std::string& kind, int eventNumber, const StringList& arguments);
    // "$SHUTDOWN": for event 10, the local shutdown once the remote
    // commands sent before it (remoteSent, and those carried from a list
    // whose "$SHUTDOWN" asked for event 10) have ended.
    void RunShutdown(int eventNumber, bool& shutdownWanted, const std::vector<RsTicket>& remoteSent);
    // Starts the argv of a local program as RunLocalProgram says.
    void StartLocalProgram(const std::vector<std::string>& argv);
    // Starts argv in the console session when a user is there, else in the
    // server's own context.
    void RunInConsoleSessionOrOwn(const std::vector<std::string>& argv);
    std::string TimeStamp();

    EventActionHost& host_;
    ActionPlatform& platform_;
    RsCommandSender& remote_;
    // Remote commands of lists whose "$SHUTDOWN" asked for event 10, still
    // outstanding when they were noted; event 10's local shutdown waits for
    // them too.
    std::vector<RsTicket> carriedToShutdown_;
};

}  // namespace ondalink::server

#pragma once

// What the programs need from the operating system beyond files and the
// registry: version tests and texts, starting programs (plainly, through the
// desktop's opener, elevated, or in the console user's session), the suite's
// message boxes, single-instance control, the fixed number and date formats
// and the window-class helpers. Everything goes through platform/.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/OsIdentity.h"

namespace ondalink {

// ---- Constants -----------------------------------------------------------

// Title of the suite's modal boxes.
inline constexpr const char* kProductTitle = "Ondalink";
inline constexpr const char* kInvalidSetupText =
    "Invalid setup.\r\n Pls. uninstall and then install this software again.";

// Message box flags: one button set, one icon, and modality.
enum MessageBoxFlags : unsigned {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbAbortRetryIgnore = 0x2,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbRetryCancel = 0x5,
    kMbButtonMask = 0xF,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
    kMbIconMask = 0xF0,
    kMbTaskModal = 0x2000,
};

// The button that answered a box.
enum MessageBoxAnswer : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
};

// Icon numbers of the boxes and of the message box program; 36 asks yes/no.
inline constexpr int kIconError = 16;
inline constexpr int kIconWarning = 48;
inline constexpr int kIconInformation = 64;
inline constexpr int kIconYesNoQuestion = 36;

// Show modes of started programs. Linux programs choose their own first
// window, so the mode is passed along for the record only.
enum ShowMode : int { kSwHide = 0, kSwShowNormal = 1, kSwShowDefault = 10 };

// ---- Version and system information ----------------------------------------

// The version record of the NT family's GetVersionEx (single-byte form).
struct OsVersionInfo {
    uint32_t size = 148;
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    uint32_t platformId = 0;
    char csdVersion[128] = {};
};
static_assert(sizeof(OsVersionInfo) == 148);

// True on the NT family (platform id 2): always on Linux.
bool IsWinNT();
bool IsWinNT(const platform::OsIdentity& identity);
// Fills info from this machine's identity (Linux: the kernel's numbers, the
// NT platform id); true on success.
bool GetOSVersionInfo(OsVersionInfo& info);
// True when the version is readable and its major version is above 5; a
// Linux identity always counts as Vista or later, whatever its kernel number.
bool IsVistaOrLater();
bool IsVistaOrLater(const platform::OsIdentity& identity);
// "Version %d.%d.%d  (Build %d)" from the program's version record; empty
// when the file has none (or cannot be read).
std::string GetFileVersionText(const std::string& file);
// The name, then " (Version <major>.<minor, two digits at least>.<build & 0xFFFF>"
// and ": <service-pack text>)" or ")" alone. The name comes from the Windows
// table ("Windows XP", ... "Not recognized"); a Linux identity shows its
// distribution name and kernel version instead.
std::string GetWindowsVersionText();
std::string GetWindowsVersionText(const platform::OsIdentity& identity);
// The Windows name of a version: "Windows NT", "Windows 2000", ... or "Not recognized".
std::string WindowsVersionName(const platform::OsIdentity& identity);
// The total physical memory in kilobytes, "1,234,567 KB" (fixed separators).
std::string GetPhysicalMemoryText();
// "<kilobytes with ',' every three digits> KB".
std::string FormatKilobytes(uint64_t kilobytes);

// ---- Starting programs ---------------------------------------------------

// The argv of a command line "command parameters", split with
// platform::SplitCommandLine, never by a shell. A command that names an
// existing file is taken whole (installation paths with blanks need no
// quotes); otherwise the whole line is split. A batch script (IsBatchScript)
// becomes ["/bin/sh", script, arguments...]. Empty when nothing is left.
std::vector<std::string> BuildCommandArgv(const std::string& command, const std::string& parameters);
// Starts the command line (BuildCommandArgv) in a session of its own; with
// wait, until it ends, without a time limit. hide changes nothing on Linux.
// True when the process was created.
bool RunProcess(const std::string& command, const std::string& parameters, bool wait, bool hide);
// Opens a file the way the desktop would, not waiting: a batch script runs as
// ["/bin/sh", file, parameters...], an executable file runs with the
// parameters (ignored when blank), anything else, a URL too, goes to
// xdg-open (which takes no parameters). False when the file does not exist
// (URLs excepted) or nothing could be started.
bool ShellOpen(const std::string& file, const std::string& parameters, int showMode);
// As ShellOpen, as root: through pkexec, which asks the desktop user for
// authorization. Only programs and batch scripts can be started elevated.
bool ShellOpenElevated(int showMode, const std::string& file, const std::string& parameters);
// ShellOpen of a document or web address (only its first 255 characters), shown normally.
void OpenDocument(const std::string& fileOrAddress);
// Starts the command line as the user at the console, in that user's
// graphical session (platform::CurrentConsoleSession), not waiting. True when
// the process was created.
bool RunInConsoleSession(const std::string& command, const std::string& parameters, int showMode);
// True when a user is logged on at the console and may be served from here.
bool IsConsoleUserLoggedOn();
// RunInConsoleSession when a console user is logged on, otherwise ShellOpen
// in the caller's own session. A batch script always takes the second road:
// scripts started by the servers need the server's rights (shutdown), which
// a desktop user may not hold. Reports nothing.
void RunInConsoleSessionOrShell(const std::string& command, const std::string& parameters, int showMode);

// ---- Message boxes -----------------------------------------------------------

// What a program with windows shows for the boxes of this unit. common/ has no
// user interface of its own: a Qt program installs one at start. Calls come
// from any thread; the implementation runs them in its user-interface thread.
class DesktopUi {
public:
    virtual ~DesktopUi() = default;
    // An application-modal box (caption as title, the flags' buttons and
    // icon, plain text) with the default arrow cursor and no hint shown;
    // the answer (kIdOk...), or 0 when it could not be shown.
    virtual int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // Shows a cursor over the whole application.
    virtual void SetCursor(int cursor) = 0;
    // Opens the help file at the topic of the context, then its contents.
    virtual void ShowHelp(const std::string& helpFile, int context) = 0;
    virtual void Beep() = 0;
};

// Screen cursors a program asks for.
inline constexpr int kCursorDefault = 0;
inline constexpr int kCursorHourGlass = -11;

// The one process-wide hook between this unit and a program's windows.
// Without an installed DesktopUi (console programs, servers, tests) a box's
// text goes to stderr and the box answers DefaultMessageBoxAnswer at once.
class DesktopUiHook {
public:
    static DesktopUiHook& Instance();
    // Installs ui (nullptr: back to stderr). The hook shares ownership.
    void Install(std::shared_ptr<DesktopUi> ui);
    std::shared_ptr<DesktopUi> Installed() const;
    // Records the screen cursor, shows it through the installed ui; the previous one.
    int ExchangeCursor(int cursor);

private:
    DesktopUiHook() = default;
    mutable std::mutex mutex_;
    std::shared_ptr<DesktopUi> ui_;
    int cursor_ = kCursorDefault;
};

// The answer of a box nobody can see: the one that changes nothing. OK for
// an OK box, Cancel where there is one, No for yes/no, Abort for
// abort/retry/ignore.
int DefaultMessageBoxAnswer(unsigned flags);
// A task-modal box without owner; the default cursor while it is shown, the
// previous one afterwards. Every "^" of the text is shown as a line break (a
// box cannot show a literal "^"). The button pressed; OK when showing fails.
// Every blocking box below comes through here.
int AppMessageBox(const std::string& text, const std::string& caption, unsigned flags);
// AppMessageBox titled "Ondalink".
int ProductMessageBox(const std::string& text, unsigned flags);
// A beep on the 9x family (never on Linux), then ProductMessageBox.
int BeepMessageBox(const std::string& text, unsigned flags);
// BeepMessageBox with Yes and No and the question icon; true for Yes.
bool AskYesNo(const std::string& text);
// AskYesNo of the text at section/key of the language file, its "^" shown as
// line breaks.
bool AskLangQuestion(const std::string& languageFile, std::string_view section, std::string_view key);
// Non-blocking: ShowMessageAsync with icon 16, 48 or 64; blocking: BeepMessageBox.
void ShowErrorMessage(const std::string& text, bool nonBlocking);
void ShowWarningMessage(const std::string& text, bool nonBlocking);
void ShowInfoMessage(const std::string& text, bool nonBlocking);
// The blocking error box "Invalid setup. ..." (kInvalidSetupText).
void ShowInvalidSetup();
// ShowMessageBoxAsync.
void ShowMessageAsync(const std::string& text, int icon);
// The arguments of the message box program: exactly "/M:" + text (unchanged,
// whatever it holds) and "/I:" + the icon number.
std::vector<std::string> MessageBoxArguments(const std::string& text, int icon);
// Starts bin/drennel under InstallPath with MessageBoxArguments, not waiting,
// in the caller's session. Nothing is started when InstallPath is not set:
// the text is then written to stderr. Failures are not reported.
void ShowMessageBoxAsync(const std::string& text, int icon);
// Starts bin/Tolliver under InstallPath with MessageBoxArguments in the
// console user's session, or in the caller's own when nobody is logged on at
// the console. Failures are not reported.
void ShowMessageBoxInSession(const std::string& text, int icon);

// ---- Instances and windows -------------------------------------------------

// A window found by its class: 0 when none. A restarted owner gets another handle.
using WindowHandle = uint64_t;

// The window of that class registered by a running program, or 0.
WindowHandle FindWindowByClass(const std::string& className);
// The taskbar's window ("Shell_TrayWnd"). No Linux desktop registers one
// (tray icons come back by themselves after a panel restart), so 0.
WindowHandle FindTaskbarWindow();
// True when a taskbar window exists and differs from remembered, which then takes it.
bool TaskbarWindowChanged(WindowHandle& remembered);
// Asks the window of the class to close, then waits until it is gone
// (checked every 100 ms, at most 30 s).
void CloseWindowByClass(const std::string& className);
// Asks the window of the class to come to the front (restored when minimized).
void ActivatePreviousInstance(const std::string& className);
// Creates the named mutex objectName held by handle for the life of the
// program; true when no other instance holds it. Otherwise false, after a
// blocking error box of message (when not empty); when the mutex cannot be
// created at all, the box tells that instead.
bool CheckSingleInstance(platform::NamedMutex& handle, const std::string& objectName, const std::string& message);

// ---- Formats -----------------------------------------------------------------

// The number, date and time formats the suite writes, whatever the locale.
// Format letters (any case): d dd day, m mm month (in dates), yy yyyy year,
// h hh hour, n nn or m mm minute (in times), s ss second; "/" and ":" stand
// for the separators; any other character is copied.
struct FormatSettings {
    char decimalSeparator = '.';
    char thousandSeparator = ',';
    char dateSeparator = '/';
    char timeSeparator = ':';
    std::string shortDateFormat = "dd/MM/yyyy";
    std::string longDateFormat = "dd/MM/yyyy";
    std::string longTimeFormat = "hh:mm:ss";
};

// The fixed settings above.
void SetFixedFormatSettings(FormatSettings& settings);
// The date in the short date format ("31/12/2026").
std::string FormatDate(const platform::LocalTime& time, const FormatSettings& settings);
// The time in the long time format ("23:59:07").
std::string FormatTime(const platform::LocalTime& time, const FormatSettings& settings);

// Sets the screen cursor; previous receives the one shown before.
void SetScreenCursor(int& previous, int cursor);
// Shows the context's topic of the help file, then its contents (through the
// installed DesktopUi; nothing without one).
void ShowHelpContents(const std::string& helpFile, int context);
// Registration as a 9x service process; false: the NT family has no such thing.
bool RegisterAsService9x(bool registerService);

// ---- Shutdown helpers (shutdown program only) -------------------------------

// 4 when force, plus 2 when reboot, otherwise 8 when power-off, otherwise 1.
uint32_t ExitWindowsFlags(bool force, bool powerOff, bool reboot);
// Ends the machine's session with those flags (platform::ExitSession, which
// honours the dry-run and CI guards); true on success.
bool ExitWindowsDirect(bool force, bool powerOff, bool reboot);
// Nothing to do: the 9x pop-up window it closes does not exist on Linux.
void CloseWinPopup();

}  // namespace ondalink

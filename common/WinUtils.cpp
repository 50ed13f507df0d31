/*
 * Gives the suite its desktop and system services on Linux: version texts, program starts, message
 * boxes, single-instance locks, date formats and session exit. Program starts turn a command into
 * an argument vector first, then spawn it directly or hand it to the console user's session.
 * Blocking message boxes go through the DesktopUi held by DesktopUiHook, and without one they fall
 * back to stderr and a default answer. Non-blocking ones run a separate program found under the
 * installation folder. Windows and locks are looked up by name in an object folder derived from
 * that name.
 */
#include "common/WinUtils.h"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "common/GlobalUtils.h"
#include "common/RegUtils.h"
#include "platform/ConsoleSession.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Shutdown.h"
#include "platform/VersionNote.h"
#include "platform/WindowClass.h"

namespace ondalink {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTaskbarClass = "Shell_TrayWnd";

// InstallPath with its trailing '/', empty when unset or unreadable.
std::string InstallFolder() {
    // An exception from the lookup is turned into the same empty result as an unset path, so
    // callers need only test for an empty string.
    try {
        std::string folder = GetInstallPath(false);
        if (!folder.empty() && folder.back() != '/') {
            folder += '/';
        }
        return folder;
    } catch (const std::exception&) {
        return {};
    }
}

// Spaces and control characters count as blank, and so does an empty text. The unsigned char
// parameter matters: as signed values, bytes above 127 would be negative and pass for blanks.
bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' '; });
}

// Directories carry execute permission too, hence the test for a regular file. With the error_code
// overload a missing or unreadable path gives false instead of an exception.
bool IsExecutableFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// "scheme:..." with a scheme of two or more letters (a drive letter is not one).
bool LooksLikeUrl(std::string_view text) {
    // "mailto:x" has its colon at 6 and passes; "c:/x" has it at 1 and fails. Testing the colon
    // position first also guarantees that text[0] exists.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    return std::all_of(text.begin(), text.begin() + static_cast<long>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// Takes head by value, so the caller's vector stays as it was unless it is moved in.
std::vector<std::string> Concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// True means only that the program was started, even with wait set; its exit status is not looked
// at. An empty argv, the sign of "cannot be opened", gives false without a spawn.
bool Start(const std::vector<std::string>& argv, bool wait = false) {
    return !argv.empty() && platform::SpawnProcess(argv, {wait, {}, {}}).started;
}

// What ShellOpen runs for a file; empty when it cannot be opened.
std::vector<std::string> ShellOpenArgv(const std::string& file, const std::string& parameters) {
    std::vector<std::string> args =
        IsBlank(parameters) ? std::vector<std::string>{} : platform::SplitCommandLine(parameters);
    std::error_code ec;
    // Scripts come before the executable test so that they run through /bin/sh even without
    // execute permission. The order of the tests decides: script, program, then URL or existing
    // document.
    if (IsBatchScript(file)) {
        return fs::is_regular_file(file, ec) ? Concat({"/bin/sh", file}, args) : std::vector<std::string>{};
    }
    if (IsExecutableFile(file)) {
        return Concat({file}, args);
    }
    // The parameters are dropped here, because the opener gets just the document or URL. An empty
    // name never reaches file.front(), since it is neither a URL nor an existing path.
    if (LooksLikeUrl(file) || fs::exists(file, ec)) {
        // A name starting with '-' must not be read as an option of the opener.
        return {"xdg-open", file.front() == '-' ? "./" + file : file};
    }
    return {};
}

// Starts argv in the console user's session, else in the caller's own.
void RunArgvInConsoleSessionOrOwn(const std::vector<std::string>& argv) {
    platform::ConsoleSession& session = platform::CurrentConsoleSession();
    if (session.IsUserLoggedOn()) {
        session.Launch(argv);
    } else {
        Start(argv);
    }
}

void WriteToStderr(const std::string& caption, const std::string& text) {
    std::string line = caption + ": ";
    // Turns both "\r\n" and a lone "\r" into one "\n": "a\r\nb\rc" becomes three lines. Skipping
    // the "\n" after a "\r" prevents an empty line between them.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            line += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            line += text[i];
        }
    }
    line += '\n';
    // The whole message goes out in one call rather than piece by piece, and a failed write is
    // ignored because there is nowhere left to report it.
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

// The object folder where a named object or window class lives.
std::optional<std::string> ObjectDir(const std::string& name, std::string* error = nullptr) {
    return platform::PrepareObjectDir(platform::ScopeOfObject(name), error);
}

std::string TwoDigits(int value) {
    return fmt::format("{:02}", value);
}

// Reads the format as runs of the same letter, ignoring case, and replaces each run by a value.
// With 5 March 2024, "d/mm/yy" gives 5, 03 and 24 with the date separator between them. The
// separators come from the settings, not from the format text.
std::string FormatWith(std::string_view format, const platform::LocalTime& t, const FormatSettings& s,
                       bool timeContext) {
    std::string out;
    size_t i = 0;
    while (i < format.size()) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
        size_t run = 1;
        while (i + run < format.size() && std::tolower(static_cast<unsigned char>(format[i + run])) == c) {
            ++run;
        }
        bool two = run >= 2;
        switch (c) {
            case 'd':
                out += two ? TwoDigits(t.day) : std::to_string(t.day);
                break;
            case 'y':
                // Three or more letters give the four-digit year, one or two the last two digits:
                // 2024 becomes "2024" or "24".
                out += run >= 3 ? fmt::format("{:04}", t.year) : TwoDigits(t.year % 100);
                break;
            case 'h':
                out += two ? TwoDigits(t.hour) : std::to_string(t.hour);
                break;
            case 'n':
                out += two ? TwoDigits(t.minute) : std::to_string(t.minute);
                break;
            case 's':
                out += two ? TwoDigits(t.second) : std::to_string(t.second);
                break;
            case 'm': {
                // "m" is ambiguous: FormatDate passes timeContext false and gets the month,
                // FormatTime passes true and gets the minute. "n" means the minute in both.
                int value = timeContext ? t.minute : t.month;
                out += two ? TwoDigits(value) : std::to_string(value);
                break;
            }
            case '/':
                out.append(run, s.dateSeparator);
                break;
            case ':':
                out.append(run, s.timeSeparator);
                break;
            default:
                // Copies from the original format, not from the lower-cased c, so literal text
                // keeps its case.
                out.append(format.substr(i, run));
                break;
        }
        i += run;
    }
    return out;
}

}  // namespace

// ---- Version and system information ----------------------------------------

bool IsWinNT(const platform::OsIdentity& identity) {
    return identity.platformId == platform::OsIdentity::kWinNT;
}

bool IsWinNT() {
    return IsWinNT(platform::CurrentOsIdentity());
}

bool GetOSVersionInfo(OsVersionInfo& info) {
    const platform::OsIdentity& id = platform::CurrentOsIdentity();
    info = OsVersionInfo{};
    info.majorVersion = id.majorVersion;
    info.minorVersion = id.minorVersion;
    info.buildNumber = id.buildNumber;
    info.platformId = id.platformId;
    // strncpy adds no terminator when the text fills the count. Copying one byte less than the
    // array leaves the last byte as the reset above set it, so a long text is cut but still ends
    // in zero.
    std::strncpy(info.csdVersion, id.csdVersion.c_str(), sizeof info.csdVersion - 1);
    return true;
}

bool IsVistaOrLater(const platform::OsIdentity& identity) {
    // Linux counts as later whatever its version number; otherwise major 5 (2000, XP, 2003) gives
    // false and 6 gives true.
    return identity.IsLinux() || identity.majorVersion > 5;
}

bool IsVistaOrLater() {
    return IsVistaOrLater(platform::CurrentOsIdentity());
}

std::string GetFileVersionText(const std::string& file) {
    auto version = platform::ReadFileVersion(file);
    if (!version) {
        return {};
    }
    return fmt::format("Version {}.{}.{}  (Build {})", version->Major(), version->Minor(), version->Patch(),
                       version->Build());
}

// Within the NT platform, major 4 matches with any minor number, while majors 5 and 6 need a
// listed minor. A pair outside the table, such as 6.1, falls through to the last return.
std::string WindowsVersionName(const platform::OsIdentity& id) {
    const uint32_t major = id.majorVersion;
    const uint32_t minor = id.minorVersion;
    if (id.platformId == platform::OsIdentity::kWinNT) {
        if (major == 4) return "Windows NT";
        if (major == 5 && minor == 0) return "Windows 2000";
        if (major == 5 && minor == 1) return "Windows XP";
        if (major == 5 && minor == 2) return "Windows 2003";
        if (major == 6 && minor == 0) return "Windows Vista";
    } else if (id.platformId == platform::OsIdentity::kWin9x && major == 4) {
        if (minor == 0) return "Windows 95";
        if (minor == 10) return "Windows 98";
        if (minor == 90) return "Windows ME";
    }
    return "Not recognized";
}

std::string GetWindowsVersionText(const platform::OsIdentity& id) {
    std::string name = id.IsLinux() ? id.distribution : WindowsVersionName(id);
    // Only the low 16 bits of the build are shown, because Windows 9x stores the version in the
    // high word: 67766446 (0x040A08AE) gives 2222. The parenthesis stays open here; the return
    // closes it, after the csdVersion text if there is one.
    std::string text =
        fmt::format("{} (Version {}.{:02}.{}", name, id.majorVersion, id.minorVersion, id.buildNumber & 0xFFFF);
    return text + (id.csdVersion.empty() ? ")" : ": " + id.csdVersion + ")");
}

std::string GetWindowsVersionText() {
    return GetWindowsVersionText(platform::CurrentOsIdentity());
}

std::string FormatKilobytes(uint64_t kilobytes) {
    std::string digits = std::to_string(kilobytes);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Puts a separator wherever the number of digits left is a multiple of three, but not
        // before the first: 1234567 is split before indexes 1 and 4, giving the groups 1, 234 and
        // 567.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += FormatSettings{}.thousandSeparator;
        }
        out += digits[i];
    }
    return out + " KB";
}

std::string GetPhysicalMemoryText() {
    // Whole kilobytes, rounded down: 8 GiB becomes 8388608 before grouping.
    return FormatKilobytes(platform::PhysicalMemoryBytes() / 1024);
}

// ---- Starting programs ---------------------------------------------------

std::vector<std::string> BuildCommandArgv(const std::string& command, const std::string& parameters) {
    std::vector<std::string> argv;
    std::error_code ec;
    // A command that names an existing file is kept as one argument, so a path with spaces stays
    // whole. Otherwise it may carry its own arguments: "tool -x" with parameters "y" is split as
    // "tool -x y".
    if (!command.empty() && fs::is_regular_file(command, ec)) {
        argv = Concat({command}, platform::SplitCommandLine(parameters));
    } else {
        argv = platform::SplitCommandLine(parameters.empty() ? command : command + " " + parameters);
    }
    // Tested after the split, so a script is recognised in both branches. It then becomes the
    // first argument of /bin/sh and needs no execute permission.
    if (!argv.empty() && IsBatchScript(argv[0])) {
        argv.insert(argv.begin(), "/bin/sh");
    }
    return argv;
}

bool RunProcess(const std::string& command, const std::string& parameters, bool wait, bool hide) {
    (void)hide;  // a started program's windows are its own matter on Linux
    return Start(BuildCommandArgv(command, parameters), wait);
}

bool ShellOpen(const std::string& file, const std::string& parameters, int showMode) {
    (void)showMode;
    // The empty-name test comes first; a name that cannot be opened yields an empty argv, which
    // Start turns into false.
    return !file.empty() && Start(ShellOpenArgv(file, parameters));
}

bool ShellOpenElevated(int showMode, const std::string& file, const std::string& parameters) {
    (void)showMode;
    if (file.empty()) {
        return false;
    }
    std::error_code ec;
    // pkexec changes the working directory before it runs the program, so a relative path would no
    // longer lead to the same file.
    std::string absolute = fs::absolute(file, ec).string();
    // Only scripts and executables may be started elevated; documents and URLs, which ShellOpen
    // would pass to the opener, are refused.
    if (ec || !(IsBatchScript(file) || IsExecutableFile(file))) {
        return false;
    }
    std::vector<std::string> argv = ShellOpenArgv(absolute, parameters);
    return !argv.empty() && Start(Concat({"pkexec"}, argv));
}

void OpenDocument(const std::string& fileOrAddress) {
    // Uses at most the first 255 bytes of the name, and drops the result, so a caller cannot tell
    // whether anything opened.
    ShellOpen(fileOrAddress.substr(0, 255), "", kSwShowNormal);
}

bool RunInConsoleSession(const std::string& command, const std::string& parameters, int showMode) {
    (void)showMode;
    std::vector<std::string> argv = BuildCommandArgv(command, parameters);
    return !argv.empty() && platform::CurrentConsoleSession().Launch(argv);
}

bool IsConsoleUserLoggedOn() {
    return platform::CurrentConsoleSession().IsUserLoggedOn();
}

void RunInConsoleSessionOrShell(const std::string& command, const std::string& parameters, int showMode) {
    // Scripts go through ShellOpen, in the caller's own session, even when a console user is
    // logged on. Everything else does so only when nobody is. The outcome is not reported in
    // either case.
    if (!IsBatchScript(command) && IsConsoleUserLoggedOn()) {
        RunInConsoleSession(command, parameters, showMode);
    } else {
        ShellOpen(command, parameters, showMode);
    }
}

// ---- Message boxes -----------------------------------------------------------

DesktopUiHook& DesktopUiHook::Instance() {
    // One hook per process, created on first use; the language makes that initialisation
    // thread-safe.
    static DesktopUiHook hook;
    return hook;
}

void DesktopUiHook::Install(std::shared_ptr<DesktopUi> ui) {
    std::lock_guard lock(mutex_);
    ui_ = std::move(ui);
}

std::shared_ptr<DesktopUi> DesktopUiHook::Installed() const {
    // Returns a shared owner, so the interface stays alive for the caller even if Install replaces
    // it in the meantime.
    std::lock_guard lock(mutex_);
    return ui_;
}

int DesktopUiHook::ExchangeCursor(int cursor) {
    std::shared_ptr<DesktopUi> ui;
    int previous;
    {
        // The lock covers only the swap and the copy of ui_. SetCursor runs after it is released,
        // so an interface that calls back into the hook does not block on this mutex. The cursor
        // is remembered even when no interface is installed.
        std::lock_guard lock(mutex_);
        previous = cursor_;
        cursor_ = cursor;
        ui = ui_;
    }
    if (ui) {
        ui->SetCursor(cursor);
    }
    return previous;
}

int DefaultMessageBoxAnswer(unsigned flags) {
    // The answer when nobody can be asked: Cancel, No or Abort where the box offers one, so a
    // question never counts as agreed to. Masking leaves just the button set, without icon and
    // other flags.
    switch (flags & kMbButtonMask) {
        case kMbOkCancel:
        case kMbYesNoCancel:
        case kMbRetryCancel:
            return kIdCancel;
        case kMbYesNo:
            return kIdNo;
        case kMbAbortRetryIgnore:
            return kIdAbort;
        default:
            return kIdOk;
    }
}

int AppMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    // Most box texts are language texts, whose "^" is a line break; doing it
    // here means no caller can forget it.
    const std::string shown = ExpandLineBreaks(text);
    DesktopUiHook& hook = DesktopUiHook::Instance();
    std::shared_ptr<DesktopUi> ui = hook.Installed();
    if (!ui) {
        WriteToStderr(caption, shown);
        return DefaultMessageBoxAnswer(flags);
    }
    // Shows the default cursor while the box is up, then puts back the one that was set before,
    // such as a busy cursor.
    int previous = hook.ExchangeCursor(kCursorDefault);
    int answer = ui->ShowMessageBox(shown, caption, flags | kMbTaskModal);
    hook.ExchangeCursor(previous);
    // Zero is not a button, so it is reported as OK; callers then always get a usable answer.
    return answer == 0 ? kIdOk : answer;
}

int ProductMessageBox(const std::string& text, unsigned flags) {
    return AppMessageBox(text, kProductTitle, flags);
}

namespace {
void BeepOn9x() {
    if (!IsWinNT()) {
        if (auto ui = DesktopUiHook::Instance().Installed()) {
            ui->Beep();
        }
    }
}
}  // namespace

int BeepMessageBox(const std::string& text, unsigned flags) {
    BeepOn9x();
    return ProductMessageBox(text, flags);
}

bool AskYesNo(const std::string& text) {
    // Without an interface the default answer to a yes/no box is No, so this returns false.
    return BeepMessageBox(text, kIconYesNoQuestion) == kIdYes;
}

bool AskLangQuestion(const std::string& languageFile, std::string_view section, std::string_view key) {
    BeepOn9x();
    return AskYesNo(ReadLangText(languageFile, section, key));
}

namespace {
void ShowWithIcon(const std::string& text, bool nonBlocking, int icon) {
    // The non-blocking way starts a separate program and returns at once, for callers that must
    // not wait for a user. The other way returns only after the box is answered.
    if (nonBlocking) {
        ShowMessageAsync(text, icon);
    } else {
        BeepMessageBox(text, static_cast<unsigned>(icon));
    }
}
}  // namespace

void ShowErrorMessage(const std::string& text, bool nonBlocking) {
    ShowWithIcon(text, nonBlocking, kIconError);
}

void ShowWarningMessage(const std::string& text, bool nonBlocking) {
    ShowWithIcon(text, nonBlocking, kIconWarning);
}

void ShowInfoMessage(const std::string& text, bool nonBlocking) {
    ShowWithIcon(text, nonBlocking, kIconInformation);
}

void ShowInvalidSetup() {
    ShowErrorMessage(kInvalidSetupText, false);
}

void ShowMessageAsync(const std::string& text, int icon) {
    ShowMessageBoxAsync(text, icon);
}

std::vector<std::string> MessageBoxArguments(const std::string& text, int icon) {
    // Each element is one argument and passes through no shell, so spaces and quotes in the text
    // need no escaping.
    return {"/M:" + text, "/I:" + std::to_string(icon)};
}

void ShowMessageBoxAsync(const std::string& text, int icon) {
    // Without InstallPath the path would be relative to wherever the caller
    // runs: start nothing rather than an unknown program. The text still goes
    // to stderr, where the message box program itself would put it without
    // a display: a server that cannot find its installation must say so.
    std::string folder = InstallFolder();
    if (!folder.empty()) {
        Start(Concat({folder + "bin/drennel"}, MessageBoxArguments(text, icon)));
    } else {
        WriteToStderr(kProductTitle, text);
    }
}

void ShowMessageBoxInSession(const std::string& text, int icon) {
    // Unlike ShowMessageBoxAsync, this drops the message when the installation folder is unknown.
    // Otherwise the program starts in the console user's session, or in the caller's own when
    // nobody is logged on.
    std::string folder = InstallFolder();
    if (!folder.empty()) {
        RunArgvInConsoleSessionOrOwn(Concat({folder + "bin/Tolliver"}, MessageBoxArguments(text, icon)));
    }
}

// ---- Instances and windows -------------------------------------------------

WindowHandle FindWindowByClass(const std::string& className) {
    // Zero means that no such window exists. Otherwise the handle is the stamp of the owner, or 1
    // when the stamp cannot be had; it serves for comparison, not as a pointer.
    auto dir = ObjectDir(className);
    if (!dir || !platform::WindowClassExists(*dir, className)) {
        return 0;
    }
    // An owner whose socket cannot be looked at still exists.
    return platform::WindowClassOwnerStamp(*dir, className).value_or(1);
}

WindowHandle FindTaskbarWindow() {
    return FindWindowByClass(kTaskbarClass);
}

bool TaskbarWindowChanged(WindowHandle& remembered) {
    WindowHandle current = FindTaskbarWindow();
    // A missing taskbar leaves remembered alone, so its return is noticed once. With 7 remembered,
    // a lookup of 0 gives false, then 9 gives true and is stored, and the next 9 gives false.
    if (current == 0 || current == remembered) {
        return false;
    }
    remembered = current;
    return true;
}

void CloseWindowByClass(const std::string& className) {
    if (auto dir = ObjectDir(className)) {
        platform::CloseWindowByClass(*dir, className);
    }
}

void ActivatePreviousInstance(const std::string& className) {
    if (auto dir = ObjectDir(className)) {
        platform::SendWindowCommand(*dir, className, platform::WindowCommand::Activate);
    }
}

// The lock is taken into the caller's handle, so that object has to outlive the work it protects.
// False covers both another running instance and a failed lock; an empty message keeps both
// silent.
bool CheckSingleInstance(platform::NamedMutex& handle, const std::string& objectName, const std::string& message) {
    std::string error;
    auto dir = ObjectDir(objectName, &error);
    // Without an object folder no lock is tried; the status is Failed and error keeps the reason
    // from ObjectDir for the message below.
    platform::AcquireStatus status =
        dir ? handle.TryAcquire(*dir, objectName, &error) : platform::AcquireStatus::Failed;
    if (status == platform::AcquireStatus::Acquired) {
        return true;
    }
    if (!message.empty()) {
        // "Already running" would be wrong when the lock itself failed.
        ShowErrorMessage(status == platform::AcquireStatus::Busy
                             ? message
                             : fmt::format("Cannot create the instance lock {}: {}", objectName, error),
                         false);
    }
    return false;
}

// ---- Formats -----------------------------------------------------------------

void SetFixedFormatSettings(FormatSettings& settings) {
    settings = FormatSettings{};
}

std::string FormatDate(const platform::LocalTime& time, const FormatSettings& settings) {
    return FormatWith(settings.shortDateFormat, time, settings, false);
}

std::string FormatTime(const platform::LocalTime& time, const FormatSettings& settings) {
    return FormatWith(settings.longTimeFormat, time, settings, true);
}

void SetScreenCursor(int& previous, int cursor) {
    // Hands back the old cursor through previous; a second call with that value as cursor restores
    // it.
    previous = DesktopUiHook::Instance().ExchangeCursor(cursor);
}

void ShowHelpContents(const std::string& helpFile, int context) {
    if (auto ui = DesktopUiHook::Instance().Installed()) {
        ui->ShowHelp(helpFile, context);
    }
}

bool RegisterAsService9x(bool registerService) {
    (void)registerService;
    return false;
}

// ---- Shutdown helpers --------------------------------------------------------

uint32_t ExitWindowsFlags(bool force, bool powerOff, bool reboot) {
    // Reboot takes precedence over powerOff: with both set, the result holds kExitReboot and not
    // kExitPowerOff. With neither, it is a plain shutdown, and force is added in all three cases.
    uint32_t flags = force ? uint32_t{platform::kExitForce} : 0u;
    if (reboot) {
        return flags | platform::kExitReboot;
    }
    return flags | (powerOff ? platform::kExitPowerOff : platform::kExitShutdown);
}

bool ExitWindowsDirect(bool force, bool powerOff, bool reboot) {
    return platform::ExitSession(ExitWindowsFlags(force, powerOff, reboot));
}

void CloseWinPopup() {}

}  // namespace ondalink

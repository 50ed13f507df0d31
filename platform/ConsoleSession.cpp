/*
 * Finds the user at the active graphical session of seat0 and starts programs there, or imitates
 * that for tests. A lookup loads libsystemd once, asks logind for the session, then adds what the
 * user database and the runtime folder tell; the resulting facts become the environment and
 * identity of the new process. Nothing about the session is cached: each question and each launch
 * looks it up anew, and only the loaded functions are kept. The fake takes its answers from
 * environment variables and logs launches instead of spawning.
 */
#include "platform/ConsoleSession.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/Process.h"
#include "platform/SharedLibrary.h"

namespace ondalink::platform {

namespace {

namespace fs = std::filesystem;

// A string that sd-login allocated with malloc.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using SdString = std::unique_ptr<char, FreeDeleter>;

// Copies the text, or gives an empty string when the call delivered none; s still owns the buffer
// and frees it.
std::string Take(SdString& s) {
    return s ? std::string(s.get()) : std::string();
}

bool IsSocket(const fs::path& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a socket does not count.
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::vector<gid_t> SupplementaryGroups(const std::string& user, gid_t gid) {
    int count = 32;
    std::vector<gid_t> groups;
    for (int attempt = 0; attempt < 4; ++attempt) {
        groups.resize(static_cast<size_t>(count));
        // getgrouplist reads n as the room in the buffer and writes back the number of groups, so
        // it needs a fresh copy on each try.
        int n = count;
        if (::getgrouplist(user.c_str(), gid, groups.data(), &n) >= 0) {
            groups.resize(static_cast<size_t>(n));
            return groups;
        }
        // n now holds the size needed; a user in more than 64k groups is not served.
        count = std::clamp(n, count + 1, 65536);
    }
    // With no complete list after the last try, the program gets the primary group alone.
    return {gid};
}

// The sd-login functions the lookup calls, from libsystemd loaded at the
// first lookup. The types come from the library's own header, so a wrong
// prototype fails to compile.
struct SdLogin {
    // The pointers below lead into this library, so it has to live as long as they are used.
    SharedLibrary library;
    decltype(&::sd_seat_get_active) seatGetActive = nullptr;
    decltype(&::sd_session_is_active) sessionIsActive = nullptr;
    decltype(&::sd_session_get_type) sessionGetType = nullptr;
    decltype(&::sd_session_get_class) sessionGetClass = nullptr;
    decltype(&::sd_session_get_display) sessionGetDisplay = nullptr;

    bool Complete() const {
        return seatGetActive && sessionIsActive && sessionGetType && sessionGetClass && sessionGetDisplay;
    }
};

// logind's view of seat0, read through sd-login.
class LogindConsoleSession final : public ConsoleSession {
public:
    explicit LogindConsoleSession(std::string libraryName) : libraryName_(std::move(libraryName)) {}

    bool IsUserLoggedOn() override {
        auto facts = Find();
        return facts && MayStartAs(facts->uid);
    }

    bool Launch(const std::vector<std::string>& argv) override {
        // Looked up again even if IsUserLoggedOn was just asked, because the user may have logged
        // out or changed in between.
        auto facts = Find();
        if (!facts || !MayStartAs(facts->uid) || argv.empty()) {
            return false;
        }
        const char* lang = std::getenv("LANG");
        SpawnOptions options;
        options.environment = ConsoleSessionEnvironment(*facts, lang ? lang : "");
        // Past MayStartAs a differing uid means this process is root, which can take on the user's
        // identity. When the uid is already the user's own there is nothing to switch, and an
        // ordinary process could not set groups anyway.
        if (::geteuid() != facts->uid) {
            options.runAs =
                RunAsUser{facts->uid, facts->gid, SupplementaryGroups(facts->userName, facts->gid), facts->home};
        }
        return SpawnProcess(argv, options).started;
    }

private:
    static bool MayStartAs(uid_t uid) { return ::geteuid() == 0 || ::geteuid() == uid; }

    // The functions, loaded once; nullptr when the library or one of them is
    // missing (told once on stderr): then no console user counts as logged on.
    const SdLogin* Load() {
        std::call_once(loadOnce_, [this] {
            auto loaded = std::make_unique<SdLogin>(SdLogin{SharedLibrary(libraryName_)});
            if (loaded->library.Loaded()) {
                auto& lib = loaded->library;
                loaded->seatGetActive = lib.Function<decltype(&::sd_seat_get_active)>("sd_seat_get_active");
                loaded->sessionIsActive = lib.Function<decltype(&::sd_session_is_active)>("sd_session_is_active");
                loaded->sessionGetType = lib.Function<decltype(&::sd_session_get_type)>("sd_session_get_type");
                loaded->sessionGetClass = lib.Function<decltype(&::sd_session_get_class)>("sd_session_get_class");
                loaded->sessionGetDisplay = lib.Function<decltype(&::sd_session_get_display)>("sd_session_get_display");
            }
            if (!loaded->Complete()) {
                fmt::print(stderr, "no console session lookup: {} ({}); no console user counts as logged on\n",
                           libraryName_, loaded->library.Error());
                // A normal return completes the once_flag, so a failed load is neither retried nor
                // reported again, and sdLogin_ stays null.
                return;
            }
            // Published only when every function was found, so callers of Load need just one null
            // check.
            sdLogin_ = std::move(loaded);
        });
        return sdLogin_.get();
    }

    // Gathers the facts in order of need: active session, its type and class, the account, then
    // the runtime folder. Failing at the session or the account gives nothing; a missing display
    // or runtime folder only leaves its fields empty.
    std::optional<ConsoleSessionFacts> Find() {
        const SdLogin* sd = Load();
        if (sd == nullptr) {
            return std::nullopt;
        }
        char* raw = nullptr;
        uid_t uid = 0;
        if (sd->seatGetActive("seat0", &raw, &uid) < 0 || raw == nullptr) {
            return std::nullopt;
        }
        // Owned from here on, so each early return below frees the session name.
        SdString session(raw);
        // Zero means inactive and a negative value is an error; both count as nobody there.
        if (sd->sessionIsActive(session.get()) <= 0) {
            return std::nullopt;
        }
        ConsoleSessionFacts facts;
        facts.uid = uid;
        // raw still points at the session name, which session now owns. If the next call failed
        // without writing to raw, a second owner would free the same memory again, hence the reset
        // before each call.
        raw = nullptr;
        sd->sessionGetType(session.get(), &raw);
        SdString type(raw);
        facts.type = Take(type);
        raw = nullptr;
        sd->sessionGetClass(session.get(), &raw);
        SdString sessionClass(raw);
        // A greeter or lock screen is not a user's desktop.
        if (!IsGraphicalSessionType(facts.type) || Take(sessionClass) != "user") {
            return std::nullopt;
        }
        // The result is not checked, since a session may have no X11 display; the environment then
        // goes without DISPLAY.
        raw = nullptr;
        sd->sessionGetDisplay(session.get(), &raw);
        SdString display(raw);
        facts.display = Take(display);

        struct passwd pw {};
        struct passwd* found = nullptr;
        std::vector<char> buf(16384);
        // An unknown uid is reported as success with found left null, so both have to be tested.
        if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
            return std::nullopt;
        }
        // The strings in pw point into buf, which ends with this call, so they are copied into
        // facts.
        facts.gid = pw.pw_gid;
        facts.userName = pw.pw_name;
        facts.home = pw.pw_dir ? pw.pw_dir : "";
        facts.shell = pw.pw_shell ? pw.pw_shell : "";

        // logind keeps every user's runtime folder at this fixed place.
        fs::path runtime = "/run/user/" + std::to_string(uid);
        std::error_code ec;
        // The error_code overload turns a missing folder into a plain false instead of an
        // exception.
        if (fs::is_directory(runtime, ec)) {
            facts.runtimeDir = runtime.string();
            std::vector<std::string> sockets;
            for (const auto& entry : fs::directory_iterator(runtime, ec)) {
                if (IsSocket(entry.path())) {
                    sockets.push_back(entry.path().filename().string());
                }
            }
            facts.waylandSocket = PickWaylandSocket(sockets);
            facts.hasBusSocket = IsSocket(runtime / "bus");
        }
        return facts;
    }

    std::string libraryName_;
    std::once_flag loadOnce_;
    // Null until Load succeeds, and not replaced after that.
    std::unique_ptr<SdLogin> sdLogin_;
};

class FakeConsoleSession final : public ConsoleSession {
public:
    bool IsUserLoggedOn() override {
        const char* user = std::getenv("ONDALINK_CONSOLE_SESSION_USER");
        return user != nullptr && std::string(user) == "present";
    }

    bool Launch(const std::vector<std::string>& argv) override {
        if (!IsUserLoggedOn() || argv.empty()) {
            return false;
        }
        const char* log = std::getenv("ONDALINK_CONSOLE_SESSION_LOG");
        // Without a log file the launch still counts as done.
        if (log == nullptr || *log == '\0') {
            return true;
        }
        std::string line = EncodeArgv(argv) + "\n";
        // O_APPEND puts each write at the current end of the file, also when several processes
        // share the log.
        int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        // One write per line, so launches from several threads never interleave.
        bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        return ok;
    }
};

}  // namespace

std::unique_ptr<ConsoleSession> MakeLogindConsoleSession(std::string libraryName) {
    return std::make_unique<LogindConsoleSession>(std::move(libraryName));
}

ConsoleSession& CurrentConsoleSession() {
    // Both backends are built at the first call, which is cheap because the logind one loads its
    // library only at a lookup. The variable is read on every call, so the choice can change while
    // the process runs.
    static FakeConsoleSession fake;
    static LogindConsoleSession logind{kSdLoginLibrary};
    const char* backend = std::getenv("ONDALINK_CONSOLE_SESSION");
    if (backend != nullptr && std::string(backend) == "fake") {
        return fake;
    }
    return logind;
}

bool IsGraphicalSessionType(const std::string& type) {
    return type == "x11" || type == "wayland" || type == "mir";
}

std::vector<std::string> ConsoleSessionEnvironment(const ConsoleSessionFacts& facts, const std::string& callerLang) {
    std::vector<std::string> env = {
        "HOME=" + (facts.home.empty() ? std::string("/") : facts.home),
        "USER=" + facts.userName,
        "LOGNAME=" + facts.userName,
        "SHELL=" + (facts.shell.empty() ? std::string("/bin/sh") : facts.shell),
        "PATH=/usr/local/bin:/usr/bin:/bin",
    };
    if (!facts.display.empty()) {
        env.push_back("DISPLAY=" + facts.display);
    }
    // The Wayland socket and the bus are both found through the runtime folder, so they are left
    // out without it. With "/run/user/1000" the bus address becomes
    // "unix:path=/run/user/1000/bus", while WAYLAND_DISPLAY stays a bare name that clients resolve
    // against XDG_RUNTIME_DIR.
    if (!facts.runtimeDir.empty()) {
        env.push_back("XDG_RUNTIME_DIR=" + facts.runtimeDir);
        if (!facts.waylandSocket.empty()) {
            env.push_back("WAYLAND_DISPLAY=" + facts.waylandSocket);
        }
        if (facts.hasBusSocket) {
            env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + facts.runtimeDir + "/bus");
        }
    }
    if (!facts.type.empty()) {
        env.push_back("XDG_SESSION_TYPE=" + facts.type);
    }
    if (!callerLang.empty()) {
        env.push_back("LANG=" + callerLang);
    }
    return env;
}

std::string PickWaylandSocket(const std::vector<std::string>& runtimeEntries) {
    constexpr std::string_view prefix = "wayland-";
    std::string best;
    long bestNumber = -1;
    for (const auto& name : runtimeEntries) {
        // Refuses the bare prefix, which has no number, and anything longer than six characters
        // after it, so that stol below cannot overflow.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.size() > prefix.size() + 6) {
            continue;
        }
        std::string_view digits = std::string_view(name).substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        long number = std::stol(std::string(digits));
        // Compares numbers, not text: of "wayland-10" and "wayland-2" the second wins, though it
        // sorts later as a string. On a tie the earlier entry stays.
        if (bestNumber < 0 || number < bestNumber) {
            best = name;
            bestNumber = number;
        }
    }
    return best;
}

}  // namespace ondalink::platform

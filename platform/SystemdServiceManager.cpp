/*
 * Manages services as systemd units by writing unit files into one directory and running systemctl
 * through a replaceable runner. A service name first becomes a unit name, and an empty result
 * stops the operation before any command runs. Creating renders the whole unit text, writes it,
 * then reloads and enables; deleting disables, removes the file and reloads. State is read back
 * from the text of systemctl show, and starting and stopping check it before they act.
 */
#include "platform/SystemdServiceManager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "platform/Process.h"
#include "platform/ReplaceFile.h"

namespace ondalink::platform {
namespace {

constexpr const char* kSystemctl = "/usr/bin/systemctl";
// systemctl start and stop wait for the unit's own 30 s limits; this only
// catches a systemctl that hangs on its own.
constexpr int kSystemctlTimeoutMs = 45000;
constexpr size_t kMaxCapturedOutput = 64 * 1024;
// How long a systemctl stopped at its time limit gets between SIGTERM and SIGKILL.
constexpr int kKillGraceMs = 2000;

// Rejecting these keeps a name or path on its own line: a newline inside would begin a new
// directive in the unit file. The cast matters where char is signed, since UTF-8 bytes from 0x80
// up would be negative and pass for control characters.
bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Unit files expand "%x" specifiers everywhere and "$NAME" in ExecStart.
std::string EscapeSpecifiers(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Doubling makes the sign literal: "50% load" is written as "50%% load".
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// systemd refuses a program path holding quotes or backslashes, and expands
// only "%" specifiers in it ("$NAME" and "$$" stay as they are).
bool IsUsableProgramPath(std::string_view path) {
    return !path.empty() && path[0] == '/' && !HasControlCharacter(path) &&
           path.find_first_of("\"'\\") == std::string_view::npos;
}

// The quotes keep a path with spaces in one piece. Nothing inside needs a backslash escape,
// because IsUsableProgramPath must have accepted the path first.
std::string QuoteProgramPath(std::string_view path) {
    return "\"" + EscapeSpecifiers(path) + "\"";
}

// Finds the value of a "key=value" line. With key "LoadState", the line "LoadState=loaded" gives
// "loaded"; requiring '=' right after the key keeps a longer key with the same beginning from
// matching. A missing key and an empty value both give an empty string.
std::string ShowValue(std::string_view output, std::string_view key) {
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(pos, end - pos);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
            return std::string(line.substr(key.size() + 1));
        }
        pos = end + 1;
    }
    return {};
}

class SystemdServiceManager final : public ServiceManager {
public:
    SystemdServiceManager(std::string unitDir, CommandRunner runner)
        : unitDir_(std::move(unitDir)), runner_(std::move(runner)) {}

    int State(std::string_view name) override {
        const std::string unit = SystemdUnitName(name);
        if (unit.empty()) return kServiceUnknown;
        CommandOutput show = Systemctl({"show", "-p", "LoadState", "-p", "ActiveState", "-p", "SubState", unit});
        // A systemctl that fails or times out (-1) reads the same as a unit that does not exist.
        if (show.exitCode != 0) return kServiceUnknown;
        return SystemdServiceState(show.output);
    }

    bool Create(const ServiceConfig& config) override {
        const std::string unit = SystemdUnitName(config.name);
        const std::string text = SystemdUnitText(config);
        if (unit.empty() || text.empty()) return false;
        const std::filesystem::path file = UnitFile(unit);
        std::error_code ec;
        // The file test covers unitDir; the State test also catches a unit systemd knows from
        // another directory, which a new file could otherwise override.
        if (std::filesystem::exists(file, ec) || State(config.name) != kServiceUnknown) return false;
        if (!ReplaceFile(file.string(), text, 0644)) return false;
        // systemd keeps loaded units in memory, so it has to reload before it sees the new file.
        Systemctl({"daemon-reload"});
        if (Systemctl({"enable", "--quiet", unit}).exitCode != 0) {
            // Undoes the write, since a file left behind would make the next Create of this name
            // fail at the exists test.
            std::filesystem::remove(file, ec);
            Systemctl({"daemon-reload"});
            return false;
        }
        return true;
    }

    bool Delete(std::string_view name) override {
        const std::string unit = SystemdUnitName(name);
        if (unit.empty()) return false;
        const std::filesystem::path file = UnitFile(unit);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) return false;
        // Disabling comes before the removal because systemctl takes the links to delete from the
        // unit's [Install] section. Its result is not checked: the return value depends on the
        // file removal alone. A running service is not stopped here.
        Systemctl({"disable", "--quiet", unit});
        const bool removed = std::filesystem::remove(file, ec);
        Systemctl({"daemon-reload"});
        return removed;
    }

    bool Start(std::string_view name) override {
        // A unit waiting for its automatic restart counts as stopped, so it can be started at
        // once. An invalid name has already given kServiceUnknown, so the unit name below is never
        // empty.
        if (State(name) != kServiceStopped) return false;
        return Systemctl({"start", SystemdUnitName(name)}).exitCode == 0;
    }

    bool Stop(std::string_view name) override {
        const int state = State(name);
        // Both pending states pass, so a service still starting can be stopped.
        if (state == kServiceUnknown || state == kServiceStopped) return false;
        return Systemctl({"stop", SystemdUnitName(name)}).exitCode == 0;
    }

private:
    std::filesystem::path UnitFile(const std::string& unit) const { return std::filesystem::path(unitDir_) / unit; }

    CommandOutput Systemctl(std::vector<std::string> args) {
        args.insert(args.begin(), kSystemctl);
        return runner_(args);
    }

    std::string unitDir_;
    CommandRunner runner_;
};

}  // namespace

CommandOutput RunCommandCaptured(const std::vector<std::string>& argv, int timeoutMs) {
    SpawnOptions options;
    options.discardOutput = true;
    options.capture = CaptureOptions{kMaxCapturedOutput, timeoutMs, kKillGraceMs};
    SpawnResult run = SpawnProcess(argv, options);
    CommandOutput result;
    result.output = std::move(run.output);
    // A run cut off by the time limit gives -1 whatever its exit status, while the output captured
    // until then is still returned.
    result.exitCode = run.started && !run.timedOut ? run.exitStatus : -1;
    return result;
}

std::string SystemdUnitName(std::string_view serviceName) {
    // 200 characters plus the 8 of ".service" make 208, within systemd's limit of 255 for a unit
    // name.
    if (serviceName.empty() || serviceName.size() > 200) return {};
    // A letter or digit in front also keeps a name such as "-x" from reaching systemctl as an
    // option.
    if (!std::isalnum(static_cast<unsigned char>(serviceName[0]))) return {};
    for (char c : serviceName) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ':' && c != '_' && c != '.' && c != '-') {
            return {};
        }
    }
    return FoldServiceName(serviceName) + ".service";
}

std::string SystemdUnitText(const ServiceConfig& config) {
    const std::string description = config.displayName.empty() ? config.name : config.displayName;
    if (description.empty()) return {};
    // A trailing backslash would join the next line of the unit file.
    if (HasControlCharacter(description) || description.back() == '\\' || !IsUsableProgramPath(config.programPath)) {
        return {};
    }
    std::string unit = "[Unit]\nDescription=" + EscapeSpecifiers(description) + "\n";
    // Holds folded dependency names and the network target, so each is written once:
    // "LanmanServer" followed by "lanmanworkstation" gives a single Wants/After pair.
    std::set<std::string> seen;
    for (const auto& dependency : config.dependencies) {
        const std::string folded = FoldServiceName(dependency);
        if (!seen.insert(folded).second) continue;
        if (folded == "lanmanserver" || folded == "lanmanworkstation") {
            if (!seen.insert("network-online.target").second) continue;
            unit += "Wants=network-online.target\nAfter=network-online.target\n";
        } else if (folded == "eventlog") {
            // Ordering only: the journal socket is not pulled in by this unit.
            unit += "After=systemd-journald.socket\n";
        } else {
            const std::string other = SystemdUnitName(dependency);
            // One unusable dependency empties the whole text, which makes Create refuse the
            // service instead of installing it with a dependency missing.
            if (other.empty()) return {};
            // Requires pulls the other unit in but sets no order, so After is needed to have it
            // started first.
            unit += "Requires=" + other + "\nAfter=" + other + "\n";
        }
    }
    unit += "\n[Service]\nType=notify\nExecStart=" + QuoteProgramPath(config.programPath) +
            "\nKillMode=mixed\nTimeoutStartSec=30\nTimeoutStopSec=30\n";
    // A daemon that ended on its own (a crash, a signal, an exit code other
    // than 0) is started again: a UPS monitor that stays down watches
    // nothing. Five seconds apart, which keeps within systemd's default
    // start limit, so it never gives up.
    unit += "Restart=on-failure\nRestartSec=5\n";
    unit += "\n[Install]\nWantedBy=multi-user.target\n";
    return unit;
}

int SystemdServiceState(std::string_view showOutput) {
    const std::string load = ShowValue(showOutput, "LoadState");
    // An empty value means the output had no LoadState line, so nothing is known about the unit.
    if (load.empty() || load == "not-found") return kServiceUnknown;
    const std::string active = ShowValue(showOutput, "ActiveState");
    if (active == "active" || active == "reloading") return kServiceRunning;
    if (active == "activating") {
        return ShowValue(showOutput, "SubState") == "auto-restart" ? kServiceStopped : kServiceStartPending;
    }
    if (active == "deactivating") return kServiceStopPending;
    if (active == "inactive" || active == "failed") return kServiceStopped;
    return kServiceUnknown;
}

std::unique_ptr<ServiceManager> MakeSystemdServiceManager(std::string unitDir, CommandRunner runner) {
    // An empty runner selects the real systemctl.
    if (!runner) {
        runner = [](const std::vector<std::string>& argv) { return RunCommandCaptured(argv, kSystemctlTimeoutMs); };
    }
    return std::make_unique<SystemdServiceManager>(std::move(unitDir), std::move(runner));
}

}  // namespace ondalink::platform

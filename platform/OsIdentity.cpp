/*
 * Describes the running system: the distribution name from os-release text, version numbers from
 * the kernel release, and the amount of memory. The parsing functions work on text handed to them;
 * CurrentOsIdentity feeds them from the system once and keeps the result for the life of the
 * process. Sources that cannot be read lead to fallbacks, such as the name "Linux" or zeros,
 * rather than errors.
 */
#include "platform/OsIdentity.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace ondalink::platform {

namespace {

// The value of KEY=value in an os-release text: shell-like quoting, without
// any expansion.
std::string OsReleaseValue(std::string_view text, std::string_view key) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        // The key must start the line and be followed by '=', so NAME does not match PRETTY_NAME=.
        // The first matching line wins.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') {
            continue;
        }
        std::string_view raw = line.substr(key.size() + 1);
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ')) {
            raw.remove_suffix(1);
        }
        std::string value;
        char quote = 0;
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
            } else if (c == quote) {
                quote = 0;
            } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
                // Reached only outside single quotes, where a backslash is an ordinary character.
                // One at the very end of the value is kept as well.
                value += raw[++i];
            } else {
                value += c;
            }
        }
        return value;
    }
    return {};
}

// Takes one number and the dot after it off the front. "6.8.0-45" gives 6, 8 and 0 in three calls;
// the '-' then empties text, so later calls give 0. Missing digits or a number too large for 32
// bits also give 0.
uint32_t TakeNumber(std::string_view& text) {
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) {
        value = 0;
    }
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
    } else {
        text = {};
    }
    return value;
}

std::string ReadWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

std::string OsReleaseName(std::string_view osReleaseText) {
    std::string name = OsReleaseValue(osReleaseText, "PRETTY_NAME");
    if (name.empty()) {
        name = OsReleaseValue(osReleaseText, "NAME");
    }
    return name.empty() ? "Linux" : name;
}

OsIdentity LinuxIdentity(std::string_view osReleaseText, std::string_view kernelRelease) {
    OsIdentity id;
    id.platformId = OsIdentity::kWinNT;
    id.distribution = OsReleaseName(osReleaseText);
    id.majorVersion = TakeNumber(kernelRelease);
    id.minorVersion = TakeNumber(kernelRelease);
    id.buildNumber = TakeNumber(kernelRelease);
    return id;
}

const OsIdentity& CurrentOsIdentity() {
    static const OsIdentity identity = [] {
        std::string osRelease = ReadWholeFile("/etc/os-release");
        // A missing file reads as an empty string, so this covers both cases.
        if (osRelease.empty()) {
            osRelease = ReadWholeFile("/usr/lib/os-release");
        }
        struct utsname uts {};
        std::string kernel = ::uname(&uts) == 0 ? uts.release : "";
        return LinuxIdentity(osRelease, kernel);
    }();
    return identity;
}

uint64_t PhysicalMemoryBytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) {
        return 0;
    }
    // totalram counts units of mem_unit bytes; widening it first keeps the product from
    // overflowing where long has 32 bits.
    return static_cast<uint64_t>(info.totalram) * (info.mem_unit ? info.mem_unit : 1);
}

}  // namespace ondalink::platform

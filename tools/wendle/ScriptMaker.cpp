#include "tools/wendle/ScriptMaker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/SwitchText.h"
#include "tools/ProgramFolder.h"

namespace ondalink::tools {
namespace {

constexpr std::string_view kBannerTitle = "Scripts Maker - 1.2.2.5";
constexpr std::string_view kBannerSubtitle = "Writes the shutdown scripts of Ondalink";

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string ShutdownScriptText(std::string_view programPath, std::string_view arguments) {
    std::string text = "#!/bin/sh\n\n";
    text += ShellQuote(programPath);
    text += ' ';
    text += arguments;
    text += "\n\n#  -- End of file --\n";
    return text;
}

bool OverwriteRequested(const std::vector<std::string>& args) {
    return !args.empty() && IsSwitch(args.front(), "/F");
}

bool WriteShutdownScript(const std::string& baseFolder, std::string_view scriptPath, std::string_view programPath,
                         std::string_view arguments, std::string* error) {
    const std::string path = baseFolder + std::string(scriptPath);
    const std::string temp = path + ".tmp";
    const std::string text = ShutdownScriptText(baseFolder + std::string(programPath), arguments);
    auto fail = [&](int err) {
        if (error) *error = std::strerror(err);
        return false;
    };
    // An existing script that may not be written stays as it is and is
    // reported, although the rename below would pass over it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (probe < 0) return fail(errno);
        ::close(probe);
    }
    // The script is written beside its place and renamed over it once it is
    // whole: a full disk or a crash must not leave a broken shutdown script,
    // which a later run without "/F" would keep.
    // Whatever was left under the temp name goes first (a crash's half
    // script, a link, a FIFO): the temp file is always a new regular file.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return fail(errno);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0700);
    if (fd < 0) return fail(errno);
    bool ok = ::fchmod(fd, 0755) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    int savedErrno = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(savedErrno);
    }
    return true;
}

int RunScriptMaker(const std::string& baseFolder, const std::vector<std::string>& args, std::ostream& out) {
    const std::string base = WithTrailingSlash(baseFolder);
    const bool overwrite = OverwriteRequested(args);
    out << kBannerTitle << '\n' << kBannerSubtitle << "\n\n";
    out.flush();
    for (const ShutdownScript& script : kShutdownScripts) {
        const std::string fullPath = base + std::string(script.scriptPath);
        if (!overwrite && PathExists(fullPath)) continue;
        out << fullPath << '\n';
        out.flush();
        std::string error;
        if (!WriteShutdownScript(base, script.scriptPath, kShutdownProgramPath, script.arguments, &error)) {
            out << "ERROR !!!\n" << fullPath << " not created.\nError: " << error << "\n\n";
            out.flush();
        }
    }
    return 0;
}

}  // namespace ondalink::tools

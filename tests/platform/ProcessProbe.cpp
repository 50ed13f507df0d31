// A child for the process tests: records what it was started with (argv,
// open descriptors, ids, session, working folder, environment) into the file
// named by ONDALINK_PROBE_OUT. ONDALINK_PROBE_SLEEP_MS delays the record and
// ONDALINK_PROBE_EXIT sets the exit code, so that argv stays exactly what the
// caller passed. For the captured runs: ONDALINK_PROBE_STDOUT_BYTES writes
// that many bytes of ProbeStdoutPattern to stdout first,
// ONDALINK_PROBE_IGNORE_TERM=1 ignores SIGTERM, and ONDALINK_PROBE_DAEMON_MS
// leaves a child behind that holds stdout open for that long.
#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "tests/platform/ProbePattern.h"

extern char** environ;

namespace {

std::string ReadLink(const std::string& path) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string("?") : std::string(buf, static_cast<size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = std::getenv("ONDALINK_PROBE_OUT");
    if (const char* ignore = std::getenv("ONDALINK_PROBE_IGNORE_TERM"); ignore && *ignore == '1') {
        ::signal(SIGTERM, SIG_IGN);
    }
    if (const char* bytes = std::getenv("ONDALINK_PROBE_STDOUT_BYTES")) {
        const std::string text = ondalink::test::ProbeStdoutPattern(std::strtoul(bytes, nullptr, 10));
        for (size_t done = 0; done < text.size();) {
            ssize_t n = ::write(1, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    if (const char* holdMs = std::getenv("ONDALINK_PROBE_DAEMON_MS")) {
        if (::fork() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(holdMs)));
            ::_exit(0);
        }
    }
    if (const char* sleepMs = std::getenv("ONDALINK_PROBE_SLEEP_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleepMs)));
    }
    std::string record;
    for (int i = 0; i < argc; ++i) {
        record += "arg " + ondalink::platform::EncodeArgv({argv[i]}) + "\n";
    }
    // Listed before anything else is opened, so every fd seen was inherited.
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        int own = ::dirfd(dir);
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == ".." || std::atoi(name.c_str()) == own) {
                continue;
            }
            record += "fd " + name + "\n";
        }
        ::closedir(dir);
    }
    record += "stdin " + ReadLink("/proc/self/fd/0") + "\n";
    record += "stdout " + ReadLink("/proc/self/fd/1") + "\n";
    record += "stderr " + ReadLink("/proc/self/fd/2") + "\n";
    record += "ids " + std::to_string(::getuid()) + " " + std::to_string(::geteuid()) + " " +
              std::to_string(::getgid()) + " " + std::to_string(::getegid()) + "\n";
    std::vector<gid_t> groups(static_cast<size_t>(NGROUPS_MAX));
    int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    record += "groups";
    for (int i = 0; i < count; ++i) {
        record += " " + std::to_string(groups[static_cast<size_t>(i)]);
    }
    record += "\n";
    record += "session " + std::to_string(::getsid(0)) + " " + std::to_string(::getpgrp()) + " " +
              std::to_string(::getpid()) + "\n";
    record += "cwd " + ReadLink("/proc/self/cwd") + "\n";
    for (char** e = environ; e && *e; ++e) {
        record += "env " + ondalink::platform::EncodeArgv({*e}) + "\n";
    }
    if (out != nullptr) {
        std::string temp = std::string(out) + ".tmp";
        {
            std::ofstream file(temp, std::ios::binary | std::ios::trunc);
            file << record;
        }
        std::rename(temp.c_str(), out);
    }
    const char* code = std::getenv("ONDALINK_PROBE_EXIT");
    return code ? std::atoi(code) : 0;
}

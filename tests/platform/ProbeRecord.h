#pragma once

// Reading the record that the probe child (ProcessProbe.cpp) leaves behind.

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "tests/platform/ProbePattern.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::test {

struct ProbeRecord {
    std::vector<std::string> args;  // each EncodeArgv({arg})
    std::vector<int> fds;
    std::string stdinTarget;
    std::string stdoutTarget;  // readlink of /proc/self/fd/1: a path or "pipe:[n]"
    std::string stderrTarget;
    long uid = -1, euid = -1, gid = -1, egid = -1;
    std::vector<long> groups;
    long sid = -1, pgid = -1, pid = -1;
    std::string cwd;
    std::vector<std::string> env;  // each EncodeArgv({"NAME=value"})

    // The argv the child saw, encoded like EncodeArgv of the whole vector.
    std::string Argv() const {
        std::string out;
        for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
        return out;
    }
    bool HasEnv(const std::string& entry) const {
        const std::string encoded = platform::EncodeArgv({entry});
        for (const auto& e : env) {
            if (e == encoded) return true;
        }
        return false;
    }
};

inline ProbeRecord ParseProbeRecord(const std::string& text) {
    ProbeRecord r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string tag = line.substr(0, line.find(' '));
        std::string rest = line.size() > tag.size() ? line.substr(tag.size() + 1) : "";
        std::istringstream fields(rest);
        if (tag == "arg")
            r.args.push_back(rest);
        else if (tag == "fd")
            r.fds.push_back(std::stoi(rest));
        else if (tag == "stdin")
            r.stdinTarget = rest;
        else if (tag == "stdout")
            r.stdoutTarget = rest;
        else if (tag == "stderr")
            r.stderrTarget = rest;
        else if (tag == "ids")
            fields >> r.uid >> r.euid >> r.gid >> r.egid;
        else if (tag == "groups") {
            long g;
            while (fields >> g) r.groups.push_back(g);
        } else if (tag == "session")
            fields >> r.sid >> r.pgid >> r.pid;
        else if (tag == "cwd")
            r.cwd = rest;
        else if (tag == "env")
            r.env.push_back(rest);
    }
    return r;
}

// Waits (real time: the child is a real process) until the probe's record
// appears; nothing after the time-out.
inline std::optional<ProbeRecord> WaitForProbeRecord(const std::filesystem::path& path,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (!WaitUntil([&] { return std::filesystem::exists(path); }, static_cast<int>(timeout.count()))) {
        return std::nullopt;
    }
    return ParseProbeRecord(ReadFile(path));
}

// Path of the probe program as built.
inline std::string ProbeProgram() {
    return ONDALINK_PROBE_PATH;
}

}  // namespace ondalink::test

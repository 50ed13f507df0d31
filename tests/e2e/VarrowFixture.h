#pragma once

// bin/Varrow in a staged installation tree against ups-sim on a pty.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"
#include "common/ModelDatabase.h"
#include "common/RegUtils.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/StagedTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace ondalink::test {

class VarrowFixture : public testing::Test {
public:
    VarrowFixture() {
        // A shutdown script that only leaves a marker: the real one would
        // call the shutdown program.
        std::filesystem::remove(tree.Path("script/system/lcldown.sh"));
        WriteFile(tree.Path("script/system/lcldown.sh"),
                  "#!/bin/sh\necho ran >> '" + tree.Path("data/lcldown-ran") + "'\n");
        Set("SrvPollingUps", 1);
        Set("SrvListenPort", 0);
        Set("DataRate", 2);
        Set("EventCounter", 22);
        for (int n = 0; n < 22; ++n) {
            std::string list = std::to_string(n) + "|$LOG";
            if (n == 10) list += "|$SHUTDOWN";
            SetText("Event" + std::to_string(n), list);
        }
        SetText("UpsModelName", "Vela 650");
    }
    ~VarrowFixture() override {
        if (varrow && varrow->Running()) {
            varrow->Signal(SIGTERM);
            varrow->Wait(10000);
        }
    }

    void Set(const std::string& name, int32_t value) { WriteRegInteger(kUpsServerKey, name, value, tree.Registry()); }
    void SetText(const std::string& name, const std::string& value) {
        WriteRegString(kUpsServerKey, name, value, tree.Registry());
    }
    std::string Read(const std::string& name) { return ReadRegString(kUpsServerKey, name, "", false, tree.Registry()); }

    void StartSim(const std::string& protocol = "megatec1") {
        SimProcessOptions options;
        options.protocol = protocol;
        sim = std::make_unique<SimProcess>(options);
        SetText("UpsDevice", sim->PtyPath());
    }

    std::vector<std::string> Environment() const {
        return EnvironmentWith(tree.Environment(), {}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    }

    std::unique_ptr<ChildProgram> Launch(std::vector<std::string> args = {"/SRV"},
                                         const std::vector<std::string>& extraEnvironment = {}) {
        args.insert(args.begin(), tree.Path("bin/Varrow"));
        std::vector<std::string> env = Environment();
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        return std::make_unique<ChildProgram>(args, env);
    }
    void Start(std::vector<std::string> args = {"/SRV"}, const std::vector<std::string>& extraEnvironment = {}) {
        varrow = Launch(std::move(args), extraEnvironment);
    }

    // Sets the reply time-out (field 25) of model to seconds in this tree's
    // copy of the model database. A silent UPS counts as lost after three
    // reply time-outs and two 2 s pauses: with 1 s instead of the simulated
    // models' 3 s or more, a test of the link's loss waits 7 s for it, not
    // 13 s. False when the database cannot be read or holds no such model.
    bool SetReplyTimeout(const std::string& model, int seconds) {
        const std::string path = tree.Path("bin/upsdb.ups");
        StringList lines;
        if (LoadScrambledList(lines, path) != 0) return false;
        bool found = false;
        std::string scrambled;
        for (const std::string& line : lines) {
            StringList fields;
            SplitStringByChar(line, '|', fields, true);
            std::string written = line;
            if (fields.size() == static_cast<size_t>(kModelFieldCount) && fields[kModelName] == model) {
                fields[kModelReplyTimeout] = std::to_string(seconds);
                written = JoinStrings(fields, '|');
                found = true;
            }
            scrambled += ScrambleText(written) + "\r\n";
        }
        if (!found) return false;
        WriteFile(path, scrambled);
        return true;
    }

    std::string Log() const { return ReadFile(tree.Path("data/ups_log.txt")); }
    std::string DataFile() const { return ReadFile(tree.Path("data/ups_data.csv")); }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }
    bool WaitLog(const std::string& text, int timeoutMs = 15000) const {
        return WaitUntil([&] { return LogHas(text); }, timeoutMs);
    }
    size_t LogCount(const std::string& text) const {
        std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    StagedTree tree;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<ChildProgram> varrow;
};

}  // namespace ondalink::test

/*
 * Test doubles that let the host's core run without sockets or windows. The connection leaves its
 * state in the test's hands: Open records the target and marks an attempt as under way, Finish
 * ends it, and writes are refused until one was accepted. What is written is unscrambled before it
 * is kept, so tests compare clear protocol lines. The events append tagged strings to a single
 * log, which shows the order of different calls as well as their content. Public hooks let a test
 * react to a write or to the command line from inside the core's own call.
 */
#pragma once

// Fakes around the host's core: a connection that records what is written,
// events that record what the core asks of its windows, and the texts of a
// small language section.

#include <functional>
#include <string>
#include <vector>

#include "common/DeCrypt.h"
#include "diag/host/HostCore.h"

namespace ondalink::host::test {

// The clear lines in bytes written to the server (each scrambled + CR LF);
// a raw block after a 203 header is returned as its own unscrambled lines.
inline StringList ClearLines(const std::string& bytes) {
    // Splits at CR LF. With "AB", CR LF, "CD" the first end is 2 and the next start 4; no further
    // CR LF is found, so end becomes the size, 6, and start 8 ends the loop. A closing CR LF adds
    // no empty line, and empty input gives an empty list.
    StringList lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(UnscrambleText(bytes.substr(start, end - start)));
        start = end + 2;
    }
    return lines;
}

class FakeConnection final : public LineConnection {
public:
    // The outcome comes when the test calls the core's ConnectionOpened.
    void Open(const std::string& host, int port, int) override {
        opened.push_back(host + ":" + std::to_string(port));
        connected = false;
        opening = true;
    }
    // The TCP connect ends as the test says; what the core is told.
    bool Finish(bool accepted) {
        opening = false;
        connected = accepted;
        return accepted;
    }
    bool Connected() const override { return connected; }
    bool WriteRaw(std::string_view bytes) override {
        if (!connected || failWrites) return false;
        for (const std::string& line : ClearLines(std::string(bytes))) written.push_back(line);
        // Runs once per write, after the whole batch is in written, and gets the last line of the
        // batch, not each line.
        if (onWrite) onWrite(written.back());
        return true;
    }
    void Close() override {
        connected = false;
        opening = false;
        ++closes;
    }

    bool opening = false;
    bool connected = false;
    bool failWrites = false;
    int closes = 0;
    StringList opened;
    StringList written;
    std::function<void(const std::string&)> onWrite;
};

class RecordingEvents final : public HostEvents {
public:
    void RefreshPanels() override { log.push_back("panels"); }
    void ShowConnectionPanel(const std::string& text) override { log.push_back("conn:" + text); }
    void ShowNotice(NoticeKind, const std::string& text, int icon) override {
        log.push_back("notice" + std::to_string(icon) + ":" + text);
    }
    void ShowWarning(const std::string& text) override { log.push_back("warning:" + text); }
    void ConnectEnded() override { log.push_back("connect-ended"); }
    void SetPluginFile(const std::string& fileName) override { log.push_back("plugin:" + fileName); }
    void StartUpsView() override { log.push_back("start-view"); }
    bool EndUpsView() override {
        log.push_back("end-view");
        // The call is logged also when the answer is false, so a test can count the attempts made
        // while a plug-in command runs.
        return !pluginCommandRunning;
    }
    void ProcessCommandLine() override {
        log.push_back("command-line");
        if (onCommandLine) onCommandLine();
    }
    void PluginTick() override { log.push_back("plugin-tick"); }
    void CalibrationChanged() override {}
    void ShutdownResult(bool accepted) override { log.push_back(accepted ? "shutdown:1" : "shutdown:0"); }
    void TransferComplete(int code, const StringList& lines) override {
        // The lines are kept here; the log gets the code alone.
        transfers.push_back({code, lines});
        log.push_back("transfer:" + std::to_string(code));
    }
    void SaveConnectionSettings(const HostSettings& s) override {
        log.push_back("save:" + s.ipAddr + ":" + std::to_string(s.ipPort));
    }
    void ForwardToPlugin(const std::string& line) override { log.push_back("mainmsg:" + line); }
    void ForwardToWindows(const std::string& line) override { log.push_back("windows:" + line); }

    // The entries of the log that start with prefix.
    StringList With(const std::string& prefix) const {
        StringList found;
        for (const std::string& entry : log) {
            // rfind from position 0 can match at the start alone, so this is a starts-with test.
            // The prefix "conn" also finds "connect-ended"; "conn:" finds the connection panel
            // texts alone.
            if (entry.rfind(prefix, 0) == 0) found.push_back(entry);
        }
        return found;
    }

    StringList log;
    std::vector<std::pair<int, StringList>> transfers;
    bool pluginCommandRunning = false;
    std::function<void()> onCommandLine;
};

inline MapTexts TestTexts() {
    MapTexts texts;
    // Keys are section, slash, name. The "$" marks the place of a value; two of the texts take
    // two.
    texts.entries = {
        {"TESKAL/NoServerConnected", "No server connected"},
        {"TESKAL/NoLocation", "No location"},
        {"TESKAL/NoUPSConnected", "No UPS connected"},
        {"TESKAL/LocalHostName", "this computer"},
        {"TESKAL/ConnectedTo", "Connected to $"},
        {"TESKAL/Location", "Location: $"},
        {"TESKAL/UnavLocation", "Location unavailable"},
        {"TESKAL/UPSConnectedModel", "UPS: $"},
        {"TESKAL/NotConnected", "Not connected"},
        {"TESKAL/Unknown", "Unknown"},
        {"TESKAL/UpsCalTest0", "Calibration refused"},
        {"TESKAL/UpsCalTest1", "Calibration running"},
        {"TESKAL/ConnectionTrying", "Connecting to $..."},
        {"TESKAL/ConnectionFailedMsg", "Cannot connect to $"},
        {"TESKAL/ConnectionLost", "Connection to $ lost"},
        {"TESKAL/UPSConnectionLost", "UPS of $ lost: $"},
        {"TESKAL/UPSConnectionRestored", "UPS of $ back: $"},
    };
    return texts;
}

}  // namespace ondalink::host::test

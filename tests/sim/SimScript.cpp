/*
 * Turns one line of text into a change of the simulated UPS state or a query of it. Execute splits
 * the line into words, tries the built-in commands first, then the transport's handler, then the
 * protocol's OnScript; the first that knows the command gives the reply. The state is changed in
 * place, so whatever else holds the same SimUpsState sees the new values at once. Bad input gives
 * an "error" text, not an exception.
 */
#include "tests/sim/SimScript.h"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace ondalink::sim {

namespace {

// The whole word must be a number: from_chars stops at the x of "5x", so end falls short of the
// text's end and the word is refused.
bool ParseNumber(const std::string& text, double& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string FormatNumber(double v) {
    return fmt::format("{}", v);
}

}  // namespace

// Keeps references to protocol and state, so both must outlive the script.
SimScript::SimScript(SimProtocol& protocol, SimUpsState& state, TransportCommands transport)
    : protocol_(protocol), state_(state), transport_(std::move(transport)) {}

std::vector<std::string> SimScript::SplitWords(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') {
            ++i;
        }
        // Blanks at the end of the line leave start equal to i, and no empty word is added.
        if (i > start) {
            words.emplace_back(line.substr(start, i - start));
        }
    }
    return words;
}

ScriptReply SimScript::Execute(std::string_view line) {
    std::vector<std::string> w = SplitWords(line);
    if (w.empty()) {
        return {};
    }
    const std::string& cmd = w[0];
    auto onOff = [&](bool& flag) -> ScriptReply {
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) {
            return {"error " + cmd + " takes on or off"};
        }
        flag = w[1] == "on";
        return {"ok"};
    };
    // index is the place of the number, which must be the last word: 1 for "battery 40", 2 for
    // "set input 221.5". The field is written after all the checks, so a refused line leaves the
    // old value.
    auto number = [&](double& field, double lo, double hi, size_t index) -> ScriptReply {
        double v = 0;
        if (w.size() != index + 1 || !ParseNumber(w[index], v) || v < lo || v > hi) {
            return {fmt::format("error {} takes a number from {} to {}", cmd, lo, hi)};
        }
        field = v;
        return {"ok"};
    };
    if (cmd == "quit") {
        // Only the flag is raised here; ending the simulator is left to the caller.
        return {"ok", true};
    }
    if (cmd == "mains") {
        return onOff(state_.mainsOk);
    }
    if (cmd == "fault") {
        return onOff(state_.fault);
    }
    if (cmd == "silence") {
        return onOff(state_.silent);
    }
    if (cmd == "split") {
        return onOff(state_.splitReplies);
    }
    if (cmd == "noise") {
        return onOff(state_.noiseBeforeReply);
    }
    if (cmd == "corrupt") {
        if (w.size() == 1) {
            state_.corruptChecksum = true;
            return {"ok"};
        }
        return onOff(state_.corruptChecksum);
    }
    // With further words this does not match, and the line goes on to the transport and the
    // protocol.
    if (cmd == "refuse" && w.size() == 1) {
        state_.refuseNext = true;
        return {"ok"};
    }
    if (cmd == "battery") {
        return number(state_.batteryPercent, 0, 100, 1);
    }
    if (cmd == "load") {
        return number(state_.loadPercent, 0, 150, 1);
    }
    if (cmd == "set") {
        if (w.size() != 3) {
            return {"error set takes a field and a number"};
        }
        double* field = nullptr;
        if (w[1] == "input")
            field = &state_.inputVoltage;
        else if (w[1] == "output")
            field = &state_.outputVoltage;
        else if (w[1] == "frequency")
            field = &state_.frequency;
        else if (w[1] == "batteryvoltage")
            field = &state_.batteryVoltage;
        else if (w[1] == "temperature")
            field = &state_.temperature;
        if (field) {
            return number(*field, -1000, 100000, 2);
        }
        // secondsLeft is an int, so the number is read into a double first and its fraction cut
        // off: 300.7 becomes 300. The upper limit of 1e9 fits a 32-bit int.
        if (w[1] == "secondsleft") {
            double v = 0;
            auto r = number(v, 0, 1e9, 2);
            if (r.text == "ok") {
                state_.secondsLeft = static_cast<int>(v);
            }
            return r;
        }
        return {"error unknown field " + w[1]};
    }
    if (cmd == "extra") {
        if (w.size() < 2) {
            return {"error extra takes a key and a value"};
        }
        std::string value;
        // The words are joined again with one blank each, so a run of blanks inside the value
        // shrinks to one.
        for (size_t i = 2; i < w.size(); ++i) {
            value += (i > 2 ? " " : "") + w[i];
        }
        state_.extras[w[1]] = value;
        return {"ok"};
    }
    if (cmd == "get") {
        if (w.size() != 2) {
            return {"error get takes a key"};
        }
        // The fixed keys come before the extras: an extra named "load" is stored, but get still
        // answers with the output load.
        const std::string& k = w[1];
        if (k == "mains") return {std::string("ok ") + (state_.mainsOk ? "on" : "off")};
        if (k == "battery") return {"ok " + FormatNumber(state_.batteryPercent)};
        if (k == "load") return {"ok " + FormatNumber(state_.loadPercent)};
        if (k == "fault") return {std::string("ok ") + (state_.fault ? "on" : "off")};
        if (k == "buzzer") return {std::string("ok ") + (state_.buzzerOn ? "on" : "off")};
        if (k == "test") return {std::string("ok ") + (state_.testRunning ? "on" : "off")};
        auto it = state_.extras.find(k);
        if (it != state_.extras.end()) {
            return {"ok " + it->second};
        }
        return {"error unknown key " + k};
    }
    // Calling an empty std::function would throw, hence the test. The handler's text goes out
    // unchanged, so it must bring its own "ok" or "error"; an empty text passes the command on to
    // the protocol.
    if (transport_) {
        std::string r = transport_(w);
        if (!r.empty()) {
            return {r};
        }
    }
    if (protocol_.OnScript(w, state_)) {
        return {"ok"};
    }
    return {"error unknown command " + cmd};
}

}  // namespace ondalink::sim

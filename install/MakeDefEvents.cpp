// Build tool: turns the readable default event actions into bin/defevent.evn,
// the INI file the configuration program reads (per section the key
// EvCounter and the keys Ev0, Ev1, ...; CR LF line ends). Every event line is
// checked as the configuration program checks an events file; a bad line
// fails the build with its line number.
//
// Usage: MakeDefEvents <source> <output>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/ActionKeywords.h"
#include "common/GlobalUtils.h"
#include "platform/ReplaceFile.h"

namespace {

struct Section {
    std::string name;
    std::vector<std::string> events;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace ondalink;
    if (argc != 3) {
        fmt::print(stderr, "usage: MakeDefEvents <source> <output>\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::string output = argv[2];

    std::vector<Section> sections;
    std::vector<std::string> faults;
    int lineNumber = 0;
    const int error = ReadTextLines(source, kMaxTextLineBytes, [&](std::string&& raw) {
        ++lineNumber;
        const std::string line = Trim(raw);
        if (line.empty() || line.front() == '#') return true;
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({Trim(line.substr(1, line.size() - 2)), {}});
            return true;
        }
        if (sections.empty()) {
            faults.push_back(fmt::format("{}:{}: event line before the first section", source, lineNumber));
        } else if (std::string why = CheckEventText(line); !why.empty()) {
            faults.push_back(fmt::format("{}:{}: {}", source, lineNumber, why));
        } else {
            sections.back().events.push_back(line);
        }
        return true;
    });
    if (error != 0) {
        fmt::print(stderr, "MakeDefEvents: cannot read {}: {}\n", source, std::generic_category().message(error));
        return 1;
    }
    for (const std::string& fault : faults) fmt::print(stderr, "{}\n", fault);
    if (!faults.empty()) return 1;

    std::string text;
    for (const Section& section : sections) {
        text += fmt::format("[{}]\r\nEvCounter={}\r\n", section.name, section.events.size());
        for (size_t i = 0; i < section.events.size(); ++i) text += fmt::format("Ev{}={}\r\n", i, section.events[i]);
        text += "\r\n";
    }
    if (!platform::ReplaceFile(output, text, 0644)) {
        fmt::print(stderr, "MakeDefEvents: cannot write {}\n", output);
        return 1;
    }
    return 0;
}

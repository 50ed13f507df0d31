// Build tool: writes every line of a readable source file scrambled, one per
// line with CR LF, as the suite's programs read the model database. Lines
// starting with "#" and blank lines are left out.
//
// Usage: ScrambleLines <source> <output>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"

int main(int argc, char** argv) {
    using namespace ondalink;
    if (argc != 3) {
        fmt::print(stderr, "usage: ScrambleLines <source> <output>\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::string output = argv[2];

    std::string scrambled;
    const int error = ReadTextLines(source, kMaxTextLineBytes, [&](std::string&& line) {
        if (!Trim(line).empty() && line.front() != '#') {
            scrambled += ScrambleText(line);
            scrambled += "\r\n";
        }
        return true;
    });
    if (error != 0) {
        fmt::print(stderr, "ScrambleLines: cannot read {}: {}\n", source, std::generic_category().message(error));
        return 1;
    }

    // Written beside the target and renamed, so a failed run never leaves a
    // half-written database behind.
    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << scrambled;
        out.close();
        if (!out) {
            fmt::print(stderr, "ScrambleLines: cannot write {}\n", temporary);
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, output, ec);
    if (ec) {
        fmt::print(stderr, "ScrambleLines: cannot rename {} to {}: {}\n", temporary, output, ec.message());
        return 1;
    }
    return 0;
}

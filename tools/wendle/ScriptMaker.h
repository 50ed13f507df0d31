#pragma once

// The script maker: writes the two shutdown scripts of an installation tree,
// each calling the shutdown program with its switches.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ondalink::tools {

// One script of the table, paths relative to the base folder.
struct ShutdownScript {
    std::string_view scriptPath;
    std::string_view arguments;  // the shutdown program's switches, as written in the script
};

inline constexpr std::string_view kShutdownProgramPath = "bin/Quillon";
// Written in this order.
inline constexpr ShutdownScript kShutdownScripts[] = {
    {"script/system/lcldown.sh", "/F"},       // end of a local shutdown: force
    {"script/system/rsdown.sh", "/F /T:10"},  // remote shutdown: force, 10 s countdown
};

// text as one sh word: inside single quotes, each ' written as '\''. Nothing
// in it (blanks, $, `, ;, newlines) keeps a meaning to the shell.
std::string ShellQuote(std::string_view text);

// The five LF-ended lines of a script: "#!/bin/sh", an empty line, the quoted
// absolute program path, a blank and the arguments, an empty line, the end
// comment.
std::string ShutdownScriptText(std::string_view programPath, std::string_view arguments);

// True when the first argument, upper-cased, is "/F"; nothing else is looked at.
bool OverwriteRequested(const std::vector<std::string>& args);

// Writes one script (baseFolder ends in '/'), mode 0755: written whole to
// "<script>.tmp", then renamed over the script, so a failed write leaves the
// old script (or none) and never a part. An existing script that cannot be
// opened for writing is left alone. False and *error (the system's message)
// on an I/O error; the folder is not created when missing.
bool WriteShutdownScript(const std::string& baseFolder, std::string_view scriptPath, std::string_view programPath,
                         std::string_view arguments, std::string* error);

// The whole program: the banner, then each script of the table that is
// missing (or every one, with "/F"), its full path printed first; a script
// that cannot be written gets the error lines and the next one is tried.
// Returns the exit code, 0 in every case.
int RunScriptMaker(const std::string& baseFolder, const std::vector<std::string>& args, std::ostream& out);

}  // namespace ondalink::tools

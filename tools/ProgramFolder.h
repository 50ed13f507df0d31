#pragma once

#include <string>

namespace ondalink::tools {

// The folder that holds the running program file (/proc/self/exe), ending in
// '/'. The register program and the script maker work from there instead of
// reading InstallPath. Empty when the link cannot be read.
std::string OwnProgramFolder();

// text with a '/' appended unless it already ends in one.
std::string WithTrailingSlash(std::string text);

}  // namespace ondalink::tools

/*
 * Resolves the program's own folder without throwing: a failed link read gives an empty string.
 */
#include "tools/ProgramFolder.h"

#include <filesystem>

namespace ondalink::tools {

std::string WithTrailingSlash(std::string text) {
    if (text.empty() || text.back() != '/') text.push_back('/');
    return text;
}

std::string OwnProgramFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Returns before the slash is added, since empty text would become "/".
    if (ec || exe.empty()) return {};
    return WithTrailingSlash(exe.parent_path().string());
}

}  // namespace ondalink::tools

/*
 * Normalizes backslashes in key paths and folds ASCII letters to lower case, so that spellings
 * differing only in these compare equal.
 */
#include "platform/RegistryPath.h"

namespace ondalink::platform {

std::string NormalizeKeyPath(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (char c : key) {
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out.push_back(c);
    }
    // The loop has collapsed runs, so at most one trailing backslash is left.
    if (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

std::string FoldName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string FoldKeyPath(std::string_view key) {
    return FoldName(NormalizeKeyPath(key));
}

}  // namespace ondalink::platform

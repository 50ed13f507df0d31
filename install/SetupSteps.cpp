/*
 * Prepares an installation tree: makes the install path uniform, creates the writable folders and
 * records the globals in the registry.
 */
#include "install/SetupSteps.h"

#include "common/RegUtils.h"

namespace ondalink::install {

std::string_view ProductVersion() {
    return ONDALINK_PRODUCT_VERSION;
}

std::string InstallPathOf(const std::filesystem::path& folder) {
    // Works on the text of the path, so the folder need not exist: "/opt/a/../b" becomes "/opt/b",
    // and the slash is added below.
    std::string path = std::filesystem::absolute(folder).lexically_normal().string();
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

bool CreateTreeFolders(const std::filesystem::path& root, std::string* error) {
    // Missing parents, the root included, are created too, and existing folders are no error. The
    // first failure ends the loop and leaves earlier folders in place.
    for (const char* sub : {"data", "srvtemp", "script/system"}) {
        std::error_code ec;
        std::filesystem::create_directories(root / sub, ec);
        if (ec) {
            if (error) *error = "cannot create folder " + (root / sub).string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

void WriteGlobals(platform::Registry& reg, std::string_view installPath, std::string_view languageFile,
                  std::string_view productVersion) {
    WriteRegString(kGlobalsKey, "InstallPath", installPath, reg);
    WriteRegString(kGlobalsKey, "LanguageFile", languageFile, reg);
    WriteRegString(kGlobalsKey, "ProductVersion", productVersion, reg);
}

}  // namespace ondalink::install

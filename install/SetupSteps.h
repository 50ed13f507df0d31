#pragma once

// The steps that make a built tree an installation: the Globals key and the
// folders the programs write into. Used by the setup program and by the
// tests' staged trees.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Registry.h"

namespace ondalink::install {

inline constexpr std::string_view kDefaultLanguageFile = "English.lng";

// The product version the build carries ("1.0.0").
std::string_view ProductVersion();

// A folder as the programs expect InstallPath: absolute, without "." or ".."
// parts, ending in '/'.
std::string InstallPathOf(const std::filesystem::path& folder);

// Creates the folder (when missing) with data/, srvtemp/ and script/system/
// below it. False and *error naming the folder on failure.
bool CreateTreeFolders(const std::filesystem::path& root, std::string* error);

// Writes InstallPath, LanguageFile and ProductVersion of the Globals key.
// Raises platform::RegistryError when the store refuses.
void WriteGlobals(platform::Registry& reg, std::string_view installPath,
                  std::string_view languageFile = kDefaultLanguageFile,
                  std::string_view productVersion = ProductVersion());

}  // namespace ondalink::install

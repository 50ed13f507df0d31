#pragma once

// Whether a shared library defines some functions, read from its dynamic
// symbol table without loading it: the about dialog lists the plug-ins of
// the custom folder and must not run their code to do so.

#include <string>
#include <vector>

namespace ondalink::host {

// True when the ELF file (64-bit, little-endian) at path has a defined
// function symbol of every name in its dynamic symbol table. False for a
// file that cannot be read, is not such a file, is damaged or larger than
// 256 MB.
bool ElfDefinesAll(const std::string& path, const std::vector<std::string>& names);

}  // namespace ondalink::host

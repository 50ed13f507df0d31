/*
 * Walks an ELF file from its header through the section headers to each dynamic symbol table and
 * the string table that goes with it, striking defined functions off a set of wanted names until
 * none is left. File reads go through one bounds-checked helper, so an offset or size that leaves
 * the file ends the search with false.
 */
#include "diag/host/ElfSymbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <set>

namespace ondalink::host {

namespace {

constexpr std::size_t kMaxFileBytes = 256u << 20;

// Reads count bytes at offset, within the file's size.
bool ReadAt(std::ifstream& in, std::size_t fileSize, uint64_t offset, void* into, std::size_t count) {
    // Subtracting after offset is known to be in range avoids the overflow offset + count could
    // have: with a size of 100 and an offset of 90, a count of 10 passes and 11 fails.
    if (offset > fileSize || count > fileSize - offset) return false;
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(static_cast<char*>(into), static_cast<std::streamsize>(count)));
}

}  // namespace

bool ElfDefinesAll(const std::string& path, const std::vector<std::string>& names) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const auto end = in.tellg();
    if (end <= 0 || static_cast<std::size_t>(end) > kMaxFileBytes) return false;
    const std::size_t size = static_cast<std::size_t>(end);
    Elf64_Ehdr header{};
    if (!ReadAt(in, size, 0, &header, sizeof header)) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr)) {
        return false;
    }
    // The set folds duplicate names; an empty list skips the loop and gives true for any accepted
    // header.
    std::set<std::string> wanted(names.begin(), names.end());
    for (uint16_t i = 0; i < header.e_shnum && !wanted.empty(); ++i) {
        Elf64_Shdr section{};
        if (!ReadAt(in, size, header.e_shoff + uint64_t{i} * sizeof section, &section, sizeof section)) return false;
        if (section.sh_type != SHT_DYNSYM || section.sh_entsize != sizeof(Elf64_Sym)) continue;
        Elf64_Shdr strings{};
        if (section.sh_link >= header.e_shnum ||
            !ReadAt(in, size, header.e_shoff + uint64_t{section.sh_link} * sizeof strings, &strings, sizeof strings) ||
            strings.sh_size > size) {
            return false;
        }
        // std::string keeps a NUL after its last byte, so a name that runs to the end of an
        // unterminated table still stops there.
        std::string table(strings.sh_size, '\0');
        if (!ReadAt(in, size, strings.sh_offset, table.data(), table.size())) return false;
        const uint64_t count = section.sh_size / sizeof(Elf64_Sym);
        for (uint64_t s = 0; s < count && !wanted.empty(); ++s) {
            Elf64_Sym symbol{};
            if (!ReadAt(in, size, section.sh_offset + s * sizeof symbol, &symbol, sizeof symbol)) return false;
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC) continue;
            if (symbol.st_name >= table.size()) continue;
            wanted.erase(std::string(table.c_str() + symbol.st_name));
        }
    }
    return wanted.empty();
}

}  // namespace ondalink::host

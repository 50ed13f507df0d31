#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ondalink::platform {

// The version record that every program of the suite carries: one ELF note in
// the section ".note.ondalink.version" (owner "Ondalink", type 1) whose
// descriptor holds two 32-bit words in the file's byte order, the layout of a
// fixed version record: major << 16 | minor, then patch << 16 | build. The
// record comes from the object library ondalink_version_note, which every
// ondalink_program links.
inline constexpr const char* kVersionNoteSection = ".note.ondalink.version";
inline constexpr const char* kVersionNoteOwner = "Ondalink";
inline constexpr uint32_t kVersionNoteType = 1;

struct FileVersion {
    uint32_t mostSignificant = 0;
    uint32_t leastSignificant = 0;

    uint32_t Major() const { return mostSignificant >> 16; }
    uint32_t Minor() const { return mostSignificant & 0xFFFF; }
    uint32_t Patch() const { return leastSignificant >> 16; }
    uint32_t Build() const { return leastSignificant & 0xFFFF; }
    bool operator==(const FileVersion&) const = default;
};

// The version record of an ELF file (32 or 64 bit, either byte order), read
// from its section headers without running or loading it. Nothing when the
// file cannot be read, is not ELF, is damaged, or has no such note.
std::optional<FileVersion> ReadFileVersion(const std::string& path);

}  // namespace ondalink::platform

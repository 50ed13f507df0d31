/*
 * Extracts a two-word version from an ELF file by parsing its bytes. ReadFileVersion picks the 32-
 * or 64-bit header layout, loads the section header table and the section name table, and hands
 * the first section with the wanted name to FindNote. ElfFile keeps each read inside the file, and
 * Fields decodes integers in the file's byte order. A file that fails a check gives an empty
 * result without a reason.
 */
#include "platform/VersionNote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace ondalink::platform {

namespace {

// Limits on what a damaged or hostile file can make the reader allocate.
constexpr uint64_t kMaxSectionHeaders = 8u << 20;
constexpr uint64_t kMaxNameTable = 1u << 20;
constexpr uint64_t kMaxNoteSection = 4096;

// Owns the descriptor. A path that does not open, or is no regular file, leaves size_ at 0, so a
// later Read of one byte or more fails and the constructor needs no error state.
class ElfFile {
public:
    explicit ElfFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
            size_ = static_cast<uint64_t>(st.st_size);
        }
    }
    ~ElfFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    // Reads exactly length bytes at offset, all inside the file.
    bool Read(uint64_t offset, uint64_t length, std::vector<uint8_t>& out) const {
        // Subtracting after the offset check cannot wrap, while offset + length could with numbers
        // taken from the file. With size 100, offset 90 and length 20, 20 > 10 refuses the read
        // before anything is allocated.
        if (fd_ < 0 || offset > size_ || length > size_ - offset) {
            return false;
        }
        out.resize(length);
        uint64_t done = 0;
        while (done < length) {
            ssize_t n = ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
            // Zero means the file has shrunk since fstat; without this exit the loop would not
            // end. out then stays partly filled.
            if (n <= 0) {
                return false;
            }
            done += static_cast<uint64_t>(n);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_ = 0;
};

// Little- or big-endian fields out of a bounded buffer.
class Fields {
public:
    Fields(const std::vector<uint8_t>& data, bool bigEndian) : data_(data), big_(bigEndian) {}

    bool Has(uint64_t offset, uint64_t length) const {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    // Does no bounds check: the caller must have established with Has, or by the size it read,
    // that the bytes exist.
    uint64_t Get(uint64_t offset, unsigned width) const {
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            // The bytes 01 02 give 0x0102 with shifts 8 and 0 when big-endian, and 0x0201 with
            // shifts 0 and 8 otherwise.
            unsigned shift = big_ ? 8 * (width - 1 - i) : 8 * i;
            value |= static_cast<uint64_t>(data_[offset + i]) << shift;
        }
        return value;
    }

private:
    const std::vector<uint8_t>& data_;
    bool big_;
};

std::optional<FileVersion> FindNote(const std::vector<uint8_t>& section, bool bigEndian) {
    Fields f(section, bigEndian);
    const std::string_view owner = kVersionNoteOwner;
    uint64_t pos = 0;
    while (f.Has(pos, 12)) {
        uint64_t nameSize = f.Get(pos, 4);
        uint64_t descSize = f.Get(pos + 4, 4);
        uint64_t type = f.Get(pos + 8, 4);
        uint64_t nameAt = pos + 12;
        // Names and descriptors are padded to 4 bytes, so a name size of 9 puts the descriptor 12
        // bytes after nameAt. The sizes are 32-bit values in 64-bit sums, which therefore cannot
        // wrap.
        uint64_t descAt = nameAt + ((nameSize + 3) & ~uint64_t{3});
        if (!f.Has(nameAt, nameSize) || !f.Has(descAt, descSize)) {
            return std::nullopt;
        }
        // The note's name size counts the terminator. Comparing it first keeps memcmp inside the
        // name that Has has just checked.
        bool ours = nameSize == owner.size() + 1 &&
                    std::memcmp(section.data() + nameAt, owner.data(), owner.size()) == 0 &&
                    section[nameAt + owner.size()] == 0;
        if (ours && type == kVersionNoteType && descSize == 8) {
            return FileVersion{static_cast<uint32_t>(f.Get(descAt, 4)), static_cast<uint32_t>(f.Get(descAt + 4, 4))};
        }
        pos = descAt + ((descSize + 3) & ~uint64_t{3});
    }
    return std::nullopt;
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
    ElfFile file(path);
    std::vector<uint8_t> header;
    if (!file.Read(0, 52, header) || std::memcmp(header.data(),
                                                 "\x7f"
                                                 "ELF",
                                                 4) != 0) {
        return std::nullopt;
    }
    const bool is64 = header[4] == 2;
    const bool big = header[5] == 2;
    if ((header[4] != 1 && !is64) || (header[5] != 1 && !big)) {
        return std::nullopt;
    }
    if (is64 && !file.Read(0, 64, header)) {
        return std::nullopt;
    }
    Fields h(header, big);
    const unsigned word = is64 ? 8 : 4;
    uint64_t shoff = h.Get(is64 ? 0x28 : 0x20, word);
    uint64_t shentsize = h.Get(is64 ? 0x3A : 0x2E, 2);
    uint64_t shnum = h.Get(is64 ? 0x3C : 0x30, 2);
    uint64_t shstrndx = h.Get(is64 ? 0x3E : 0x32, 2);
    const uint64_t minEntry = is64 ? 64 : 40;
    // The minimum entry size guarantees that the fields read below lie inside each entry. Count
    // and size are 16-bit values, so their product cannot overflow.
    if (shoff == 0 || shnum == 0 || shentsize < minEntry || shstrndx >= shnum ||
        shnum * shentsize > kMaxSectionHeaders) {
        return std::nullopt;
    }
    std::vector<uint8_t> table;
    if (!file.Read(shoff, shnum * shentsize, table)) {
        return std::nullopt;
    }
    Fields t(table, big);
    auto sectionField = [&](uint64_t index, unsigned offset32, unsigned offset64, unsigned width) {
        // Steps by the file's own entry size, so entries longer than the minimum still work. index
        // must be below shnum.
        return t.Get(index * shentsize + (is64 ? offset64 : offset32), width);
    };
    auto sectionOffset = [&](uint64_t i) { return sectionField(i, 0x10, 0x18, word); };
    auto sectionSize = [&](uint64_t i) { return sectionField(i, 0x14, 0x20, word); };

    std::vector<uint8_t> names;
    if (sectionSize(shstrndx) > kMaxNameTable || !file.Read(sectionOffset(shstrndx), sectionSize(shstrndx), names)) {
        return std::nullopt;
    }
    const std::string_view wanted = kVersionNoteSection;
    for (uint64_t i = 0; i < shnum; ++i) {
        uint64_t nameAt = sectionField(i, 0x00, 0x00, 4);
        // The remaining bytes must hold the wanted name and its terminator; checking the
        // terminator stops a longer name with the same beginning from matching.
        if (nameAt >= names.size() || names.size() - nameAt <= wanted.size() ||
            std::memcmp(names.data() + nameAt, wanted.data(), wanted.size()) != 0 ||
            names[nameAt + wanted.size()] != 0) {
            continue;
        }
        std::vector<uint8_t> section;
        if (sectionSize(i) > kMaxNoteSection || !file.Read(sectionOffset(i), sectionSize(i), section)) {
            return std::nullopt;
        }
        return FindNote(section, big);
    }
    return std::nullopt;
}

}  // namespace ondalink::platform

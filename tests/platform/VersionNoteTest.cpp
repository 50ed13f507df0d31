/*
 * Reads the version record out of ELF files: this test program must give the version it was built
 * with, while files that lack the record or are damaged must give nothing. The damaged files are
 * altered copies of the program itself, so each differs from a valid file in one chosen way.
 */
#include "platform/VersionNote.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/ProbeRecord.h"
#include "tests/support/TempDir.h"

namespace ondalink::platform {
namespace {

namespace fs = std::filesystem;

// This test binary links the version record like every program does.
const FileVersion kBuilt{(uint32_t{ONDALINK_VERSION_MAJOR} << 16) | ONDALINK_VERSION_MINOR,
                         (uint32_t{ONDALINK_VERSION_PATCH} << 16) | ONDALINK_VERSION_BUILD};

TEST(VersionNoteTest, ProgramCarriesTheProjectVersion) {
    auto version = ReadFileVersion(fs::read_symlink("/proc/self/exe").string());
    ASSERT_TRUE(version);
    // Each half of the version packs two numbers, the first in the upper 16 bits: 2 and 5 would
    // give 0x00020005.
    EXPECT_EQ(*version, kBuilt);
    EXPECT_EQ(version->Major(), uint32_t{ONDALINK_VERSION_MAJOR});
    EXPECT_EQ(version->Build(), uint32_t{ONDALINK_VERSION_BUILD});
}

TEST(VersionNoteTest, FilesWithoutTheRecordGiveNothing) {
    test::TempDir dir;
    test::WriteFile(dir.File("text"), "just text, long enough to look like a header of something");
    test::WriteFile(dir.File("empty"), "");
    // Split in two because "E" is a hex digit and would otherwise be read as part of the escape.
    test::WriteFile(dir.File("elf-magic-only"),
                    "\x7f"
                    "ELF");
    for (const std::string& path : {test::ProbeProgram(), dir.File("text"), dir.File("empty"),
                                    dir.File("elf-magic-only"), dir.File("missing"), dir.path().string()}) {
        // A missing file and a folder also give an empty result, not an exception.
        EXPECT_FALSE(ReadFileVersion(path)) << path;
    }
}

TEST(VersionNoteTest, DamagedFilesAreRejectedWithoutReadingOutOfBounds) {
    std::string image = test::ReadFile(fs::read_symlink("/proc/self/exe"));
    ASSERT_GT(image.size(), 4096u);
    test::TempDir dir;
    // Cut short at many places: the section table (at the end) goes first.
    for (size_t keep : {size_t{16}, size_t{63}, size_t{64}, image.size() / 2, image.size() - 1}) {
        // An ELF64 header has 64 bytes, so 63 cuts into it and 64 leaves nothing but the header.
        test::WriteFile(dir.File("cut"), image.substr(0, keep));
        EXPECT_FALSE(ReadFileVersion(dir.File("cut"))) << keep;
    }
    // Section header fields pointing far outside the file.
    std::string bad = image;
    for (int i = 0; i < 8; ++i) bad[0x28 + i] = '\xff';  // e_shoff
    test::WriteFile(dir.File("bad-shoff"), bad);
    EXPECT_FALSE(ReadFileVersion(dir.File("bad-shoff")));
    // Starts again from the intact image, so this field is the only damage.
    bad = image;
    bad[0x3E] = '\xff';  // e_shstrndx beyond e_shnum
    bad[0x3F] = '\xff';
    test::WriteFile(dir.File("bad-strndx"), bad);
    EXPECT_FALSE(ReadFileVersion(dir.File("bad-strndx")));
}

}  // namespace
}  // namespace ondalink::platform

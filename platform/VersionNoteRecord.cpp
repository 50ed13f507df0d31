// The version record of the program this object is linked into (see
// VersionNote.h). Kept by the compiler (used) and by the linker's section
// garbage collection (retain); linked as an object, so never dropped as an
// unreferenced archive member.
#include <cstdint>

namespace {

struct VersionNoteRecord {
    uint32_t nameSize;
    uint32_t descriptorSize;
    uint32_t type;
    char name[12];  // "Ondalink" and its terminator, padded to 4 bytes
    uint32_t descriptor[2];
};

static_assert(sizeof(VersionNoteRecord) == 32, "note layout must have no gaps");

__attribute__((used, retain, aligned(4), section(".note.ondalink.version")))
const VersionNoteRecord kVersionNote = {9,
                                        8,
                                        1,
                                        "Ondalink",
                                        {(uint32_t{ONDALINK_VERSION_MAJOR} << 16) | uint32_t{ONDALINK_VERSION_MINOR},
                                         (uint32_t{ONDALINK_VERSION_PATCH} << 16) | uint32_t{ONDALINK_VERSION_BUILD}}};

}  // namespace

/*
 * Presents a machine-wide store and an optional per-user overlay as one registry. Reads ask the
 * overlay first and fall back to the machine store, and listings merge both. A change goes to the
 * store WriteStore picks; a deletion made in the machine store is repeated in the overlay if this
 * process reads it. The decisions sit in free functions without state, which the class feeds with
 * its root flag, the key and whether an overlay exists.
 */
#include "platform/VirtualRegistry.h"

#include <set>

#include "platform/RegistryPath.h"

namespace ondalink::platform {
namespace {

// Names that fold alike count as one, and the spelling and order of first win. With x in first and
// x, y in second, the result is x, y.
std::vector<std::string> Union(std::vector<std::string> first, const std::vector<std::string>& second) {
    std::set<std::string> seen;
    for (const std::string& n : first) seen.insert(FoldName(n));
    for (const std::string& n : second) {
        if (seen.insert(FoldName(n)).second) first.push_back(n);
    }
    return first;
}

}  // namespace

bool IsVirtualizedKey(std::string_view key) {
    const std::string folded = FoldKeyPath(key);
    // The backslash in the prefix keeps a sibling such as "software2" out.
    return folded == "software" || folded.rfind("software\\", 0) == 0;
}

WriteTarget ChooseWriteTarget(bool isRoot, bool virtualizedKey, bool machineWritable, bool haveOverlay) {
    if (isRoot || !virtualizedKey || machineWritable || !haveOverlay) return WriteTarget::Machine;
    return WriteTarget::Overlay;
}

bool ReadsOverlay(bool isRoot, bool virtualizedKey, bool haveOverlay) {
    return !isRoot && virtualizedKey && haveOverlay;
}

VirtualRegistry::VirtualRegistry(std::unique_ptr<FileRegistry> machine, std::unique_ptr<FileRegistry> overlay,
                                 bool isRoot)
    : machine_(std::move(machine)), overlay_(std::move(overlay)), isRoot_(isRoot) {}

bool VirtualRegistry::UsesOverlay(std::string_view key) const {
    return ReadsOverlay(isRoot_, IsVirtualizedKey(key), overlay_ != nullptr);
}

// Decides anew on each call and remembers nothing, so successive writes to one key can go to
// different stores when CanWrite changes its answer.
Registry& VirtualRegistry::WriteStore(std::string_view key) {
    const bool virtualized = IsVirtualizedKey(key);
    // Asking the file system is only needed when the answer can matter.
    const bool writable = isRoot_ || !virtualized || !overlay_ || machine_->CanWrite(key);
    if (ChooseWriteTarget(isRoot_, virtualized, writable, overlay_ != nullptr) == WriteTarget::Overlay) {
        // overlay_ is not null here: ChooseWriteTarget returns Overlay only when told that there
        // is one.
        return *overlay_;
    }
    return *machine_;
}

bool VirtualRegistry::KeyExists(std::string_view key) const {
    if (UsesOverlay(key) && overlay_->KeyExists(key)) return true;
    return machine_->KeyExists(key);
}

std::optional<RegValue> VirtualRegistry::Read(std::string_view key, std::string_view name) const {
    if (UsesOverlay(key)) {
        if (auto v = overlay_->Read(key, name)) return v;
    }
    return machine_->Read(key, name);
}

void VirtualRegistry::Write(std::string_view key, std::string_view name, const RegValue& value) {
    WriteStore(key).Write(key, name, value);
}

bool VirtualRegistry::CreateKey(std::string_view key) {
    return WriteStore(key).CreateKey(key);
}

// The overlay's deletion stands left of the || so that it runs even when the machine store has
// already deleted the value.
bool VirtualRegistry::DeleteValue(std::string_view key, std::string_view name) {
    Registry& store = WriteStore(key);
    bool deleted = store.DeleteValue(key, name);
    // A process that reads its overlay must not keep seeing a value it deleted.
    if (&store == machine_.get() && UsesOverlay(key)) deleted = overlay_->DeleteValue(key, name) || deleted;
    return deleted;
}

void VirtualRegistry::WriteBatch(std::string_view key, const std::vector<RegChange>& changes) {
    Registry& store = WriteStore(key);
    // The machine store goes first: if it throws, the overlay has not been touched.
    store.WriteBatch(key, changes);
    // As DeleteValue: a deleted value must not show again from the overlay.
    if (&store == machine_.get() && UsesOverlay(key)) {
        for (const RegChange& change : changes) {
            // A change without a value is a deletion. Changes that set a value are not copied to
            // the overlay.
            if (!change.value) overlay_->DeleteValue(key, change.name);
        }
    }
}

bool VirtualRegistry::DeleteKey(std::string_view key) {
    Registry& store = WriteStore(key);
    bool deleted = store.DeleteKey(key);
    if (&store == machine_.get() && UsesOverlay(key)) deleted = overlay_->DeleteKey(key) || deleted;
    return deleted;
}

std::vector<std::string> VirtualRegistry::ValueNames(std::string_view key) const {
    if (!UsesOverlay(key)) return machine_->ValueNames(key);
    // The overlay comes first, so its spelling is the one listed for a name found in both stores.
    return Union(overlay_->ValueNames(key), machine_->ValueNames(key));
}

std::vector<std::string> VirtualRegistry::SubKeys(std::string_view key) const {
    if (!UsesOverlay(key)) return machine_->SubKeys(key);
    return Union(overlay_->SubKeys(key), machine_->SubKeys(key));
}

}  // namespace ondalink::platform

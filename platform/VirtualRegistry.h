#pragma once

#include <memory>
#include <string_view>

#include "platform/FileRegistry.h"
#include "platform/Registry.h"

namespace ondalink::platform {

// Registry virtualization, as a process without administrator rights sees
// the machine's settings. The rules, as pure functions:

// Keys under HKLM\Software (and Software itself) are virtualized; SYSTEM
// and the rest never are.
bool IsVirtualizedKey(std::string_view key);

enum class WriteTarget { Machine, Overlay };
// A process not running as root writes a virtualized key to its per-user
// overlay only when it cannot write the machine's file for that key (and it
// has an overlay); everything else is written to the machine store, where a
// refused write raises.
WriteTarget ChooseWriteTarget(bool isRoot, bool virtualizedKey, bool machineWritable, bool haveOverlay);
// A process not running as root reads a virtualized value from its overlay
// first, the machine's value standing when the overlay has none. Root never
// looks at an overlay.
bool ReadsOverlay(bool isRoot, bool virtualizedKey, bool haveOverlay);

// The machine store with one user's overlay (same file format) applied by
// the rules above. Key enumeration (KeyExists, SubKeys, ValueNames) shows the
// union of both. Deleting through the overlay removes only the overlay's
// value; a machine value of the same name shows again.
class VirtualRegistry final : public Registry {
public:
    // overlay may be null (no per-user folder): then nothing is virtualized.
    VirtualRegistry(std::unique_ptr<FileRegistry> machine, std::unique_ptr<FileRegistry> overlay, bool isRoot);

    bool KeyExists(std::string_view key) const override;
    std::optional<RegValue> Read(std::string_view key, std::string_view name) const override;
    void Write(std::string_view key, std::string_view name, const RegValue& value) override;
    bool CreateKey(std::string_view key) override;
    bool DeleteValue(std::string_view key, std::string_view name) override;
    // The whole batch goes to the one store that WriteStore chooses for the key.
    void WriteBatch(std::string_view key, const std::vector<RegChange>& changes) override;
    bool DeleteKey(std::string_view key) override;
    std::vector<std::string> ValueNames(std::string_view key) const override;
    std::vector<std::string> SubKeys(std::string_view key) const override;

private:
    bool UsesOverlay(std::string_view key) const;
    Registry& WriteStore(std::string_view key);

    std::unique_ptr<FileRegistry> machine_;
    std::unique_ptr<FileRegistry> overlay_;
    bool isRoot_;
};

}  // namespace ondalink::platform

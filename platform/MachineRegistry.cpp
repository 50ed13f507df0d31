#include <unistd.h>

#include <memory>

#include "platform/FileRegistry.h"
#include "platform/Paths.h"
#include "platform/VirtualRegistry.h"

namespace ondalink::platform {

Registry& MachineRegistry() {
    // Built once, on first use, from the environment of that moment; the store
    // itself keeps no state, so every call sees what is on disk.
    static const std::unique_ptr<Registry> registry = [] {
        const bool isRoot = ::geteuid() == 0;
        std::unique_ptr<FileRegistry> overlay;
        const std::string overlayDir = VirtualStoreDir();
        if (!isRoot && !overlayDir.empty()) overlay = std::make_unique<FileRegistry>(overlayDir);
        return std::make_unique<VirtualRegistry>(std::make_unique<FileRegistry>(RegistryDir()), std::move(overlay),
                                                 isRoot);
    }();
    return *registry;
}

}  // namespace ondalink::platform

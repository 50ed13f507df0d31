/*
 * Maps menu indexes from 1 to kMenuItems to windows; other indexes read as null and are ignored on
 * writing.
 */
#include "diag/plugin/ChildTable.h"

namespace ondalink::plugin {

TickedWindow* ChildTable::At(int index) const {
    if (index < 1 || index > kMenuItems) return nullptr;
    return windows_[static_cast<size_t>(index)];
}

void ChildTable::Set(int index, TickedWindow* window) {
    if (index < 1 || index > kMenuItems) return;
    windows_[static_cast<size_t>(index)] = window;
}

void ChildTable::Remove(int index, const TickedWindow* window) {
    if (index < 1 || index > kMenuItems) return;
    // Clears the slot only if it still holds this window, so a late removal cannot drop its
    // successor.
    if (windows_[static_cast<size_t>(index)] == window) windows_[static_cast<size_t>(index)] = nullptr;
}

bool ChildTable::Empty() const {
    for (TickedWindow* window : windows_) {
        if (window != nullptr) return false;
    }
    return true;
}

}  // namespace ondalink::plugin

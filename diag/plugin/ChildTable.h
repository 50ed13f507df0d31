#pragma once

// The open data windows of the plug-in, by Ups index 1 to 11. The table does
// not own them: a window takes itself out when it closes.

#include <array>

#include "diag/plugin/MenuTables.h"
#include "diag/plugin/TickedWindow.h"

namespace ondalink::plugin {

class ChildTable {
public:
    // The window of index, or nothing (also outside 1..11).
    TickedWindow* At(int index) const;
    // A second window for the same index replaces the first in the table.
    void Set(int index, TickedWindow* window);
    // Empties the entry of index, only when it still names window (a
    // replaced window that closes later leaves its successor in place).
    void Remove(int index, const TickedWindow* window);
    // Calls f(window) for every open window in index order 1 to 11. An entry
    // emptied by f itself is skipped from then on.
    template <typename F>
    void ForEach(F&& f) const {
        for (int i = 1; i <= kMenuItems; ++i) {
            if (TickedWindow* window = windows_[static_cast<size_t>(i)]) f(*window);
        }
    }
    bool Empty() const;

private:
    std::array<TickedWindow*, kMenuItems + 1> windows_{};
};

}  // namespace ondalink::plugin

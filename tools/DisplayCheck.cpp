/*
 * Judges by two environment variables alone whether windows can open; no connection to a display
 * is tried.
 */
#include "tools/DisplayCheck.h"

#include <cstdlib>
#include <initializer_list>

namespace ondalink::tools {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace ondalink::tools

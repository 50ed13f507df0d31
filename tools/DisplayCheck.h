#pragma once

namespace ondalink::tools {

// True when the process has a graphical display to open windows on (DISPLAY
// or WAYLAND_DISPLAY is set and not empty). Without one, the windowed tools
// fall back to the console instead of letting the toolkit abort.
bool HasDisplay();

}  // namespace ondalink::tools

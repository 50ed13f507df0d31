#pragma once

// The start of the configuration program around its window: administrator
// rights, one instance, the core's start, the password, the window class
// TFrmQuenda that a second start activates.

namespace ondalink::config {

// Mutex and window class of the program.
inline constexpr const char* kQuendaMutex = "QorUpsConfig";
inline constexpr const char* kQuendaWindowClass = "TFrmQuenda";

// The whole program; its exit code.
int RunQuenda(int argc, char** argv);

}  // namespace ondalink::config

// The eleven functions the host resolves by name when it loads the library.
// Each is a C entry point: nothing may raise out of it, so each catches
// everything at its entry.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "diag/plugin/ExportActions.h"
#include "diag/plugin/MenuTables.h"
#include "diag/plugin/PluginContext.h"
#include "diag/pluginapi/HostApi.h"

#define PIRNET_EXPORT extern "C" __attribute__((visibility("default")))

namespace ondalink::plugin {
namespace {

constexpr int32_t kTrue = -1;
constexpr size_t kMenuBufferChars = 255;

// The state of this loaded library: made at the first call that needs it
// (the settings are read then), gone when the library is unloaded.
PluginContext* Library() {
    static std::unique_ptr<PluginContext> context = MakeInstalledContext();
    return context.get();
}

uint8_t MenuItem(MenuTag menu, uint8_t index, char* buffer) {
    if (buffer == nullptr) return 0;
    std::optional<std::string> text = MenuText(menu, index, Library()->Texts());
    if (!text) return 0;
    const size_t length = std::min(text->size(), kMenuBufferChars);
    std::memcpy(buffer, text->data(), length);
    buffer[length] = '\0';
    return static_cast<uint8_t>(length);
}

}  // namespace
}  // namespace ondalink::plugin

using namespace ondalink::plugin;
namespace pluginapi = ondalink::pluginapi;

PIRNET_EXPORT int32_t GetDefaultChildIdx() {
    return kUpsMain;
}

PIRNET_EXPORT uint8_t GetUpsItemsNumber() {
    return kMenuItems;
}

PIRNET_EXPORT uint8_t GetToolsItemsNumber() {
    return kMenuItems;
}

PIRNET_EXPORT uint8_t GetUpsMenuItem(uint8_t index, char* buffer) {
    try {
        return MenuItem(MenuTag::Ups, index, buffer);
    } catch (...) {
        return 0;
    }
}

PIRNET_EXPORT uint8_t GetToolsMenuItem(uint8_t index, char* buffer) {
    try {
        return MenuItem(MenuTag::Tools, index, buffer);
    } catch (...) {
        return 0;
    }
}

PIRNET_EXPORT int32_t IsUpsPasswordRequired(uint8_t index) {
    return IsPasswordRequired(MenuTag::Ups, index) ? kTrue : 0;
}

PIRNET_EXPORT int32_t IsToolsPasswordRequired(uint8_t index) {
    return IsPasswordRequired(MenuTag::Tools, index) ? kTrue : 0;
}

PIRNET_EXPORT pluginapi::PluginWindow* CreateChild(pluginapi::HostApi* host, pluginapi::PluginCloseCallback onClose,
                                                   uint8_t index) {
    try {
        return ondalink::plugin::CreateChild(*Library(), host, onClose, index);
    } catch (...) {
        return nullptr;
    }
}

// Always nothing: no tool leaves a window behind. A host that calls it as a
// function without result loses nothing.
PIRNET_EXPORT void* CreateTool(pluginapi::HostApi* host, uint8_t index) {
    try {
        RunTool(*Library(), host, index);
    } catch (...) {
    }
    return nullptr;
}

PIRNET_EXPORT void MainMsg(const char* text, int32_t length) {
    try {
        if (text == nullptr || length < 0 || static_cast<size_t>(length) >= kMaxMainMsgLength) return;
        // At most the line's own characters, never past its end or the limit.
        const size_t size = strnlen(text, kMaxMainMsgLength - 1);
        std::string line(text, size);
        if (length > 0) Library()->Core().MainMsg(line);
    } catch (...) {
    }
}

PIRNET_EXPORT void MainTick() {
    try {
        Library()->Core().MainTick();
    } catch (...) {
    }
}

// The exports have exactly the types the host resolves them as.
static_assert(std::is_same_v<decltype(&::GetUpsItemsNumber), pluginapi::GetItemsNumberFn>);
static_assert(std::is_same_v<decltype(&::GetToolsItemsNumber), pluginapi::GetItemsNumberFn>);
static_assert(std::is_same_v<decltype(&::GetUpsMenuItem), pluginapi::GetMenuItemFn>);
static_assert(std::is_same_v<decltype(&::GetToolsMenuItem), pluginapi::GetMenuItemFn>);
static_assert(std::is_same_v<decltype(&::GetDefaultChildIdx), pluginapi::GetDefaultChildIdxFn>);
static_assert(std::is_same_v<decltype(&::IsUpsPasswordRequired), pluginapi::IsPasswordRequiredFn>);
static_assert(std::is_same_v<decltype(&::IsToolsPasswordRequired), pluginapi::IsPasswordRequiredFn>);
static_assert(std::is_same_v<decltype(&::CreateChild), pluginapi::CreateChildFn>);
static_assert(std::is_same_v<decltype(&::CreateTool), pluginapi::CreateToolFn>);
static_assert(std::is_same_v<decltype(&::MainMsg), pluginapi::MainMsgFn>);
static_assert(std::is_same_v<decltype(&::MainTick), pluginapi::MainTickFn>);

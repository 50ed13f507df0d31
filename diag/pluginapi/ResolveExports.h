#pragma once

// The family plug-in's eleven exports, looked up once when the library is
// loaded: a library that lacks one is refused as a whole, so the host never
// asks for an export again and never meets a half plug-in.

#include <functional>
#include <optional>
#include <string>

#include "diag/pluginapi/HostApi.h"

namespace ondalink::pluginapi {

struct PluginExports {
    GetItemsNumberFn getUpsItemsNumber = nullptr;
    GetItemsNumberFn getToolsItemsNumber = nullptr;
    GetMenuItemFn getUpsMenuItem = nullptr;
    GetMenuItemFn getToolsMenuItem = nullptr;
    GetDefaultChildIdxFn getDefaultChildIdx = nullptr;
    IsPasswordRequiredFn isUpsPasswordRequired = nullptr;
    IsPasswordRequiredFn isToolsPasswordRequired = nullptr;
    CreateChildFn createChild = nullptr;
    CreateToolFn createTool = nullptr;
    MainMsgFn mainMsg = nullptr;
    MainTickFn mainTick = nullptr;
};

// The address of an exported symbol by name, nullptr when there is none.
using SymbolLookup = std::function<void*(const char* name)>;

// All eleven exports through lookup; nothing when one is missing, with
// error naming it ("the plug-in does not export MainTick").
std::optional<PluginExports> ResolveExports(const SymbolLookup& lookup, std::string& error);

}  // namespace ondalink::pluginapi

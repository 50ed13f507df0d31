/*
 * Fills a table of typed function pointers from named library symbols, stopping at the first name
 * the lookup cannot find. The caller gets either the complete table or nothing plus an error text.
 */
#include "diag/pluginapi/ResolveExports.h"

namespace ondalink::pluginapi {

namespace {

// One export into its slot; false (and why) when the library lacks it.
template <class Fn>
bool Take(const SymbolLookup& lookup, const char* name, Fn& slot, std::string& error) {
    void* address = lookup(name);
    if (address == nullptr) {
        error = std::string("the plug-in does not export ") + name;
        return false;
    }
    // The cast takes the slot's type on faith: nothing here compares it with the function's real
    // signature, so name and slot must be paired correctly below.
    slot = reinterpret_cast<Fn>(address);
    return true;
}

}  // namespace

std::optional<PluginExports> ResolveExports(const SymbolLookup& lookup, std::string& error) {
    PluginExports exports;
    // The && chain stops at the first failure, so error names that export and later ones are not
    // looked up. On success error is left untouched.
    const bool all = Take(lookup, "GetUpsItemsNumber", exports.getUpsItemsNumber, error) &&
                     Take(lookup, "GetToolsItemsNumber", exports.getToolsItemsNumber, error) &&
                     Take(lookup, "GetUpsMenuItem", exports.getUpsMenuItem, error) &&
                     Take(lookup, "GetToolsMenuItem", exports.getToolsMenuItem, error) &&
                     Take(lookup, "GetDefaultChildIdx", exports.getDefaultChildIdx, error) &&
                     Take(lookup, "IsUpsPasswordRequired", exports.isUpsPasswordRequired, error) &&
                     Take(lookup, "IsToolsPasswordRequired", exports.isToolsPasswordRequired, error) &&
                     Take(lookup, "CreateChild", exports.createChild, error) &&
                     Take(lookup, "CreateTool", exports.createTool, error) &&
                     Take(lookup, "MainMsg", exports.mainMsg, error) &&
                     Take(lookup, "MainTick", exports.mainTick, error);
    if (!all) return std::nullopt;
    return exports;
}

}  // namespace ondalink::pluginapi

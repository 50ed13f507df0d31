/*
 * Keeps the library's path apart from whether it is loaded, so loading happens on demand: the
 * calls that need the plug-in try Load first and do nothing or return an empty result when there
 * are no exports. Calls into the exports are made inside a PluginLibrary::Call scope. End clears
 * the path, after which Load refuses, and Tick carries out a free that had to wait.
 */
#include "diag/host/PluginSession.h"

#include "common/GlobalUtils.h"

namespace ondalink::host {

namespace {

// The longest entry text and its end.
constexpr int kMenuBufferChars = 256;

}  // namespace

PluginSession::PluginSession(std::string customFolder, std::function<void()> beforeUnload)
    : customFolder_(std::move(customFolder)), library_(std::move(beforeUnload)) {}

// A name that does not resolve leaves the path empty, which Load takes as nothing named; the
// reason is dropped.
void PluginSession::SetLibraryFile(const std::string& fileName) {
    std::string why;
    path_ = PluginLibrary::Resolve(customFolder_, fileName, why).value_or(std::string());
}

// When the name does not resolve, the earlier path stays as it was. The path is returned even if
// Load fails, so success here does not prove that the library is loaded.
std::optional<std::string> PluginSession::Start(const std::string& fileName, std::string& why) {
    std::optional<std::string> path = PluginLibrary::Resolve(customFolder_, fileName, why);
    if (!path) return std::nullopt;
    path_ = *path;
    Load();
    return path;
}

// While a command runs, Free is not even requested, since the plug-in's code is still on the
// stack; a library still loaded makes the result false.
bool PluginSession::End() {
    bool freed = true;
    if (!inCommand_) freed = library_.Free();
    path_.clear();
    return freed && !library_.Loaded();
}

bool PluginSession::Load() {
    if (library_.Loaded()) return true;
    if (Trim(path_).empty() || library_.FreePending()) return false;
    std::string error;
    return library_.Load(path_, error);
}

std::vector<PluginMenuEntry> PluginSession::Entries(pluginapi::MenuTag menu) {
    std::vector<PluginMenuEntry> entries;
    Load();
    const pluginapi::PluginExports* exports = library_.Exports();
    if (!exports) return entries;
    PluginLibrary::Call call(library_);
    const bool ups = menu == pluginapi::MenuTag::Ups;
    const pluginapi::GetMenuItemFn item = ups ? exports->getUpsMenuItem : exports->getToolsMenuItem;
    const int n = ups ? exports->getUpsItemsNumber() : exports->getToolsItemsNumber();
    // The bound is inclusive: n = 3 asks for indexes 0 to 3. Skipped indexes leave gaps, so each
    // entry stores its own index instead of relying on its position.
    for (int index = 0; index <= n; ++index) {
        char buffer[kMenuBufferChars + 1] = {};
        // Only the low byte of the result counts: 0x0100 means no entry.
        if ((item(static_cast<uint8_t>(index), buffer) & 0xFF) == 0) continue;
        buffer[kMenuBufferChars] = '\0';
        entries.push_back({index, buffer});
    }
    return entries;
}

bool PluginSession::PasswordRequired(pluginapi::MenuTag menu, int index) {
    Load();
    const pluginapi::PluginExports* exports = library_.Exports();
    if (!exports) return false;
    const pluginapi::IsPasswordRequiredFn required =
        menu == pluginapi::MenuTag::Ups ? exports->isUpsPasswordRequired : exports->isToolsPasswordRequired;
    PluginLibrary::Call call(library_);
    return required(static_cast<uint8_t>(index)) != 0;
}

std::optional<int> PluginSession::DefaultChild() {
    Load();
    const pluginapi::PluginExports* exports = library_.Exports();
    if (!exports) return std::nullopt;
    int child = -1;
    {
        PluginLibrary::Call call(library_);
        child = exports->getDefaultChildIdx();
    }
    if (child == -1) return std::nullopt;
    return child;
}

pluginapi::PluginWindow* PluginSession::CreateChild(pluginapi::HostApi& host, int index) {
    Load();
    const pluginapi::PluginExports* exports = library_.Exports();
    if (!exports) return nullptr;
    PluginLibrary::Call call(library_);
    return exports->createChild(
        &host, [](const char*) {}, static_cast<uint8_t>(index));
}

void PluginSession::RunTool(pluginapi::HostApi& host, int index) {
    Load();
    if (const pluginapi::PluginExports* exports = library_.Exports()) {
        PluginLibrary::Call call(library_);
        exports->createTool(&host, static_cast<uint8_t>(index));
    }
}

void PluginSession::MainMsg(const std::string& line) {
    if (line.empty()) return;
    Load();
    if (const pluginapi::PluginExports* exports = library_.Exports()) {
        PluginLibrary::Call call(library_);
        exports->mainMsg(line.c_str(), static_cast<int32_t>(line.size()));
    }
}

void PluginSession::Tick() {
    // If a name was set again before the free was carried out, the tick goes on and loads that
    // library at once.
    if (library_.FreeIfIdle() && path_.empty()) return;
    if (!path_.empty()) Load();
    if (const pluginapi::PluginExports* exports = library_.Exports()) {
        PluginLibrary::Call call(library_);
        exports->mainTick();
    }
}

}  // namespace ondalink::host

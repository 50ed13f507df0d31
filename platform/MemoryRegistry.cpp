/*
 * Keeps a registry tree in process memory, so its contents end with the object. Keys sit in one
 * flat map under their folded full path, and each key holds its values under folded names, next to
 * the spelling to show. Writes go through CreateLocked, which also adds missing parents, and the
 * tree is read back by comparing path prefixes. One mutex guards the map, and the public methods
 * hold it from start to end.
 */
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/Registry.h"
#include "platform/RegistryPath.h"

namespace ondalink::platform {
namespace {

class MemoryRegistry final : public Registry {
public:
    bool KeyExists(std::string_view key) const override {
        std::lock_guard lock(mutex_);
        return keys_.count(FoldKeyPath(key)) != 0;
    }

    std::optional<RegValue> Read(std::string_view key, std::string_view name) const override {
        std::lock_guard lock(mutex_);
        auto k = keys_.find(FoldKeyPath(key));
        if (k == keys_.end()) return std::nullopt;
        auto v = k->second.values.find(FoldName(name));
        if (v == k->second.values.end()) return std::nullopt;
        return v->second.second;
    }

    void Write(std::string_view key, std::string_view name, const RegValue& value) override {
        std::lock_guard lock(mutex_);
        Key& k = CreateLocked(key);
        // A value name takes the spelling of the latest write, while a key keeps the spelling it
        // was first created with.
        k.values[FoldName(name)] = {std::string(name), value};
    }

    bool CreateKey(std::string_view key) override {
        std::lock_guard lock(mutex_);
        CreateLocked(key);
        return true;
    }

    bool DeleteValue(std::string_view key, std::string_view name) override {
        std::lock_guard lock(mutex_);
        auto k = keys_.find(FoldKeyPath(key));
        if (k == keys_.end()) return false;
        return k->second.values.erase(FoldName(name)) != 0;
    }

    void WriteBatch(std::string_view key, const std::vector<RegChange>& changes) override {
        std::lock_guard lock(mutex_);
        // One lock spans the batch, so readers see none or all of it. The key is created even when
        // changes is empty or only deletes, and for a repeated name the last change wins.
        Key& k = CreateLocked(key);
        for (const RegChange& change : changes) {
            if (change.value) {
                k.values[FoldName(change.name)] = {change.name, *change.value};
            } else {
                k.values.erase(FoldName(change.name));
            }
        }
    }

    bool DeleteKey(std::string_view key) override {
        std::lock_guard lock(mutex_);
        const std::string folded = FoldKeyPath(key);
        if (keys_.count(folded) == 0) return false;
        const std::string prefix = folded + "\\";
        // Scans the whole map because a key and its descendants need not be neighbours: "a b"
        // sorts between "a" and "a\b". The backslash in prefix keeps "ab" from being taken for a
        // child of "a".
        for (auto it = keys_.begin(); it != keys_.end();) {
            if (it->first == folded || it->first.rfind(prefix, 0) == 0) {
                it = keys_.erase(it);
            } else {
                ++it;
            }
        }
        return true;
    }

    std::vector<std::string> ValueNames(std::string_view key) const override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        auto k = keys_.find(FoldKeyPath(key));
        if (k == keys_.end()) return names;
        for (const auto& [folded, entry] : k->second.values) names.push_back(entry.first);
        return names;
    }

    std::vector<std::string> SubKeys(std::string_view key) const override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        const std::string folded = FoldKeyPath(key);
        const std::string prefix = folded.empty() ? std::string() : folded + "\\";
        for (const auto& [path, entry] : keys_) {
            // An empty prefix lists the top level; the size test then skips the entry of the empty
            // path itself.
            if (path.size() <= prefix.size() || path.rfind(prefix, 0) != 0) continue;
            // A further backslash means a deeper descendant, whose parent has its own entry thanks
            // to CreateLocked.
            if (path.find('\\', prefix.size()) != std::string::npos) continue;
            names.push_back(LastComponent(entry.displayPath));
        }
        return names;
    }

private:
    struct Key {
        std::string displayPath;
        // folded value name -> (name as written, value)
        std::map<std::string, std::pair<std::string, RegValue>> values;
    };

    // Finds or creates the key and each of its parents: "A\B" adds "A", then "A\B". The caller
    // must already hold mutex_, which a thread cannot lock twice. An empty path still runs the
    // loop once, so last is never null.
    Key& CreateLocked(std::string_view key) {
        const std::string display = NormalizeKeyPath(key);
        std::string partial;
        size_t start = 0;
        Key* last = nullptr;
        while (start <= display.size()) {
            size_t end = display.find('\\', start);
            if (end == std::string::npos) end = display.size();
            partial = display.substr(0, end);
            auto [it, inserted] = keys_.try_emplace(FoldKeyPath(partial));
            if (inserted) it->second.displayPath = partial;
            last = &it->second;
            start = end + 1;
        }
        return *last;
    }

    static std::string LastComponent(const std::string& path) {
        auto pos = path.rfind('\\');
        return pos == std::string::npos ? path : path.substr(pos + 1);
    }

    mutable std::mutex mutex_;
    std::map<std::string, Key> keys_;
};

}  // namespace

std::unique_ptr<Registry> MakeMemoryRegistry() {
    return std::make_unique<MemoryRegistry>();
}

}  // namespace ondalink::platform

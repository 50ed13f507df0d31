#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/RegFile.h"
#include "platform/Registry.h"

namespace ondalink::platform {

// Which file of a store holds a key: "Globals.reg", "UPS Server.reg",
// "Teskal.reg" or "RS System.reg" for those keys under
// "Software\Korvane\Ondalink\" and their subkeys, "system.reg" otherwise.
std::string HiveFileName(std::string_view key);
// The mode of a hive file: 0600 for the files that hold passwords or program
// paths ("UPS Server", "RS System", system), 0644 for the others.
mode_t HiveFileMode(std::string_view hiveFileName);

// The registry store in one folder of regedit text files (see RegFile).
//
// Readers open the files read-only, take no lock and never create anything:
// writers replace a file by rename, so a reader sees the old or the new file
// whole. Every write is a read-modify-write under an exclusive flock on
// "<file>.lock" (waiting at most 10 s), written to a temp file, fsynced and
// renamed over the file; the folder is created when missing.
//
// Failures raise RegistryError with the file's path in the message: a file
// that exists but cannot be read, is larger than kMaxFileSize or is not a
// registry file (readers and writers alike: a corrupt file is never written
// over), and any write the store refuses. Exceptions to that, as the
// Registry interface says: CreateKey and DeleteValue answer false.
class FileRegistry final : public Registry {
public:
    static constexpr size_t kMaxFileSize = 1 << 20;
    static constexpr int64_t kLockWaitMs = 10000;

    explicit FileRegistry(std::string dir, Clock& clock = Clock::System());

    bool KeyExists(std::string_view key) const override;
    std::optional<RegValue> Read(std::string_view key, std::string_view name) const override;
    void Write(std::string_view key, std::string_view name, const RegValue& value) override;
    bool CreateKey(std::string_view key) override;
    bool DeleteValue(std::string_view key, std::string_view name) override;
    // One read-modify-write of the key's hive file under its lock: one
    // rename, one fsync.
    void WriteBatch(std::string_view key, const std::vector<RegChange>& changes) override;
    // Deletes the key and its subkeys from every file that holds some of them.
    bool DeleteKey(std::string_view key) override;
    std::vector<std::string> ValueNames(std::string_view key) const override;
    std::vector<std::string> SubKeys(std::string_view key) const override;

    // Whether this process may write the file that holds key: the folder (or,
    // when missing, its nearest existing parent) and an existing file are
    // writable for the effective user.
    bool CanWrite(std::string_view key) const;
    const std::string& Dir() const { return dir_; }

private:
    std::string PathOf(const std::string& hiveFile) const { return dir_ + "/" + hiveFile; }
    // The parsed file; an empty RegFile when it does not exist.
    RegFile Load(const std::string& hiveFile) const;
    // The files that can hold key or keys below it.
    std::vector<std::string> HivesUnder(std::string_view key) const;
    // Runs change on the file under its lock; writes it back when change
    // returns true. Returns what change returned.
    bool Modify(const std::string& hiveFile, const std::function<bool(RegFile&)>& change);
    // Creates the store's folder and missing parents, mode 0755.
    void CreateStoreFolder() const;
    void WriteFileAtomically(const std::string& hiveFile, const std::string& text);

    std::string dir_;
    Clock& clock_;
};

}  // namespace ondalink::platform

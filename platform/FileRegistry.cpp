/*
 * Keeps a registry-like tree of keys and values in five text files of one folder. A key's folded
 * path decides which file holds it; keys above the suite's own may have descendants in several
 * files, so the queries and deletions that cover a subtree go over all of those. Reads load and
 * parse the file afresh on each call, with no cache. Changes go through Modify, which locks,
 * loads, edits, formats and replaces the file in that order, so that a writer starts from what the
 * one before it left.
 */
#include "platform/FileRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "platform/LockFile.h"
#include "platform/RegistryPath.h"
#include "platform/UniqueFd.h"

namespace ondalink::platform {
namespace {

// Compared with folded paths as it stands, so it must be written in folded form. The hive names
// below are folded where they are compared, and keep their case because they also make the file
// names.
constexpr std::string_view kSuitePrefix = "software\\korvane\\ondalink";
constexpr std::array<std::string_view, 4> kSuiteHives = {"Globals", "UPS Server", "Teskal", "RS System"};
constexpr std::string_view kSystemHive = "system.reg";

std::string Errno() {
    return std::strerror(errno);
}

// The character after the ancestor must be a separator: "a\b\c" is below "a\b", but "a\bc" is not.
// The empty path is the root, which is above everything.
bool IsAtOrBelow(const std::string& folded, const std::string& foldedAncestor) {
    if (foldedAncestor.empty()) return true;
    return folded == foldedAncestor || (folded.size() > foldedAncestor.size() && folded.rfind(foldedAncestor, 0) == 0 &&
                                        folded[foldedAncestor.size()] == '\\');
}

void CheckKeyName(std::string_view key) {
    for (char c : key) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and names
        // with non-ASCII letters would be refused.
        if (static_cast<unsigned char>(c) < 0x20) {
            throw RegistryError("invalid registry key \"" + NormalizeKeyPath(key) + "\": control character");
        }
    }
}

void CheckValue(std::string_view key, std::string_view name, const RegValue& value) {
    CheckKeyName(key);
    const bool nul = name.find('\0') != std::string_view::npos ||
                     (value.kind == RegValue::Kind::String && value.text.find('\0') != std::string::npos);
    if (nul) {
        // The name is cut at its first NUL because the message may be read as a C string, which
        // would end there. A name without one is shown whole.
        throw RegistryError("invalid registry value \"" + std::string(name.substr(0, name.find('\0'))) +
                            "\" of key \"" + NormalizeKeyPath(key) + "\": NUL character");
    }
}

// The direct child of ancestor on the way to path, as written in path.
std::string ChildComponent(const std::string& path, size_t ancestorLength) {
    // For "Software\Korvane\X" and an ancestor length of 8, start is 9 and end is 16, which gives
    // "Korvane". The length is measured on the folded path and used on the original, so folding
    // must not change the number of bytes.
    size_t start = ancestorLength == 0 ? 0 : ancestorLength + 1;
    size_t end = path.find('\\', start);
    return path.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::string HiveFileName(std::string_view key) {
    const std::string folded = FoldKeyPath(key);
    for (std::string_view hive : kSuiteHives) {
        // The test includes the separator rule, so a key "UPS Server2" beside "UPS Server" does
        // not match and ends up in the system file.
        if (IsAtOrBelow(folded, std::string(kSuitePrefix) + "\\" + FoldName(hive))) return std::string(hive) + ".reg";
    }
    return std::string(kSystemHive);
}

mode_t HiveFileMode(std::string_view hiveFileName) {
    return (hiveFileName == "Globals.reg" || hiveFileName == "Teskal.reg") ? 0644 : 0600;
}

FileRegistry::FileRegistry(std::string dir, Clock& clock) : dir_(std::move(dir)), clock_(clock) {}

RegFile FileRegistry::Load(const std::string& hiveFile) const {
    const std::string path = PathOf(hiveFile);
    // A symbolic link in place of the file is refused instead of followed.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT) return RegFile();
        throw RegistryError("cannot read registry file " + path + ": " + Errno());
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read even if a writer renames a new one into place meanwhile.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw RegistryError("registry file " + path + " is not a regular file");
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
        throw RegistryError("registry file " + path + " is too large (" + std::to_string(st.st_size) +
                            " bytes, limit " + std::to_string(kMaxFileSize) + ")");
    }
    std::string text;
    // One byte more than the size shows growth: for a file of 100 bytes the buffer takes 101, and
    // filling it means the file got longer. Otherwise the loop ends at end of file.
    text.resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd.Get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw RegistryError("cannot read registry file " + path + ": " + Errno());
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > static_cast<size_t>(st.st_size)) {
        // Files are replaced by rename, never grown in place: this one is not ours.
        throw RegistryError("registry file " + path + " changed size while being read");
    }
    text.resize(got);
    RegFile file;
    std::string error;
    if (!RegFile::Parse(text, &file, &error)) throw RegistryError("registry file " + path + ": " + error);
    return file;
}

// The probe path "...\x" stands for any child of the suite's prefix. "Software\Korvane" is above
// it, so all five files are listed; an unrelated key under "Software" gives the system file alone.
// A key inside a suite hive returns before the probe.
std::vector<std::string> FileRegistry::HivesUnder(std::string_view key) const {
    const std::string folded = FoldKeyPath(key);
    const std::string hive = HiveFileName(key);
    if (hive != kSystemHive) return {hive};
    // Keys above the suite's keys have descendants in every file.
    if (!IsAtOrBelow(std::string(kSuitePrefix) + "\\x", folded)) return {hive};
    std::vector<std::string> all{std::string(kSystemHive)};
    for (std::string_view h : kSuiteHives) all.push_back(std::string(h) + ".reg");
    return all;
}

bool FileRegistry::KeyExists(std::string_view key) const {
    const std::string folded = FoldKeyPath(key);
    if (folded.empty()) return true;
    for (const std::string& hive : HivesUnder(key)) {
        RegFile file = Load(hive);
        for (const RegFile::Key& k : file.Keys()) {
            // A key also exists when only something below it is stored, so parents need no entry
            // of their own. The search stops at the first match, before later files are loaded.
            if (IsAtOrBelow(FoldName(k.path), folded)) return true;
        }
    }
    return false;
}

std::optional<RegValue> FileRegistry::Read(std::string_view key, std::string_view name) const {
    // A single key has its values in one file, so unlike the subtree queries this loads no other.
    // A missing file, key or value gives the same empty answer.
    RegFile file = Load(HiveFileName(key));
    const RegFile::Key* k = file.FindKey(key);
    if (!k) return std::nullopt;
    const RegFile::Value* v = RegFile::FindValue(*k, name);
    if (!v) return std::nullopt;
    return v->value;
}

std::vector<std::string> FileRegistry::ValueNames(std::string_view key) const {
    std::vector<std::string> names;
    RegFile file = Load(HiveFileName(key));
    if (const RegFile::Key* k = file.FindKey(key)) {
        for (const RegFile::Value& v : k->values) names.push_back(v.name);
    }
    return names;
}

std::vector<std::string> FileRegistry::SubKeys(std::string_view key) const {
    const std::string folded = FoldKeyPath(key);
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const std::string& hive : HivesUnder(key)) {
        RegFile file = Load(hive);
        for (const RegFile::Key& k : file.Keys()) {
            const std::string f = FoldName(k.path);
            if (f == folded || !IsAtOrBelow(f, folded)) continue;
            std::string child = ChildComponent(k.path, folded.size());
            // Several stored keys can share a child, within a file or across files: "A\B" and
            // "a\C" under the root give one name, "A", in the spelling met first.
            if (seen.insert(FoldName(child)).second) names.push_back(std::move(child));
        }
    }
    return names;
}

void FileRegistry::Write(std::string_view key, std::string_view name, const RegValue& value) {
    // Checked before Modify, so a refused value creates neither folder nor lock file.
    CheckValue(key, name, value);
    Modify(HiveFileName(key), [&](RegFile& file) {
        RegFile::SetValue(file.AddKey(key), name, value);
        return true;
    });
}

bool FileRegistry::CreateKey(std::string_view key) {
    try {
        CheckKeyName(key);
        if (FoldKeyPath(key).empty()) return true;
        Modify(HiveFileName(key), [&](RegFile& file) {
            // Returning false tells Modify to leave the file alone; the key is there already, and
            // the caller still gets true.
            if (file.FindKey(key)) return false;
            file.AddKey(key);
            return true;
        });
        return true;
    } catch (const RegistryError&) {
        return false;
    }
}

bool FileRegistry::DeleteValue(std::string_view key, std::string_view name) {
    try {
        // Deleting what is not there changes nothing and needs no lock.
        RegFile current = Load(HiveFileName(key));
        if (!current.FindKey(key)) return false;
        return Modify(HiveFileName(key), [&](RegFile& file) {
            const RegFile::Key* k = file.FindKey(key);
            // The look before the lock may be out of date, so the key is sought again here. The
            // check must come first, or AddKey would make an entry for a key that another writer
            // has just removed.
            return k && RegFile::RemoveValue(file.AddKey(key), name);
        });
    } catch (const RegistryError&) {
        return false;
    }
}

void FileRegistry::WriteBatch(std::string_view key, const std::vector<RegChange>& changes) {
    for (const RegChange& change : changes) {
        // The whole batch is checked before the first change is applied, so one bad entry leaves
        // the file untouched. A deletion has no value; an empty one stands in so that its name is
        // checked too.
        CheckValue(key, change.name, change.value.value_or(RegValue{}));
    }
    Modify(HiveFileName(key), [&](RegFile& file) {
        RegFile::Key& k = file.AddKey(key);
        // Changes apply in the order given, so the last one for a name wins. An empty batch still
        // adds the key and writes the file.
        for (const RegChange& change : changes) {
            if (change.value) {
                RegFile::SetValue(k, change.name, *change.value);
            } else {
                RegFile::RemoveValue(k, change.name);
            }
        }
        return true;
    });
}

bool FileRegistry::DeleteKey(std::string_view key) {
    if (FoldKeyPath(key).empty()) throw RegistryError("refusing to delete the registry root");
    bool removed = false;
    for (const std::string& hive : HivesUnder(key)) {
        // Modify would create the folder and a lock file even for a hive that does not exist, so
        // such hives are passed over.
        if (!std::filesystem::exists(PathOf(hive))) continue;
        // Each file is changed under its own lock and replaced on its own. The compound assignment
        // evaluates Modify even after an earlier file reported a removal, which a short-circuiting
        // || would not.
        removed |= Modify(hive, [&](RegFile& file) { return file.RemoveKeyTree(key); });
    }
    return removed;
}

bool FileRegistry::CanWrite(std::string_view key) const {
    namespace fs = std::filesystem;
    const std::string file = PathOf(HiveFileName(key));
    // Replacing a file by rename needs no write permission on the file itself, so a read-only file
    // has to be tested for separately. A missing file is no obstacle; the folder then decides.
    if (::faccessat(AT_FDCWD, file.c_str(), F_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    fs::path dir = fs::absolute(dir_);
    std::error_code ec;
    while (!fs::exists(dir, ec) && dir.has_parent_path() && dir != dir.parent_path()) dir = dir.parent_path();
    return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void FileRegistry::CreateStoreFolder() const {
    namespace fs = std::filesystem;
    std::vector<fs::path> missing;
    std::error_code ec;
    // Collects from the deepest folder upwards and creates in reverse: with only /a present,
    // /a/b/c gives c then b, and b is made first.
    for (fs::path p = fs::absolute(dir_); !fs::exists(p, ec) && p != p.parent_path(); p = p.parent_path()) {
        missing.push_back(p);
    }
    // Readers of other users must reach the 0644 files whatever the writer's
    // umask is, so each folder made here gets its mode set explicitly.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another process may create the same folder between the check and this call, which is as
        // good as having made it here.
        if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) {
            throw RegistryError("cannot create registry folder " + it->string() + ": " + Errno());
        }
        ::chmod(it->c_str(), 0755);
    }
}

bool FileRegistry::Modify(const std::string& hiveFile, const std::function<bool(RegFile&)>& change) {
    const std::string path = PathOf(hiveFile);
    CreateStoreFolder();

    std::string error;
    // The lock lives on a separate file because the hive file is replaced by rename: a lock on the
    // hive would stay with the old file, and the next writer would lock the new one at the same
    // time. It is held until this function returns or throws.
    UniqueFd lock = OpenLockFile(path + ".lock", 0600, &error);
    if (!lock) throw RegistryError("cannot write registry file " + path + ": " + error);
    const int64_t deadline = clock_.MonotonicMs() + kLockWaitMs;
    for (;;) {
        LockAttempt a = TryFlock(lock.Get(), true, &error);
        if (a == LockAttempt::Locked) break;
        if (a == LockAttempt::Failed) throw RegistryError("cannot lock registry file " + path + ": " + error);
        // The deadline is tested after a failed attempt, so at least one attempt is made. With a
        // pause of 5 ms, the 10 s allow about 2000 tries.
        if (clock_.MonotonicMs() >= deadline) {
            throw RegistryError("registry file " + path + " stays locked by another writer");
        }
        clock_.SleepMs(5);
    }

    // Loaded only once the lock is held; an earlier copy could lack another writer's change, and
    // writing it back would undo that change.
    RegFile file = Load(hiveFile);
    if (!change(file)) return false;
    std::string text = file.Format();
    // Load refuses files over the same limit, so a larger one could not be read back.
    if (text.size() > kMaxFileSize) {
        throw RegistryError("registry file " + path + " would exceed " + std::to_string(kMaxFileSize) + " bytes");
    }
    WriteFileAtomically(hiveFile, text);
    return true;
}

void FileRegistry::WriteFileAtomically(const std::string& hiveFile, const std::string& text) {
    const std::string path = PathOf(hiveFile);
    // The temp file sits in the same folder because rename cannot move a file across filesystems.
    std::string temp = path + ".tmp.XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) throw RegistryError("cannot write registry file " + path + ": " + Errno());
    auto fail = [&](const std::string& what) {
        // The reason is taken first, since unlink may overwrite errno.
        const std::string reason = Errno();
        ::unlink(temp.c_str());
        throw RegistryError("cannot write registry file " + path + " (" + what + "): " + reason);
    };
    // Set before any content is written; unlike a mode given at creation, it does not depend on
    // the umask.
    if (::fchmod(fd.Get(), HiveFileMode(hiveFile)) != 0) fail("mode");
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("write");
        done += static_cast<size_t>(n);
    }
    // The content must be on disk before the rename, or a crash could leave the real name on an
    // incomplete file.
    if (::fsync(fd.Get()) != 0) fail("fsync");
    // Release gives up ownership first, so the descriptor is not closed a second time when fd is
    // destroyed.
    if (::close(fd.Release()) != 0) fail("close");
    if (::rename(temp.c_str(), path.c_str()) != 0) fail("rename");
    // The rename itself must reach the disk before the write counts as done.
    UniqueFd dirFd(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // By now the new file is in place, so a failure to open or sync the folder is not reported.
    if (dirFd) ::fsync(dirFd.Get());
}

}  // namespace ondalink::platform

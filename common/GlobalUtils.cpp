/*
 * Supplies string, message-framing, number, text-file and log helpers. Messages are built as
 * <|field|field|> by the framing functions and taken apart by SplitMessage, which rests on
 * SplitString. Line reading goes through ReadTextLines, which hands over one line at a time until
 * its callback returns false; FindLangText uses it as a small INI reader. AppendTextLine restarts
 * a log that has reached its limit, and meanwhile holds a mutex picked by path from a process-wide
 * table. CapitalizeFirst and SecondsToTime throw on input they cannot use.
 */
#include "common/GlobalUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace ondalink {
namespace {

// The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 letters, would be
// negative and be trimmed like blanks. Control characters, NUL included, do count as blanks.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

// Replaces the first "$" of text by argument; false when there is none.
bool ReplaceFirstDollar(std::string& text, std::string_view argument) {
    const std::size_t pos = text.find('$');
    if (pos == std::string::npos) {
        return false;
    }
    text.replace(pos, 1, argument);
    return true;
}

// Closes a file descriptor when it goes out of scope; Close() reports the
// result of close() for callers that must know whether the data reached the
// file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // Takes over the other descriptor and leaves -1 there, so that the temporary's destructor does
    // not close it. AppendTextLine needs this to reopen a restarted log in the same variable.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) {
                ::close(fd_);
            }
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool Close() {
        const int fd = fd_;
        // Cleared whatever close returns, so the destructor cannot close a number that another
        // thread may have been given meanwhile.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Serializes the size check, restart and append of one log file within the
// process. Paths are spread over a fixed set of mutexes, so the table never
// grows; two paths sharing a mutex only wait for each other.
class AppendLockTable {
public:
    // Makes the path absolute and folds . and .. first, so that two spellings such as
    // logs/../a.log and a.log take the same mutex. Links are not resolved. If no absolute path can
    // be had, the name is hashed as given.
    std::mutex& For(const std::string& fileName) {
        std::error_code ec;
        std::filesystem::path key = std::filesystem::absolute(fileName, ec);
        const std::string normal = ec ? fileName : key.lexically_normal().string();
        return mutexes_[std::hash<std::string>{}(normal) % mutexes_.size()];
    }

private:
    std::array<std::mutex, 64> mutexes_;
};

AppendLockTable& AppendLocks() {
    static AppendLockTable table;
    return table;
}

std::string FormatLogDate(const platform::LocalTime& t) {
    return fmt::format("{:02}/{:02}/{:04}", t.day, t.month, t.year);
}

std::string FormatLogTime(const platform::LocalTime& t) {
    return fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
}

}  // namespace

std::string Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin])) {
        ++begin;
    }
    while (end > begin && IsTrimmed(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

// Cuts text at each separator and trims the pieces. An empty piece before a separator is kept, an
// empty last one is dropped: "a| |b|" gives a, an empty item and b. An empty separator yields the
// whole text as one item. text must not view an item of list, because clearing or growing the list
// would invalidate it.
void SplitString(std::string_view separator, std::string_view text, StringList& list, bool clear) {
    if (clear) {
        list.clear();
    }
    if (!separator.empty()) {
        std::size_t pos;
        while ((pos = text.find(separator)) != std::string_view::npos) {
            list.push_back(Trim(text.substr(0, pos)));
            text.remove_prefix(pos + separator.size());
        }
    }
    std::string last = Trim(text);
    if (!last.empty()) {
        list.push_back(std::move(last));
    }
}

void SplitStringByChar(std::string_view text, char separator, StringList& list, bool clear) {
    SplitString(std::string_view(&separator, 1), text, list, clear);
}

std::string JoinStrings(const StringList& list, char separator) {
    std::string result;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            result += separator;
        }
        result += list[i];
    }
    return result;
}

std::string FrameMessage(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 4);
    result += "<|";
    result += text;
    result += "|>";
    return result;
}

std::string FrameNumber(int64_t value) {
    return FrameMessage(std::to_string(value));
}

// A blank join, as from an empty list, is returned without a frame. Two empty items join to a
// single bar, which is not blank, so they are framed as <|||>.
std::string FrameList(const StringList& list) {
    std::string joined = JoinStrings(list, '|');
    if (Trim(joined).empty()) {
        return joined;
    }
    return FrameMessage(joined);
}

// In <|12|abc|> the next bar is at position 4, so the two characters from position 2 are parsed
// and give 12. A field that is no 32-bit number gives 0, just as a missing frame does.
int GetMessageCode(std::string_view line) {
    if (line.substr(0, 2) != "<|") {
        return 0;
    }
    const std::size_t bar = line.find('|', 2);
    if (bar == std::string_view::npos) {
        return 0;
    }
    return TryParseInt32(line.substr(2, bar - 2)).value_or(0);
}

bool SplitMessage(std::string_view line, StringList& list) {
    SplitString("|", line, list, true);
    // The marks of the frame come out as items of their own: <|12|abc|> splits into <, 12, abc and
    // >. Three items are therefore the least, with one field between the marks. On false the raw
    // pieces stay in list.
    if (list.size() < 3 || list.front() != "<" || list.back() != ">") {
        return false;
    }
    list.pop_back();
    list.erase(list.begin());
    return true;
}

std::string ExpandLineBreaks(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == '^') {
            c = '\r';
        }
    }
    return result;
}

std::string ExpandText(std::string_view text, std::string_view argument) {
    std::string result = ExpandLineBreaks(text);
    ReplaceFirstDollar(result, argument);
    return result;
}

std::string ExpandTextArgs(std::string_view text, const StringList& arguments) {
    std::string result = ExpandLineBreaks(text);
    for (const std::string& argument : arguments) {
        ReplaceFirstDollar(result, argument);
    }
    return result;
}

std::string StripAmpersands(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c != '&') {
            result += c;
        }
    }
    return result;
}

std::string CapitalizeFirst(std::string_view text) {
    if (text.empty()) {
        throw std::invalid_argument("CapitalizeFirst: the text is empty");
    }
    std::string result(text);
    result[0] = AsciiUpper(result[0]);
    return result;
}

// The caller keeps buffer between calls. While its letters still form a part of ABOUT, the
// function waits and returns false; a letter that breaks this empties the buffer, so after ABX the
// word has to be started anew.
bool CheckAboutSequence(std::string& buffer, char typed) {
    static constexpr std::string_view kWord = "ABOUT";
    buffer += typed;
    for (char& c : buffer) {
        c = AsciiUpper(c);
    }
    if (kWord.find(buffer) == std::string_view::npos) {
        buffer.clear();
        return false;
    }
    if (buffer == kWord) {
        buffer.clear();
        return true;
    }
    return false;
}

bool IsBatchScript(std::string_view fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    // Only the last path component is examined, so the dot in jobs.sh/run does not count as an
    // extension.
    const std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    const std::string_view ext = base.substr(dot);
    return EqualsNoCase(ext, ".bat") || EqualsNoCase(ext, ".cmd") || EqualsNoCase(ext, ".sh");
}

int FindListKey(const StringList& list, std::string_view key) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::size_t bar = list[i].find('|');
        if (bar == std::string::npos) {
            continue;
        }
        if (Trim(std::string_view(list[i]).substr(0, bar)) == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<int64_t> TryParseInt64(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        // from_chars accepts no leading plus, so it is removed here. The minus check then stops
        // +-5 from reading as -5.
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The parse must reach the last byte, so 12x and a trailing blank are refused, as is a value
    // beyond 64 bits.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int32_t> TryParseInt32(std::string_view text) {
    const std::optional<int64_t> value = TryParseInt64(text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*value);
}

std::optional<TimeOfDay> TrySecondsToTime(std::string_view seconds) {
    const std::optional<int64_t> value = TryParseInt64(seconds);
    if (!value) {
        // Text that is no number gives the default TimeOfDay; nullopt, on which SecondsToTime
        // throws, is kept for numbers outside the day.
        return TimeOfDay{};
    }
    if (*value < 0 || *value > 86399) {
        return std::nullopt;
    }
    const int total = static_cast<int>(*value);
    // For 3725 this gives 1 hour, 62 % 60 = 2 minutes and 5 seconds.
    return TimeOfDay{total / 3600, total / 60 % 60, total % 60};
}

TimeOfDay SecondsToTime(std::string_view seconds) {
    const std::optional<TimeOfDay> time = TrySecondsToTime(seconds);
    if (!time) {
        throw std::out_of_range("SecondsToTime: \"" + std::string(seconds) +
                                "\" is not a time of day (0 to 86399 seconds)");
    }
    return *time;
}

// Passes each line to onLine without its line end and returns 0 or an errno; a callback that stops
// early also gives 0. A last line needs no line end, and a final line end adds no empty line after
// it.
int ReadTextLines(const std::string& fileName, std::size_t maxLineBytes,
                  const std::function<bool(std::string&& line)>& onLine) {
    // O_NONBLOCK: a FIFO in place of the file must not hold the reader in the
    // open; only regular files are read (a FIFO or a device could also feed
    // it for ever).
    FileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        return errno;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return errno;
    }
    if (!S_ISREG(st.st_mode)) {
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    std::array<char, 65536> chunk;
    std::string line;
    // Both flags live outside the read loop, because a line or a CR LF pair may be split between
    // two chunks.
    bool lineStarted = false;  // bytes seen since the last line end
    bool afterCr = false;      // an LF right after a CR belongs to that CR
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const char c = chunk[static_cast<std::size_t>(i)];
            if (afterCr) {
                afterCr = false;
                if (c == '\n') {
                    continue;
                }
            }
            if (c == '\r' || c == '\n') {
                afterCr = (c == '\r');
                lineStarted = false;
                if (!onLine(std::move(line))) {
                    return 0;
                }
                // onLine received line as an rvalue and may have moved from it, so it is emptied
                // before reuse.
                line.clear();
                continue;
            }
            lineStarted = true;
            // Bytes beyond the limit are dropped up to the line end, so the rest of a cut line
            // does not turn up as a line of its own.
            if (line.size() < maxLineBytes) {
                line += c;
            }
        }
    }
    if (lineStarted) {
        onLine(std::move(line));
    }
    return 0;
}

std::string ReadLangText(const std::string& iniFile, std::string_view section, std::string_view key) {
    return FindLangText(iniFile, section, key).value_or(std::string());
}

std::optional<std::string> FindLangText(const std::string& iniFile, std::string_view section, std::string_view key) {
    std::optional<std::string> value;
    bool inSection = false;
    ReadTextLines(iniFile, kMaxTextLineBytes, [&](std::string&& raw) {
        const std::string line = Trim(raw);
        if (line.empty() || line.front() == ';') {
            return true;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // Set anew at each header, so a section that occurs twice is searched in both places.
            // A header without a closing bracket ends the current section.
            inSection =
                close != std::string::npos && EqualsNoCase(Trim(std::string_view(line).substr(1, close - 1)), section);
            return true;
        }
        if (!inSection) {
            return true;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || !EqualsNoCase(Trim(std::string_view(line).substr(0, equals)), key)) {
            return true;
        }
        value = Trim(std::string_view(line).substr(equals + 1));
        return false;
    });
    return value;
}

int64_t GetTextFileSize(const std::string& fileName) {
    // O_NONBLOCK: a FIFO at that path must not hang the caller.
    FileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        // A missing file counts as empty; -1 is kept for a path whose size cannot be told.
        return (errno == ENOENT || errno == ENOTDIR) ? 0 : -1;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool AppendTextLine(const std::string& fileName, std::string_view header, std::string_view separator,
                    std::string_view text, int64_t sizeLimit, int mode, platform::Clock& clock) {
    const platform::LocalTime now = clock.LocalNow();
    std::string line;
    if (mode == 1) {
        line = FormatLogDate(now);
        line += separator;
        line += FormatLogTime(now);
        line += separator;
        line += text;
    } else {
        line = fmt::format("{} {}  {}", FormatLogDate(now), FormatLogTime(now), text);
    }
    line += "\r\n";

    // Held to the end of the function. Otherwise two threads could both find the log full, and the
    // second would unlink the file the first had just restarted.
    std::lock_guard lock(AppendLocks().For(fileName));
    // O_NOFOLLOW: a link planted in place of a log is never written through
    // (the append fails instead); O_NONBLOCK: a FIFO there must not hang the
    // writer. The size comes from the descriptor written to, so the check and
    // the write concern the same file.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    FileDescriptor fd(::open(fileName.c_str(), kFlags, 0644));
    if (!fd.valid()) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    int64_t size = static_cast<int64_t>(st.st_size);
    // The size is checked before the write, so the last entry may carry a log past its limit. With
    // a limit of 1000, a log of 999 bytes still takes the line and one of 1000 is restarted.
    if (size > 0 && size >= sizeLimit) {
        if (::unlink(fileName.c_str()) != 0 && errno != ENOENT) {
            return false;
        }
        fd.Close();
        fd = FileDescriptor(::open(fileName.c_str(), kFlags, 0644));
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return false;
        }
        // Read again, since another process may have made and filled the new file meanwhile; its
        // size then tells whether a header is still due.
        size = static_cast<int64_t>(st.st_size);
    }
    std::string bytes;
    if (size < 1 || size >= sizeLimit) {
        if (!header.empty()) {
            bytes += header;
            bytes += "\r\n";
        }
    }
    bytes += line;

    // One write per call with O_APPEND: a line is never split or overwritten
    // by a writer in another process.
    const bool written = WriteAll(fd.get(), bytes);
    // Closed even after a failed write. A failing close counts as well, because some file systems
    // report a write error only then.
    const bool closed = fd.Close();
    return written && closed;
}

void ListFiles(const std::string& folder, std::string_view mask, StringList& list) {
    list.clear();
    // Only "*" and "?" are wildcards, as in the suite's masks; every other
    // character, brackets and backslashes included, matches itself.
    std::string pattern;
    for (char c : mask) {
        if (c == '[' || c == ']' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), &::closedir);
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        // Flag 0 lets * match a leading dot, so hidden files, . and .. are listed too. Subfolders
        // are not filtered out, and the order is the one readdir gives.
        if (::fnmatch(pattern.c_str(), entry->d_name, 0) == 0) {
            list.emplace_back(entry->d_name);
        }
    }
}

}  // namespace ondalink

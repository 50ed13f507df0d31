/*
 * Makes the viewer's decisions in free functions that touch no widget and keep no state between
 * calls. LoadLogText reads a file through one descriptor, cuts a too long one down to its end at a
 * line start found by FirstLineStart, and lets AppendLines unify the line ends. FindText scans
 * UTF-16 text from the place FindStart gives, with MatchesAt comparing at each position.
 * LayoutPrint turns a line count and measured sizes into pages and positions that the caller only
 * has to draw.
 */
#include "desktop/orvast/OrvastCore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/UniqueFd.h"

namespace ondalink::desktop {
namespace {

std::string SystemErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may not be in buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

std::string ReadError(const std::string& verb, const std::string& fileName, int error) {
    return "Cannot " + verb + " file \"" + fileName + "\". " + SystemErrorText(error);
}

// The bytes of text as lines joined with '\n'.
void AppendLines(std::string_view bytes, LoadedLog& log) {
    log.text.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = bytes.size();
        // The test is on lineCount, not on empty text, so leading blank lines survive: "\n\n"
        // gives two lines and the text "\n".
        if (log.lineCount > 0) log.text += '\n';
        log.text.append(bytes.substr(at, end - at));
        ++log.lineCount;
        // Steps onto the LF of a CR LF pair, so that "a\r\nb" gives two lines and not a blank one
        // between them.
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
        at = end + 1;
    }
}

// The first line start at or after offset (offset itself when the byte before
// it ended a line).
size_t FirstLineStart(std::string_view bytes, char before) {
    if (before == '\n') return 0;
    // The cut fell inside a CR LF pair when an LF comes first; it still belongs to the line before
    // and is skipped.
    if (before == '\r') return (!bytes.empty() && bytes[0] == '\n') ? 1 : 0;
    const size_t end = bytes.find_first_of("\r\n");
    // The whole tail is the middle of one long line, so all of it is dropped and the view stays
    // empty.
    if (end == std::string_view::npos) return bytes.size();
    if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') return end + 2;
    return end + 1;
}

bool IsWordChar(char16_t c) {
    if (c == u'_') return true;
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
    // Latin-1 letters, without the multiplication and division signs.
    return c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7;
}

char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    // For example 0xC9 becomes 0xE9. 0xDF and 0xFF stay as they are, having no counterpart of the
    // other case in Latin-1.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    return c;
}

// The caller must ensure that at + pattern.size() does not pass the end of text; nothing is
// checked here.
bool MatchesAt(std::u16string_view text, std::u16string_view pattern, size_t at, bool matchCase) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t a = text[at + i];
        const char16_t b = pattern[i];
        if (matchCase ? a != b : FoldCase(a) != FoldCase(b)) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> ExistingLogNames(const std::string& installPath,
                                          const std::function<bool(const std::string&)>& exists) {
    std::vector<std::string> names;
    for (const LogFileEntry& log : kLogFiles) {
        // The two parts are joined without a separator, so installPath has to end with one.
        if (exists(installPath + log.relativePath)) names.emplace_back(log.name);
    }
    return names;
}

std::string LogFileOfName(const std::string& installPath, std::string_view name) {
    for (const LogFileEntry& log : kLogFiles) {
        if (name == log.name) return installPath + log.relativePath;
    }
    // The fallback is tied to the position in kLogFiles: reordering that table changes it here and
    // in LogNameOfFile.
    return installPath + kLogFiles[2].relativePath;
}

std::string LogNameOfFile(const std::string& installPath, std::string_view fileName) {
    for (const LogFileEntry& log : kLogFiles) {
        if (fileName == installPath + log.relativePath) return log.name;
    }
    return kLogFiles[2].name;
}

std::optional<LoadedLog> LoadLogText(const std::string& fileName, std::string& error, int64_t maxBytes) {
    platform::UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        error = ReadError("open", fileName, errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        error = ReadError("open", fileName, errno);
        return std::nullopt;
    }
    // Opening a directory read-only succeeds on Linux, so it is turned away here with the matching
    // system error.
    if (S_ISDIR(info.st_mode)) {
        error = ReadError("open", fileName, EISDIR);
        return std::nullopt;
    }

    LoadedLog log;
    // Start one byte early, so the byte before the cut tells whether the cut
    // lies on a line start.
    off_t start = 0;
    if (S_ISREG(info.st_mode) && info.st_size > maxBytes) {
        log.tailOnly = true;
        // With 100 bytes and maxBytes 10, start is 89 and the limit 11: byte 89 is only the
        // look-behind, bytes 90 to 99 are the tail.
        start = static_cast<off_t>(info.st_size - maxBytes - 1);
    }
    std::string bytes;
    const size_t limit = static_cast<size_t>(maxBytes) + (log.tailOnly ? 1 : 0);
    bytes.resize(S_ISREG(info.st_mode) ? std::min<size_t>(limit, static_cast<size_t>(info.st_size - start)) : 65536);
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // A file that grows while it is read, or no regular file: read on
            // up to the limit.
            if (bytes.size() >= limit) break;
            // A full buffer does not prove the end of the file. A 1000-byte file fills its buffer,
            // which grows to 6096, and the next pread returns 0 and ends the loop.
            bytes.resize(std::min(limit, bytes.size() * 2 + 4096));
        }
        const ssize_t n = ::pread(fd.Get(), bytes.data() + got, bytes.size() - got, start + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = ReadError("read", fileName, errno);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);

    std::string_view view(bytes);
    if (log.tailOnly && !view.empty()) {
        const char before = view[0];
        view.remove_prefix(1);
        view.remove_prefix(FirstLineStart(view, before));
    }
    AppendLines(view, log);
    // This time comes from the fstat before the read, so lines appended meanwhile may be newer
    // than it.
    log.modified = platform::ToLocalTime(static_cast<int64_t>(info.st_mtim.tv_sec));
    return log;
}

std::string LastUpdateText(const std::string& fileName, const platform::LocalTime& modified,
                           const FormatSettings& formats, bool tailOnly) {
    std::string text =
        fileName + " - Last update on " + FormatDate(modified, formats) + " at " + FormatTime(modified, formats);
    if (tailOnly) text += " - only the last 32 MiB are shown";
    return text;
}

size_t FindStart(size_t selectionStart, size_t selectionLength) {
    return selectionLength > 0 ? selectionStart + selectionLength : 0;
}

std::optional<size_t> FindText(std::u16string_view text, std::u16string_view pattern, size_t from,
                               const FindOptions& options) {
    // The order matters: sizes are unsigned, so from must be known to lie within text before it is
    // subtracted.
    if (pattern.empty() || from > text.size() || pattern.size() > text.size() - from) return std::nullopt;
    const size_t last = text.size() - pattern.size();
    for (size_t at = from; at <= last; ++at) {
        if (!MatchesAt(text, pattern, at, options.matchCase)) continue;
        // A hit inside a longer word only moves the scan on: "log" in "logs log" fails at 0
        // because of the 's' and is found at 5.
        if (options.wholeWord) {
            if (at > 0 && IsWordChar(text[at - 1])) continue;
            const size_t end = at + pattern.size();
            if (end < text.size() && IsWordChar(text[end])) continue;
        }
        return at;
    }
    return std::nullopt;
}

std::string NotFoundText(std::string_view pattern) {
    return "Search string '" + std::string(pattern) + "' not found";
}

PrintLayout LayoutPrint(const std::string& logName, size_t lineCount, const PrintMetrics& metrics) {
    PrintLayout layout;
    layout.header = std::string(kProductName) + " - " + logName;
    layout.headerX = (metrics.pageWidth - metrics.headerWidth) / 2;
    layout.headerY = kPrintMargin;
    layout.pages.emplace_back();
    layout.pages.back().hasHeader = true;

    // The header itself starts at kPrintMargin, so with a header height of 100 it covers 200 to
    // 300 and the first line starts at 400.
    int top = metrics.headerHeight + kPrintHeaderGap;
    for (size_t line = 0; line < lineCount; ++line) {
        layout.pages.back().lines.push_back({line, kPrintMargin, top});
        top += metrics.lineHeight(line) + kPrintLineGap;
        // The next line's top is tested, not its bottom. With page height 1000 and line height 95,
        // lines start at 400, 500 and so on to 800; the next top, 900, passes 800 and becomes 200
        // on a new page.
        if (top > metrics.pageHeight - kPrintMargin && line + 1 < lineCount) {
            layout.pages.emplace_back();
            top = kPrintMargin;
        }
    }
    return layout;
}

std::string VersionLine(std::string_view productVersion) {
    return "Version " + std::string(productVersion);
}

}  // namespace ondalink::desktop

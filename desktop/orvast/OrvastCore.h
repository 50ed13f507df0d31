#pragma once

// What the log viewer decides, without a window: which logs exist and how
// they are named, how a log file is read into the view (with the tail rule for
// very large files), the status line, where Find lands, and where every line
// of a printout goes. TFrmMain only shows and wires these.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/WinUtils.h"
#include "platform/Clock.h"

namespace ondalink::desktop {

inline constexpr const char* kOrvastCaption = "Ondalink - Log Viewer";
inline constexpr const char* kOrvastApplicationTitle = "LOG Viewer";
inline constexpr const char* kOrvastPrintTitle = "Ondalink - LOG File";
inline constexpr const char* kNoLogFilesText = "No Log files found.";

// One log of the suite: the name the viewer shows and its file under
// InstallPath.
struct LogFileEntry {
    const char* name;
    const char* relativePath;
};

inline constexpr LogFileEntry kLogFiles[] = {
    {"UPS Server Log", "data/ups_log.txt"},
    {"UPS Server Data", "data/ups_data.csv"},
    {"RS System Log", "data/rs_log.txt"},
};

// The names of the logs whose file exists under installPath, in the order of
// kLogFiles. exists is asked with the full file name.
std::vector<std::string> ExistingLogNames(const std::string& installPath,
                                          const std::function<bool(const std::string&)>& exists);
// The full file name of a chosen log: the two server logs by their names,
// any other name the RS server's log.
std::string LogFileOfName(const std::string& installPath, std::string_view name);
// The name of a loaded log told by its full file name (the printout's
// header): any file but the two server logs counts as the RS server's log.
std::string LogNameOfFile(const std::string& installPath, std::string_view fileName);

// The view never holds more than this many bytes of a file: the server's log
// may grow to gigabytes.
inline constexpr int64_t kMaxViewBytes = 32 * 1024 * 1024;

// A log file read for the view.
struct LoadedLog {
    // The file's lines joined with '\n' (CR LF, LF and a lone CR all end a
    // line); no line end after the last line.
    std::string text;
    size_t lineCount = 0;
    // Only the file's last kMaxViewBytes were read, from the first line
    // start within them.
    bool tailOnly = false;
    // The file's modification time, when it could be read.
    std::optional<platform::LocalTime> modified;
};

// Reads the file for the view; maxBytes bounds what is read (tests pass a
// small one). On failure the result is empty and error receives the text the
// user sees, naming the file and the reason.
std::optional<LoadedLog> LoadLogText(const std::string& fileName, std::string& error, int64_t maxBytes = kMaxViewBytes);

// "<file> - Last update on <date> at <time>" in the given formats, and a note
// when only the file's end is shown.
std::string LastUpdateText(const std::string& fileName, const platform::LocalTime& modified,
                           const FormatSettings& formats, bool tailOnly);

// ---- Find -------------------------------------------------------------------

struct FindOptions {
    bool matchCase = false;
    bool wholeWord = false;
};

// Where a search starts: after the selection when there is one, otherwise
// at the start of the text (the search runs down only).
size_t FindStart(size_t selectionStart, size_t selectionLength);
// The position of the first match of pattern in text at or after from, or
// nothing. Without matchCase, letters of Latin-1 compare without regard to
// case; with wholeWord, a match must neither follow nor precede a letter,
// digit or '_'. An empty pattern never matches.
std::optional<size_t> FindText(std::u16string_view text, std::u16string_view pattern, size_t from,
                               const FindOptions& options);
// "Search string '<pattern>' not found".
std::string NotFoundText(std::string_view pattern);

// ---- Print layout -------------------------------------------------------------

// Sizes of the printer's fonts in device units, measured by the printer (or
// made up by tests).
struct PrintMetrics {
    int pageWidth = 0;
    int pageHeight = 0;
    int headerWidth = 0;   // the header's text width in the header font
    int headerHeight = 0;  // the header's text height
    // The text height of one body line (by its index).
    std::function<int(size_t line)> lineHeight;
};

struct PrintedLine {
    size_t line = 0;  // index into the printed lines
    int x = 0;
    int top = 0;
};

struct PrintedPage {
    bool hasHeader = false;
    std::vector<PrintedLine> lines;
};

struct PrintLayout {
    std::string header;  // "Ondalink - <log name>"
    int headerX = 0;     // centred on the page's width
    int headerY = 0;
    std::vector<PrintedPage> pages;
};

inline constexpr int kPrintMargin = 200;
inline constexpr int kPrintHeaderGap = 300;
inline constexpr int kPrintLineGap = 5;

// Places the header and lineCount body lines: the header centred at the top
// margin of the first page only, the first line below it, each next line its
// height + 5 lower, and a new page (lines from the top margin) once the next
// top would pass the page height less the margin. A page is only begun for
// a line that follows, so no empty page ends the printout.
PrintLayout LayoutPrint(const std::string& logName, size_t lineCount, const PrintMetrics& metrics);

// ---- Small pieces of the windows ------------------------------------------------

inline constexpr const char* kMakerName = "Korvane";
inline constexpr const char* kProductName = "Ondalink";
inline constexpr const char* kMakerCopyright = "Copyright (C) 2026 Korvane. All rights reserved.";
inline constexpr const char* kMakerWebAddress = "https://www.korvane.example/";
inline constexpr const char* kOrvastCreditsText =
    "Ondalink for Linux - Log Viewer\n\nShows, searches and prints the suite's logs.\nBuilt with Qt.";

// "Version <ProductVersion>".
std::string VersionLine(std::string_view productVersion);

}  // namespace ondalink::desktop

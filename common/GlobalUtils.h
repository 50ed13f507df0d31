#pragma once

// Message lines, text log lines, language texts and the small text helpers
// that every program of the suite shares. Texts are byte strings: the suite
// handles them as single-byte text and never decodes them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace ondalink {

// The "list" of the suite's text operations: an ordered list of texts.
using StringList = std::vector<std::string>;

// Reserved field values of a message line: the value is not available (not
// reported, not read yet) / not applicable, out of range or end of a list.
inline constexpr std::string_view kFieldNotAvailable = "&";
inline constexpr std::string_view kFieldNotApplicable = "@";

// Longest line the text-file readers keep; the rest of a longer line is
// skipped up to its line end, so no file can make a reader allocate without
// bound.
inline constexpr std::size_t kMaxTextLineBytes = 16384;

// ---- Split, join and trim ----------------------------------------------

// The text without blanks and control characters (bytes up to 0x20) at
// either end.
std::string Trim(std::string_view text);

// Cuts text at every occurrence of separator and appends each piece, trimmed,
// to list (emptied first when clear is set). Inner pieces are appended even
// when empty; the piece after the last separator only when it is not empty
// after trimming. An empty separator leaves the text in one piece.
void SplitString(std::string_view separator, std::string_view text, StringList& list, bool clear);
// SplitString with a one-character separator.
void SplitStringByChar(std::string_view text, char separator, StringList& list, bool clear);
// The items joined with separator; the empty text for an empty list.
std::string JoinStrings(const StringList& list, char separator);

// ---- Message lines ("<|code|field|...|>") ------------------------------

// "<|" + text + "|>".
std::string FrameMessage(std::string_view text);
// FrameMessage of the decimal text of value: FrameNumber(5) == "<|5|>".
std::string FrameNumber(int64_t value);
// The items joined with "|" and framed; a joined text that is blank (empty
// after Trim) is returned as it is, so an empty list gives "" and not "<||>".
std::string FrameList(const StringList& list);
// The code of a framed line: the decimal integer between "<|" and the next
// "|". 0 when the line is not framed, has no further "|" or the code is not
// an integer (the remote-shutdown greeting "<|ok|>" gives 0). Never raises.
int GetMessageCode(std::string_view line);
// Splits a framed line into list (emptied first): the code, then the fields,
// each trimmed. False, with the pieces left in list, when the line gives
// fewer than three pieces or does not start with "<" and end with ">" as its
// own pieces. Never raises.
bool SplitMessage(std::string_view line, StringList& list);

// ---- Language-text placeholders ----------------------------------------

// Every "^" replaced by CR (a line break of a language text).
std::string ExpandLineBreaks(std::string_view text);
// ExpandLineBreaks, then the first "$" replaced by argument (an empty argument
// removes it).
std::string ExpandText(std::string_view text, std::string_view argument);
// ExpandLineBreaks, then for each argument in order the first "$" of the text
// as it stands is replaced by it. A "$" that an earlier argument brought in is
// taken by the next one; "$" signs beyond the arguments stay.
std::string ExpandTextArgs(std::string_view text, const StringList& arguments);
// Every "&" removed (accelerator marks of menu captions).
std::string StripAmpersands(std::string_view text);
// The text with its first character in upper case when it is a letter a-z.
// Throws std::invalid_argument for the empty text.
std::string CapitalizeFirst(std::string_view text);

// ---- Small tests and look-ups ------------------------------------------

// Appends typed to buffer (upper-cased) and returns true when the buffer has
// become "ABOUT" (it is emptied then). A buffer that is no longer part of
// "ABOUT" is emptied and the result is false.
bool CheckAboutSequence(std::string& buffer, char typed);
// True when the extension of fileName, compared without regard to case, is
// ".bat", ".cmd" or ".sh": such a script runs as ["/bin/sh", path].
bool IsBatchScript(std::string_view fileName);
// Index of the first item that holds "|" and whose text before its first
// "|", trimmed, equals key (case-sensitive); items without "|" are skipped.
// -1 when none.
int FindListKey(const StringList& list, std::string_view key);

// ---- Numbers and times of day ------------------------------------------

// A decimal integer: optional sign, then digits only (no blanks, no hex).
// Nothing when the text is not such a number or does not fit.
std::optional<int64_t> TryParseInt64(std::string_view text);
std::optional<int32_t> TryParseInt32(std::string_view text);

// A time of day, whole seconds.
struct TimeOfDay {
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59

    int SecondsOfDay() const { return hour * 3600 + minute * 60 + second; }
    bool operator==(const TimeOfDay&) const = default;
};

// The time of day that many seconds after midnight; midnight when the text
// is not an integer. Throws std::out_of_range (naming the value) for a value
// outside 0..86399.
TimeOfDay SecondsToTime(std::string_view seconds);
// SecondsToTime without the exception: nothing for a value outside 0..86399,
// midnight for a text that is not an integer. For callers that read the value
// from a file and must go on with the next entry.
std::optional<TimeOfDay> TrySecondsToTime(std::string_view seconds);

// ---- Text files --------------------------------------------------------

// Reads fileName line by line and hands each line (without its line end) to
// onLine; CR LF, LF and a lone CR each end a line, and a last line without a
// line end counts when it is not empty. A line longer than maxLineBytes is
// cut to that length. onLine returns false to stop reading early.
// Returns 0, or the errno of the failed open or read; only regular files are
// read (EISDIR for a folder, EINVAL for a FIFO, a device or a socket, without
// waiting on it).
int ReadTextLines(const std::string& fileName, std::size_t maxLineBytes,
                  const std::function<bool(std::string&& line)>& onLine);

// The value of key in section of an INI file (section and key compared
// without regard to case; blanks around names and values dropped; lines
// starting with ";" are comments). Empty when the file, section or key is
// missing.
std::string ReadLangText(const std::string& iniFile, std::string_view section, std::string_view key);
// As ReadLangText, but nothing when the file, section or key is missing, so
// that a key present with an empty value can be told from a missing one.
std::optional<std::string> FindLangText(const std::string& iniFile, std::string_view section, std::string_view key);

// Size of the file in bytes; 0 when it does not exist; -1 when it exists but
// cannot be opened (or is not a regular file).
int64_t GetTextFileSize(const std::string& fileName);

// Appends one text log line with CR LF: mode 1 gives date + separator + time
// + separator + text (data files), any other mode "dd/MM/yyyy hh:mm:ss  text".
// Date and time are the clock's local time in the fixed formats dd/MM/yyyy
// and hh:mm:ss. A file that is missing or empty, or whose size is at or above
// sizeLimit, is started again (deleted first in the latter case) with header
// and CR LF as its first line when header is not empty; a limit of 0 or below
// restarts it before every line. False when any file step fails, also when
// fileName is a symbolic link (never written through) or not a regular file;
// never raises for file errors. Safe to call from several threads at once: each
// line is one append write, and the size check and restart of a path are
// serialized within the process.
bool AppendTextLine(const std::string& fileName, std::string_view header, std::string_view separator,
                    std::string_view text, int64_t sizeLimit, int mode,
                    platform::Clock& clock = platform::Clock::System());

// Empties list, then fills it with the names (without folder) of the entries
// of folder that match mask ("*" any run, "?" one character; compared with
// case, as Linux file names are), files and folders alike, in the order the
// file system gives them. "." and ".." are listed too when the mask matches
// them. A folder that cannot be read leaves the list empty.
void ListFiles(const std::string& folder, std::string_view mask, StringList& list);

}  // namespace ondalink

#pragma once

// The host's help: the classic application help commands mapped onto the
// pages of the HTML help under help/teskal/ (contents, a topic by context
// number, the index for a keyword, the search page), and F1's search for
// the nearest control with help.

#include <optional>
#include <string>
#include <vector>

namespace ondalink::host {

// Application help commands.
enum HelpCommand {
    kHelpContext = 1,
    kHelpQuit = 2,
    kHelpContents = 3,
    kHelpContextPopup = 8,
    kHelpSetPopupPos = 13,
    kHelpFinder = 11,
    kHelpKey = 257,
    kHelpPartialKey = 261,
};

// What one command does with the help.
struct HelpTarget {
    enum class Kind { None, Contents, Topic, Index, Search };
    Kind kind = Kind::None;
    int context = 0;      // Topic
    std::string keyword;  // Index: what to look up (at most 255 characters)
    bool operator==(const HelpTarget&) const = default;
};

// The command's target: context commands show the topic of the number,
// contents and finder the contents, a keyword the index, a partial keyword
// the search page, quit nothing (the browser is not ours to close); any
// other command the contents.
HelpTarget MapHelpCommand(int command, int context, const std::string& keyword);

// The file that shows a target under helpFolder ("<install>/help/teskal/"):
// a topic "<context>.html" when it exists, otherwise "index.html"; the
// index "keywords.html", the search "search.html", each falling back to
// "index.html". Nothing for Kind::None or when not even index.html exists.
std::optional<std::string> HelpPage(const std::string& helpFolder, const HelpTarget& target);

// One control on F1's way from the focused control up to the window.
struct HelpSource {
    int context = 0;
    std::string keyword;
};
// Index of the first entry with a non-zero context or a non-empty keyword.
std::optional<std::size_t> FindHelpSource(const std::vector<HelpSource>& chain);

}  // namespace ondalink::host

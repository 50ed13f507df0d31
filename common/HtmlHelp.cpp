/*
 * Turns a help file name plus a context number or a topic into the path of an existing HTML page
 * and hands that page to the desktop. A request to show help passes through fixed steps: the name
 * becomes a path, the path becomes a page folder, and the wanted page, or else the contents page,
 * is looked up on disk. An empty string stands for "no page" along the whole way and ends as
 * false. Nothing is cached, so a request sees the files as they are at that moment.
 */
#include "common/HtmlHelp.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/WinUtils.h"

namespace ondalink {
namespace {

namespace fs = std::filesystem;

// Folds only A-Z, whatever the locale; other bytes must match exactly.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    text.remove_prefix(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(suffix[i])) {
            return false;
        }
    }
    return true;
}

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    // The error_code overload keeps a missing or unreachable path from raising: it simply counts
    // as no page.
    return fs::is_regular_file(path, ec);
}

// The page when it exists, else the folder's contents page when that exists.
std::string PageOrContents(const std::string& folder, const std::string& page) {
    if (IsRegularFile(folder + page)) {
        return folder + page;
    }
    const std::string contents = folder + std::string(kHelpContentsPage);
    return IsRegularFile(contents) ? contents : std::string();
}

bool OpenPage(const std::string& page) {
    if (page.empty()) {
        return false;
    }
    // No result of OpenDocument is looked at, so true means that a page was found and handed over,
    // not that it is on screen.
    OpenDocument(page);
    return true;
}

std::string Resolved(const std::string& helpFile) {
    return ResolveHelpFileName(helpFile, ProgramFolder());
}

}  // namespace

bool IsChmFile(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot != std::string_view::npos && EndsWithNoCase(fileName.substr(dot), ".chm") && fileName.size() - dot == 4;
}

std::string ResolveHelpFileName(const std::string& helpFile, const std::string& programFolder) {
    // An empty name stays empty, so that IsChmFile declines it later; prefixed with the folder it
    // would look like a real path.
    if (helpFile.empty() || helpFile.find('/') != std::string::npos) {
        return helpFile;
    }
    return programFolder + helpFile;
}

std::string ProgramFolder() {
    std::error_code ec;
    // The link names the running executable, so bare help file names are found whatever the
    // working directory is. If it cannot be read, the empty result leaves such a name relative to
    // the working directory.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) {
        return {};
    }
    return self.parent_path().string() + "/";
}

StringList GetHelpStrings(std::string_view keyword) {
    return {std::string(kHelpViewerName) + ": " + std::string(keyword)};
}

int SelectKeyword(const StringList& helpStrings) {
    for (std::size_t i = 0; i < helpStrings.size(); ++i) {
        const std::string& line = helpStrings[i];
        // Without a ":" find gives npos and substr takes the whole line. Blanks before the ":" are
        // not trimmed, so "StoHtmlHelp : x" does not match.
        if (std::string_view(line).substr(0, line.find(':')) == kHelpViewerName) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

int TableOfContents(const StringList& viewerNames) {
    for (std::size_t i = 0; i < viewerNames.size(); ++i) {
        if (viewerNames[i] == kHelpViewerName) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string KeywordOfHelpString(std::string_view helpString) {
    // Only the first ":" cuts: "StoHtmlHelp: a:b" gives "a:b".
    const std::size_t colon = helpString.find(':');
    return Trim(colon == std::string_view::npos ? helpString : helpString.substr(colon + 1));
}

std::string TopicFileName(std::string_view topic) {
    // The last "." decides: "v1.2" has the extension ".2" and becomes "v1.2.htm". An empty topic
    // becomes ".htm", so the result is never empty.
    const std::size_t dot = topic.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = topic.substr(dot);
        if ((extension.size() == 4 && EndsWithNoCase(extension, ".htm")) ||
            (extension.size() == 5 && EndsWithNoCase(extension, ".html"))) {
            return std::string(topic);
        }
    }
    return std::string(topic) + std::string(kDefaultTopicExtension);
}

std::string HelpPagesFolder(std::string_view helpFile) {
    if (!IsChmFile(helpFile)) {
        return {};
    }
    return std::string(helpFile.substr(0, helpFile.size() - 4)) + "/";
}

std::string HelpContentsPage(const std::string& helpFile) {
    const std::string folder = HelpPagesFolder(helpFile);
    return folder.empty() ? std::string() : PageOrContents(folder, std::string(kHelpContentsPage));
}

// Takes the path as given, without Resolved, so a bare name is looked up from the working
// directory here.
bool IsHelpInstalled(const std::string& helpFile) {
    return !HelpContentsPage(helpFile).empty();
}

std::string HelpContextPage(const std::string& helpFile, int context) {
    const std::string folder = HelpPagesFolder(helpFile);
    // The empty folder must be caught first, or "12.html" would be looked up in the working
    // directory.
    return folder.empty() ? std::string() : PageOrContents(folder, std::to_string(context) + ".html");
}

std::string HelpTopicPage(const std::string& helpFile, std::string_view topic) {
    const std::string folder = HelpPagesFolder(helpFile);
    if (folder.empty()) {
        return {};
    }
    const std::string page = TopicFileName(topic);
    // The test works on the text alone: "a/../b.htm" is caught by the last condition. front()
    // needs a non-empty page, which TopicFileName guarantees.
    const bool leavesFolder =
        page.front() == '/' || page == ".." || page.starts_with("../") || page.find("/../") != std::string::npos;
    return leavesFolder ? HelpContentsPage(helpFile) : PageOrContents(folder, page);
}

bool ShowHelp(const std::string& helpFile, int context) {
    return OpenPage(HelpContextPage(Resolved(helpFile), context));
}

bool ShowHelpTableOfContents(const std::string& helpFile) {
    return OpenPage(HelpContentsPage(Resolved(helpFile)));
}

bool ShowHelpTopic(const std::string& helpFile, std::string_view topic) {
    return OpenPage(HelpTopicPage(Resolved(helpFile), topic));
}

}  // namespace ondalink

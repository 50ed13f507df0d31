#pragma once

// The programs' help. A program names its help file as "help/<name>.chm"
// under the installation folder; the help is shipped as a folder of HTML
// pages of the same base name beside it ("help/<name>/"): index.html is the
// table of contents, <context>.html the page of a help context. A page opens
// in the desktop's browser through OpenDocument (xdg-open). A file name that
// is not a ".chm" is declined, and a help folder that is not installed shows
// nothing: no request raises.
//
// The request rules of the help viewer (help strings, keyword selection,
// topic names, the bare help file name) are plain functions here, so that a
// program's help system and its tests share them.

#include <string>
#include <string_view>

#include "common/GlobalUtils.h"

namespace ondalink {

// The name the help viewer answers to in help strings.
inline constexpr std::string_view kHelpViewerName = "StoHtmlHelp";
// Added to a topic that has no ".htm" or ".html" extension.
inline constexpr std::string_view kDefaultTopicExtension = ".htm";
// The contents page of a help folder.
inline constexpr std::string_view kHelpContentsPage = "index.html";

// ---- Request rules ---------------------------------------------------------

// True when the text from the last "." on is ".chm", in any case.
bool IsChmFile(std::string_view fileName);
// The help file to open: helpFile itself when it names a folder (holds a
// '/'), otherwise programFolder (ending in '/') + helpFile.
std::string ResolveHelpFileName(const std::string& helpFile, const std::string& programFolder);
// The folder of the running program's file, ending in '/'; empty when it
// cannot be read.
std::string ProgramFolder();
// The help strings of a keyword: the one line "StoHtmlHelp: " + keyword.
StringList GetHelpStrings(std::string_view keyword);
// The index of the first line whose text before its first ":" (the whole
// line when it has none) equals the viewer name; 0 when no line does.
int SelectKeyword(const StringList& helpStrings);
// The position of the viewer name in the list of viewer names; -1 when absent.
int TableOfContents(const StringList& viewerNames);
// The keyword of a help string: the text after its first ":", trimmed; the
// whole text, trimmed, when it has no ":".
std::string KeywordOfHelpString(std::string_view helpString);
// The page name of a topic: the topic with ".htm" added unless its extension
// is ".htm" or ".html" in any case.
std::string TopicFileName(std::string_view topic);

// ---- Pages -----------------------------------------------------------------

// The folder of a help file's pages, ending in '/': "x/help/teskal.chm" gives
// "x/help/teskal/". Empty for a name that is not a ".chm".
std::string HelpPagesFolder(std::string_view helpFile);
// The contents page of a help file when it exists; empty otherwise.
std::string HelpContentsPage(const std::string& helpFile);
// True when the help file's contents page is installed: what a program checks
// before it offers a help file.
bool IsHelpInstalled(const std::string& helpFile);
// The page of a help context: <folder>/<context>.html when it exists, else
// the contents page when that exists; empty when neither does.
std::string HelpContextPage(const std::string& helpFile, int context);
// The page of a topic (TopicFileName) when it exists, else the contents
// page; empty when neither does. A topic naming a parent folder is refused.
std::string HelpTopicPage(const std::string& helpFile, std::string_view topic);

// ---- Showing help ----------------------------------------------------------

// Each resolves helpFile (ResolveHelpFileName with ProgramFolder), picks its
// page and opens it with OpenDocument, not waiting. False, and nothing shown,
// when the name is not a ".chm" or no page of it is installed.

// The page of a help context (the contents page when the context has none).
bool ShowHelp(const std::string& helpFile, int context);
// The contents page.
bool ShowHelpTableOfContents(const std::string& helpFile);
// The page of a topic.
bool ShowHelpTopic(const std::string& helpFile, std::string_view topic);

}  // namespace ondalink

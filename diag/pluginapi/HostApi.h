#pragma once

// The boundary between the diagnostic host and its family plug-in, the one
// header both sides include: the plug-in exports the eleven functions whose
// types are below with C linkage, and the host resolves them once when it
// loads the library (ResolveExports.h).
//
// The host hands the plug-in one HostApi object (its "application"): all
// that the plug-in's windows ask of the host goes through it, and the host
// reaches the plug-in's windows through PluginWindow. Both are plain C++
// interfaces used through virtual calls, so no type information has to
// match across the boundary. The plug-in is loaded with RTLD_LOCAL: a static
// library's singleton (the message box hook, for example) exists once in the
// host and once in the plug-in, so the plug-in shows boxes, notices and mail
// only through HostApi, and installs Ui() in its own hook when it loads.
//
// Everything runs on the host's user-interface thread; the plug-in starts no
// thread, and nothing of it (timer, deferred delete, static object) may
// outlive its unload.

#include <cstdint>
#include <memory>
#include <string>

class QWidget;
class QMdiArea;
class QPrinter;

namespace ondalink {
class DesktopUi;
}

namespace ondalink::pluginapi {

// Raised whenever HostApi or PluginWindow change; a plug-in built against
// another version refuses to create anything.
inline constexpr int kHostApiVersion = 3;

// The messages of the host to the plug-in's windows; each keeps the number
// it has always had.
enum class WindowMessage : int {
    ReplyLine = 1,     // one server line, to every window and the open tool dialog
    Disconnected = 2,  // the connection ended: the open tool dialog closes
    SaveToFile = 5,    // the active text window writes itself to the file named
    Print = 6,         // the active text window prints itself
    SendMail = 7,      // the active text window mails itself
};

// The menus an item state names: the host's group of file commands (Save,
// Print, Send: item tag 200 as well), the plug-in's Ups and Tools menus (item
// tag: the menu index). A window's popup carries the same numbers in the
// "Tag" property of its Ups and Tools submenus.
enum class MenuTag : int {
    FileCommands = 200,
    Ups = 300,
    Tools = 400,
};

// What an item state sets: whether the item can be chosen, or its check mark.
enum class ItemStateMode { Enabled, Checked };

// The host's commands a plug-in window's popup names by the "Tag" property
// of its items: the host runs the command of the same tag.
enum class HostCommand : int {
    FileSave = 203,
    FilePrint = 205,
    FileSend = 206,
    FileViewLog = 211,
    FileViewData = 212,
    WindowMinimize = 804,
    WindowMinimizeAll = 805,
    WindowClose = 807,
    WindowCloseAll = 808,
    WindowStandardLayout = 811,
};

// The number a tag or kind has in a "Tag" property or on the boundary.
template <class Enum>
constexpr int TagNumber(Enum value) {
    return static_cast<int>(value);
}

// A window of the plug-in as the host sees it. The object lives as long as
// its widget; the host holds it only next to a guard of the widget.
class PluginWindow {
public:
    // The widget (an MDI child's content, or a modal tool dialog). Its
    // "Tag" property holds the menu index it was created for, and a child
    // QMenu named "PopupMenu" its popup, whose actions carry "Tag" too.
    virtual QWidget* Widget() = 0;
    // A message of the host with its text (empty for Disconnected, Print and
    // SendMail).
    virtual void HostMessage(WindowMessage kind, const std::string& text) = 0;

protected:
    ~PluginWindow() = default;
};

// What the plug-in may ask of the host.
class HostApi {
public:
    virtual int Version() const = 0;
    // Queues a request line for the server (not urgent).
    virtual void QueueRequest(const std::string& line) = 0;
    // Takes back a line queued with QueueRequest that was not sent yet: its
    // window stopped waiting for the answer (a time-out, a close, a lost
    // link). A line already sent cannot be taken back. A host without a
    // queue of its own has nothing to take back.
    virtual void WithdrawRequest(const std::string& line) { (void)line; }
    // Shows " " + text in the status bar.
    virtual void SetStatusText(const std::string& text) = 0;
    // Enables or checks the item of a menu: in the host's Tools menus and
    // the Tools submenus of the windows' popups the item whose "Tag" is
    // item; for FileCommands, Save, Print and Send together (item is not
    // looked at). The Ups menu has no states.
    virtual void SetItemState(MenuTag menu, int item, ItemStateMode mode, bool state) = 0;
    // The host's main window, owner of every plug-in window.
    virtual QWidget* MainWindow() = 0;
    // The active window and whether it is one of the MDI children.
    virtual QWidget* ActiveForm() = 0;
    virtual bool ActiveFormIsMdiChild() = 0;
    // The MDI area new data windows go into.
    virtual QMdiArea* MdiArea() = 0;
    // The screen cursor (kCursorDefault, kCursorHourGlass).
    virtual void SetCursor(int cursor) = 0;
    // A blocking box titled "Ondalink" with the flags' buttons and icon;
    // the button pressed.
    virtual int MessageBox(const std::string& text, unsigned flags) = 0;
    // A non-blocking notice through the message box program (icon 16, 48, 64).
    virtual void ShowNotice(const std::string& text, int icon) = 0;
    // Mails file as an attachment shown as shownName; true when the mail
    // program took it.
    virtual bool SendFileByMail(const std::string& file, const std::string& shownName, const std::string& subject) = 0;
    // Opens the help at the topic of context (0: the contents).
    virtual void ShowHelp(int context) = 0;
    // The printer the host's print dialog set up.
    virtual QPrinter* Printer() = 0;
    // The host's boxes and cursor, for the plug-in's own hook.
    virtual std::shared_ptr<DesktopUi> Ui() = 0;
    // A modal tool dialog starts (its window) or ends (nullptr): while it
    // runs it gets every server line and the disconnect.
    virtual void SetActiveDialog(PluginWindow* dialog) = 0;

protected:
    ~HostApi() = default;
};

// The close callback: the caption of a plug-in window being destroyed.
using PluginCloseCallback = void (*)(const char* caption);

// The eleven exports, by name.
using GetItemsNumberFn = uint8_t (*)();                          // GetUpsItemsNumber, GetToolsItemsNumber
using GetMenuItemFn = uint8_t (*)(uint8_t index, char* buffer);  // GetUpsMenuItem, GetToolsMenuItem (256 chars)
using GetDefaultChildIdxFn = int32_t (*)();                      // -1: none
using IsPasswordRequiredFn = int32_t (*)(uint8_t index);         // IsUpsPasswordRequired, IsToolsPasswordRequired
using CreateChildFn = PluginWindow* (*)(HostApi* host, PluginCloseCallback onClose, uint8_t index);
using CreateToolFn = void* (*)(HostApi* host, uint8_t index);  // runs the tool to its end; nothing
using MainMsgFn = void (*)(const char* text, int32_t length);
using MainTickFn = void (*)();

}  // namespace ondalink::pluginapi

#pragma once

// The diagnostic host's side of the library boundary, version 1, as this
// library calls it: the object the host passes to CreateChild and
// CreateTool, and the window interface the host reaches the plug-in's
// windows through. Both are used only through virtual calls, so they must
// list the same functions in the same order as the host's declaration; the
// host's version number guards the rest (a library built against another
// version creates nothing).

#include <cstdint>
#include <memory>
#include <string>

class QWidget;
class QMdiArea;
class QPrinter;

namespace ondalink {
class DesktopUi;
}

namespace ondalink::plugin::hostabi {

inline constexpr int kHostApiVersion = 1;

// A window of the plug-in as the host sees it.
class PluginWindow {
public:
    // The widget: an MDI child's content or a modal tool dialog. Its "Tag"
    // property holds the menu index, a child QMenu named "PopupMenu" its
    // popup, whose actions carry "Tag" too.
    virtual QWidget* Widget() = 0;
    // A message of the host (CopyDataKind 1, 2, 5, 6 or 7) with its text.
    virtual void HostMessage(int kind, const std::string& text) = 0;

protected:
    ~PluginWindow() = default;
};

class HostApi {
public:
    virtual int Version() const = 0;
    virtual void QueueRequest(const std::string& line) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetItemState(int kind, const std::string& payload) = 0;
    virtual QWidget* MainWindow() = 0;
    virtual QWidget* ActiveForm() = 0;
    virtual bool ActiveFormIsMdiChild() = 0;
    virtual QMdiArea* MdiArea() = 0;
    virtual void SetCursor(int cursor) = 0;
    virtual int MessageBox(const std::string& text, unsigned flags) = 0;
    virtual void ShowNotice(const std::string& text, int icon) = 0;
    virtual bool SendFileByMail(const std::string& file, const std::string& shownName, const std::string& subject) = 0;
    virtual void ShowHelp(int context) = 0;
    virtual QPrinter* Printer() = 0;
    virtual std::shared_ptr<DesktopUi> Ui() = 0;
    virtual void SetActiveDialog(PluginWindow* dialog) = 0;

protected:
    ~HostApi() = default;
};

// The close callback: the caption of a plug-in window being destroyed.
using PluginCloseCallback = void (*)(const char* caption);

}  // namespace ondalink::plugin::hostabi

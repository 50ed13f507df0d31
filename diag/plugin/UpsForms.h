#pragma once

// The bases of every plug-in window. TUpsForm links a window to the host
// (reply lines in; requests, hints and item states out), gives it its popup
// menu and F5. TUpsChildForm is the base of the data windows the host shows
// as MDI children: "???" in red while the first request is outstanding,
// blinking while it is the active window, one outstanding request, the
// time-out, and the common popup with the Ups and Tools entries.
// TUpsChildDlg is the base of the modal tool dialogs: its popup selects the
// dialog's pages, and it closes when the host disconnects.

#include <string>
#include <vector>

#include <QColor>
#include <QWidget>

#include "common/GlobalUtils.h"
#include "diag/plugin/PluginContext.h"
#include "diag/plugin/RequestTracker.h"
#include "diag/plugin/TickedWindow.h"
#include "diag/pluginapi/HostApi.h"

class QAction;
class QMenu;
class QTabWidget;

namespace ondalink::plugin {

inline constexpr int kSeparatorTag = -1;

// Runs f and keeps whatever it raises: slots and event handlers of the
// plug-in's windows are entered from the host's event loop, which must
// never see a failure of the library.
template <typename F>
void Guarded(F&& f) noexcept {
    try {
        f();
    } catch (...) {
    }
}
inline constexpr int kF5Key = Qt::Key_F5;

class TUpsForm : public QWidget, public pluginapi::PluginWindow, public plugin::TickedWindow {
    Q_OBJECT

public:
    explicit TUpsForm(PluginContext& context, QWidget* parent = nullptr);
    // Tells the host (close callback) that the window goes, and leaves the
    // window table.
    ~TUpsForm() override;

    // pluginapi::PluginWindow. A message the window cannot take stays here.
    QWidget* Widget() override { return this; }
    void HostMessage(pluginapi::WindowMessage kind, const std::string& text) override;

    // plugin::TickedWindow.
    void Tick() override {}
    void RequestData() override {}
    void SetToolsItemState(int tag, bool value, ItemStateMode mode) override;
    bool IsDataWindow() const override { return false; }

    // The menu index (1..11 for data windows, 0 for dialogs), kept in the
    // "Tag" property where the host looks for it.
    int MenuIndex() const;
    void SetMenuIndex(int index);
    // The items of the last line delivered: item 0 the code, then the fields.
    const StringList& ReplyFields() const { return replyFields_; }
    int ReplyCode() const { return replyCode_; }
    // The field n of the last reply, or "" when the reply had fewer.
    std::string Field(size_t n) const;
    QMenu* PopupMenu() const { return popup_; }

    // A line of the server: split into ReplyFields; framed lines with a code
    // other than 0 reach DataReceived.
    void HandleReplyLine(const std::string& line);
    // "???" everywhere and a new request (F5).
    virtual void Refresh() {}

protected:
    PluginContext& Context() const { return context_; }
    virtual void BuildPopupMenu() = 0;
    virtual void DataReceived() {}
    // Host messages other than reply lines.
    virtual void HandleHostMessage(pluginapi::WindowMessage kind, const std::string& text);

    void PostRequest(const std::string& line);
    void PostRequestCode(int code);
    // Appends to the popup: a separator for "-" or tag -1, otherwise an item
    // (a submenu with isSubmenu) with MenuCaption and MenuHint of the text.
    QAction* AddMenuItem(const std::string& text, int tag, bool isSubmenu);
    QAction* AddSubMenuItem(QAction* parent, const std::string& text, int tag);
    // Top-level items whose tag is an image number get that image.
    void AssignMenuImages();
    void ClearPopupMenu();
    // The caption of the window as a plain text.
    std::string Caption() const;

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The hints of the window's controls go to the host's status bar.
    bool event(QEvent* event) override;

private:
    void ShowPopup(const QPoint& pos);
    void ShowHint(QAction* action);
    void LeaveWindowTable();

    PluginContext& context_;
    StringList replyFields_;
    int replyCode_ = 0;
    QMenu* popup_ = nullptr;
};

// How a value control shows its state: labels and rich edits in blue, static
// texts and panels in black; all red "???" while invalid.
enum class ValueControlKind { Label, RichEdit, StaticText, Panel };

class TUpsChildForm : public TUpsForm {
    Q_OBJECT

public:
    explicit TUpsChildForm(PluginContext& context, QWidget* parent = nullptr);

    bool IsDataWindow() const override { return true; }
    void Tick() override;
    void Refresh() override;

    bool InvalidShown() const { return invalidShown_; }
    bool RequestOutstanding() const { return tracker_.Outstanding(); }
    // The text colour of a registered value control.
    QColor ValueColor(size_t index) const;
    size_t ValueControlCount() const { return valueControls_.size(); }

    // Called once after construction, as the window's create handler: texts,
    // value controls, popup menu and the first request.
    virtual void Init();
    // The size of the window's design: its MDI frame opens at it.
    QSize sizeHint() const override;

protected:
    void BuildPopupMenu() override;
    void DataReceived() override;

    void AddValueControl(QWidget* control, ValueControlKind kind);
    void ShowInvalid();
    void ResetDisplay();
    void BlinkInvalid();
    // Sends <|code|> unless a request is outstanding.
    void RequestOnce(int code);
    void showEvent(QShowEvent* event) override;
    // Sets the design size and takes it.
    void SetDesignSize(QSize size);

    // Shows text in a value control, padded where the kind asks for it.
    static void SetValueText(QWidget* control, const std::string& text);

private:
    struct ValueControl {
        QWidget* widget;
        ValueControlKind kind;
    };
    void SetColor(const ValueControl& control, const QColor& color);

    std::vector<ValueControl> valueControls_;
    RequestTracker tracker_;
    bool invalidShown_ = false;
    QSize designSize_;
};

// Layout helpers of the row windows.
// Row i (from 0) at Top = 20 + 24 * i.
void StackRows(const std::vector<QWidget*>& controls);
// The window's height: the last control's bottom + the panel's border + 36.
int FitHeightTo(const QWidget* lastControl, int panelBorder);
// Each control's Left = (parent client width - width) / 2.
void CentreHorizontally(const std::vector<QWidget*>& controls, const QWidget* parent);
// gap = (height - sum of heights) / count; the first panel at top + gap / 2,
// each next at the previous bottom + gap; a single panel stays where it is.
void DistributeVertically(const std::vector<QWidget*>& panels, int top, int height);

class TUpsChildDlg : public TUpsForm {
    Q_OBJECT

public:
    // pages is the dialog's page control (its pages carry "Tag").
    TUpsChildDlg(PluginContext& context, QTabWidget* pages, QWidget* parent = nullptr);

    QTabWidget* PageControl() const { return pages_; }
    // Checks the popup items whose tag is the active page's, unchecks the rest.
    virtual void SyncPageItems();
    // Closes the dialog and gives the host's screen its default cursor back.
    virtual void CloseOnDisconnect();

protected:
    void BuildPopupMenu() override;
    void HandleHostMessage(pluginapi::WindowMessage kind, const std::string& text) override;

private:
    void SelectPageFromMenu(QAction* item);

    QTabWidget* pages_;
};

}  // namespace ondalink::plugin

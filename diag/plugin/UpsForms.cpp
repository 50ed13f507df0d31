/*
 * Implements the common window base of the plug-in, the data windows built on it and a paged
 * dialog. Host messages enter at HostMessage; a framed line with a usable code is stored and then
 * handed to the virtual DataReceived. In a data window, Refresh marks the registered value
 * controls as invalid and requests data, Tick watches the timeout and blinks, and ResetDisplay
 * ends the wait. Windows, menu items and tab pages are all identified by a number in the same
 * dynamic property.
 */
#include "diag/plugin/UpsForms.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPalette>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTextEdit>

#include "common/DiagTextKeys.h"
#include "common/WinUtils.h"
#include "common/protocol/DiagCodes.h"
#include "diag/plugin/DllUtils.h"
#include "diag/plugin/MenuTables.h"

namespace ondalink::plugin {
namespace {

const char* const kTagProperty = "Tag";
constexpr size_t kMaxCallbackCaption = 1024;
const QColor kValueBlue(0, 0, 255);
const QColor kInvalidRed(255, 0, 0);
const QColor kBlinkGray(128, 128, 128);

// An action without the property yields 0, because an invalid QVariant converts to 0.
int TagOf(const QAction* action) {
    return action->property(kTagProperty).toInt();
}

}  // namespace

// ---- TUpsForm ----------------------------------------------------------

TUpsForm::TUpsForm(PluginContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    // A plain QWidget takes no keyboard focus by default, and without focus keyPressEvent would
    // not see F5.
    setFocusPolicy(Qt::StrongFocus);
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu"));
    connect(popup_, &QMenu::hovered, this, &TUpsForm::ShowHint);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TUpsForm::ShowPopup);
    // 0 means not in the window table; LeaveWindowTable acts on 1 to kMenuItems only.
    setProperty(kTagProperty, 0);
}

TUpsForm::~TUpsForm() {
    // Runs before the callback, so the window has left the table by the time the callback is told.
    // After closeEvent this is a second call, since the tag stays set.
    LeaveWindowTable();
    if (pluginapi::PluginCloseCallback onClose = context_.CloseCallback()) {
        std::string caption = Caption();
        if (caption.size() > kMaxCallbackCaption) caption.resize(kMaxCallbackCaption);
        // Destructors are noexcept, so an exception leaving this one would end the process.
        try {
            onClose(caption.c_str());
        } catch (...) {
        }
    }
}

void TUpsForm::LeaveWindowTable() {
    const int index = MenuIndex();
    if (index >= 1 && index <= kMenuItems) context_.Core().RemoveChild(index, *this);
}

int TUpsForm::MenuIndex() const {
    return property(kTagProperty).toInt();
}

void TUpsForm::SetMenuIndex(int index) {
    setProperty(kTagProperty, index);
}

std::string TUpsForm::Field(size_t n) const {
    // An index past the last item gives an empty string, not the not-available mark that FormatRow
    // uses.
    return n < replyFields_.size() ? replyFields_[n] : std::string();
}

std::string TUpsForm::Caption() const {
    return windowTitle().toStdString();
}

void TUpsForm::HostMessage(pluginapi::WindowMessage kind, const std::string& text) {
    try {
        if (kind == pluginapi::WindowMessage::ReplyLine) {
            HandleReplyLine(text);
        } else {
            HandleHostMessage(kind, text);
        }
    } catch (...) {
        // A line the window cannot show must not reach the host.
    }
}

// By default, messages other than reply lines are ignored; TUpsChildDlg overrides this to react to
// a disconnect.
void TUpsForm::HandleHostMessage(pluginapi::WindowMessage, const std::string&) {}

void TUpsForm::HandleReplyLine(const std::string& line) {
    // A line that is not framed, or whose code is no number other than 0,
    // leaves the last reply as it was.
    StringList items;
    if (!SplitMessage(line, items) || items.empty()) return;
    std::optional<int32_t> code = TryParseInt32(items[0]);
    if (!code || *code == 0) return;
    // Fields and code are stored before DataReceived, which takes no arguments and reads them from
    // the object. Item 0 remains the code, so data starts at item 1.
    replyFields_ = std::move(items);
    replyCode_ = *code;
    DataReceived();
}

void TUpsForm::PostRequest(const std::string& line) {
    context_.PostRequest(line);
}

void TUpsForm::PostRequestCode(int code) {
    PostRequest(FrameNumber(code));
}

// The one text carries both the caption and the status hint, which MenuCaption and MenuHint
// extract. A "-" or the separator tag gives a separator whatever isSubmenu says. For a submenu,
// the returned action is the parent to pass to AddSubMenuItem.
QAction* TUpsForm::AddMenuItem(const std::string& text, int tag, bool isSubmenu) {
    QAction* item = nullptr;
    if (text == "-" || tag == kSeparatorTag) {
        item = popup_->addSeparator();
        item->setProperty(kTagProperty, kSeparatorTag);
        return item;
    }
    const QString caption = QString::fromStdString(MenuCaption(text));
    if (isSubmenu) {
        // The parent argument makes popup_ the owner; addMenu does not take ownership of a menu it
        // is given.
        auto* sub = new QMenu(caption, popup_);
        connect(sub, &QMenu::hovered, this, &TUpsForm::ShowHint);
        item = popup_->addMenu(sub);
    } else {
        item = popup_->addAction(caption);
    }
    item->setStatusTip(QString::fromStdString(MenuHint(text)));
    item->setProperty(kTagProperty, tag);
    return item;
}

QAction* TUpsForm::AddSubMenuItem(QAction* parent, const std::string& text, int tag) {
    QMenu* sub = parent != nullptr ? parent->menu() : nullptr;
    // A null parent or one without a submenu adds nothing and returns null.
    if (sub == nullptr) return nullptr;
    QAction* item = nullptr;
    if (text == "-" || tag == kSeparatorTag) {
        item = sub->addSeparator();
        item->setProperty(kTagProperty, kSeparatorTag);
        return item;
    }
    item = sub->addAction(QString::fromStdString(MenuCaption(text)));
    item->setStatusTip(QString::fromStdString(MenuHint(text)));
    item->setProperty(kTagProperty, tag);
    return item;
}

void TUpsForm::AssignMenuImages() {
    // Visits top-level entries only; items inside submenus get no icon here.
    for (QAction* item : popup_->actions()) {
        const int tag = TagOf(item);
        if (tag == 0 || tag == kSeparatorTag) continue;
        QIcon icon = context_.Images().Icon(tag);
        if (!icon.isNull()) item->setIcon(icon);
    }
}

void TUpsForm::ClearPopupMenu() {
    const QList<QAction*> items = popup_->actions();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        QAction* item = *it;
        popup_->removeAction(item);
        if (QMenu* sub = item->menu()) delete sub;
        if (item->parent() == popup_) delete item;
    }
}

void TUpsForm::SetToolsItemState(int tag, bool value, ItemStateMode mode) {
    // Separators share one tag, so it cannot single out an item.
    if (tag == kSeparatorTag) return;
    for (QAction* top : popup_->actions()) {
        if (TagOf(top) != pluginapi::TagNumber(MenuTag::Tools) || top->menu() == nullptr) continue;
        for (QAction* item : top->menu()->actions()) {
            if (TagOf(item) != tag) continue;
            if (mode == ItemStateMode::Checked) {
                // An action shows no check mark until it is checkable, so this comes before
                // setChecked.
                item->setCheckable(true);
                item->setChecked(value);
            } else {
                item->setEnabled(value);
            }
        }
    }
}

void TUpsForm::ShowPopup(const QPoint& pos) {
    Guarded([&] {
        // The position arrives in widget coordinates, while popup expects screen coordinates. An
        // empty menu, as when there is no language file, is not opened.
        if (!popup_->actions().isEmpty()) popup_->popup(mapToGlobal(pos));
    });
}

void TUpsForm::ShowHint(QAction* action) {
    Guarded([&] {
        if (action != nullptr) context_.SetStatusText(action->statusTip().toStdString());
    });
}

void TUpsForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == kF5Key) {
        Guarded([this] { Refresh(); });
        // Accepting the key keeps Qt from offering it to the parent widget as well.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TUpsForm::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        Guarded([&] { context_.SetStatusText(tip.toStdString()); });
        // Returning true stops the tip from travelling on to parent widgets, since the host's
        // status bar has already received it.
        return true;
    }
    return QWidget::event(event);
}

void TUpsForm::closeEvent(QCloseEvent* event) {
    Guarded([this] {
        // Leaves the table at closing time rather than waiting for the destructor: with
        // WA_DeleteOnClose, Qt deletes the object only later.
        LeaveWindowTable();
        ClearPopupMenu();
    });
    event->accept();
}

// ---- TUpsChildForm ----------------------------------------------------

TUpsChildForm::TUpsChildForm(PluginContext& context, QWidget* parent) : TUpsForm(context, parent) {
    // Closing a data window also destroys it, so a pointer to it must not be kept beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
}

void TUpsChildForm::Init() {
    // The menu has to exist first: the state and image calls below look up its items and do
    // nothing when they find none.
    BuildPopupMenu();
    SetToolsItemState(kToolsBuzzer, Context().Core().Tools().BuzzerState(), ItemStateMode::Checked);
    // The autonomy test can be chosen only while a calibration state is known.
    SetToolsItemState(kToolsAutonomyTest, Context().Core().Tools().CalibrationState() != kFieldNotAvailable,
                      ItemStateMode::Enabled);
    AssignMenuImages();
}

void TUpsChildForm::BuildPopupMenu() {
    const PluginTexts& texts = Context().Texts();
    if (!texts.HasLanguageFile()) return;
    QAction* ups = AddMenuItem(texts.Teskal("Ups", "&Ups"), pluginapi::TagNumber(MenuTag::Ups), true);
    for (int i = 1; i <= kMenuItems; ++i) AddSubMenuItem(ups, *MenuText(MenuTag::Ups, i, texts), i);
    AddMenuItem("-", kSeparatorTag, false);
    QAction* tools = AddMenuItem(texts.Teskal("Tools", "&Tools"), pluginapi::TagNumber(MenuTag::Tools), true);
    // The position becomes the tag, so constants such as kToolsBuzzer must equal the place of
    // their entry in the menu table.
    for (int i = 1; i <= kMenuItems; ++i) AddSubMenuItem(tools, *MenuText(MenuTag::Tools, i, texts), i);
    AddMenuItem("-", kSeparatorTag, false);
    AddMenuItem(texts.Teskal("FileViewLog", "View &Log File"),
                pluginapi::TagNumber(pluginapi::HostCommand::FileViewLog), false);
    AddMenuItem(texts.Teskal("FileViewData", "View &Data File"),
                pluginapi::TagNumber(pluginapi::HostCommand::FileViewData), false);
    AddMenuItem("-", kSeparatorTag, false);
    AddMenuItem(texts.Teskal("WindowMinimize", "M&inimize"),
                pluginapi::TagNumber(pluginapi::HostCommand::WindowMinimize), false);
    AddMenuItem(texts.Teskal("WindowMinimizeAll", "&Minimize All"),
                pluginapi::TagNumber(pluginapi::HostCommand::WindowMinimizeAll), false);
    AddMenuItem(texts.Teskal("WindowClose", "&Close"), pluginapi::TagNumber(pluginapi::HostCommand::WindowClose),
                false);
    AddMenuItem(texts.Teskal("WindowCloseAll", "Close A&ll"),
                pluginapi::TagNumber(pluginapi::HostCommand::WindowCloseAll), false);
    AddMenuItem("-", kSeparatorTag, false);
    AddMenuItem(texts.Teskal("WindowStandardLayout", "&Standard Layout"),
                pluginapi::TagNumber(pluginapi::HostCommand::WindowStandardLayout), false);
}

void TUpsChildForm::AddValueControl(QWidget* control, ValueControlKind kind) {
    // The place in this list is the index that ValueColor takes. The widget is not owned and must
    // stay alive while ticks and replies can reach the window.
    valueControls_.push_back({control, kind});
}

void TUpsChildForm::SetColor(const ValueControl& control, const QColor& color) {
    QPalette p = control.widget->palette();
    // Labels draw with WindowText and text edits with Text, so setting both serves either kind.
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    control.widget->setPalette(p);
}

QColor TUpsChildForm::ValueColor(size_t index) const {
    if (index >= valueControls_.size()) return {};
    const ValueControl& c = valueControls_[index];
    return c.widget->palette().color(c.kind == ValueControlKind::RichEdit ? QPalette::Text : QPalette::WindowText);
}

// Widgets that are neither a label nor a text edit are silently left alone.
void TUpsChildForm::SetValueText(QWidget* control, const std::string& text) {
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(QString::fromStdString(text));
    } else if (auto* edit = qobject_cast<QTextEdit*>(control)) {
        edit->setPlainText(QString::fromStdString(text));
    }
}

// Overwrites the values with red question marks and raises the flag that lets BlinkInvalid run.
void TUpsChildForm::ShowInvalid() {
    for (const ValueControl& c : valueControls_) {
        if (auto* edit = qobject_cast<QTextEdit*>(c.widget)) edit->clear();
        SetValueText(c.widget, "???");
        SetColor(c, kInvalidRed);
    }
    invalidShown_ = true;
}

// Restores colours but not texts, so after a timeout the question marks remain, no longer red or
// blinking. Clearing the tracker lets RequestOnce post again.
void TUpsChildForm::ResetDisplay() {
    for (const ValueControl& c : valueControls_) {
        const bool blue = c.kind == ValueControlKind::Label || c.kind == ValueControlKind::RichEdit;
        SetColor(c, blue ? kValueBlue : QColor(Qt::black));
    }
    invalidShown_ = false;
    tracker_.Clear();
}

void TUpsChildForm::BlinkInvalid() {
    if (!invalidShown_ || Context().ActiveTickedWindow() != this) return;
    for (size_t i = 0; i < valueControls_.size(); ++i) {
        // The current colour is the only blink state: red turns grey and anything else turns red.
        // At one change per 100 ms tick, a full cycle takes 200 ms.
        SetColor(valueControls_[i], ValueColor(i) == kInvalidRed ? kBlinkGray : kInvalidRed);
    }
}

// The values are marked even when an earlier request is still outstanding and RequestData
// therefore posts nothing.
void TUpsChildForm::Refresh() {
    ShowInvalid();
    RequestData();
}

void TUpsChildForm::RequestOnce(int code) {
    // Begin records the time that Tick later checks, and refuses while a request is outstanding,
    // so pressing F5 repeatedly does not pile up requests.
    if (tracker_.Begin(Context().NowMs())) PostRequestCode(code);
}

void TUpsChildForm::Tick() {
    // Checked before blinking, so the tick that finds the timeout already leaves the normal
    // colours in place.
    if (tracker_.TimedOut(Context().NowMs(), Context().Core().Settings().tcpTimeout)) ResetDisplay();
    BlinkInvalid();
}

void TUpsChildForm::DataReceived() {
    // These two codes end the wait without bringing values. Other codes that arrive here change
    // nothing, and the request stays outstanding.
    if (ReplyCode() == 1 || ReplyCode() == protocol::MsgCommLost) ResetDisplay();
}

void TUpsChildForm::showEvent(QShowEvent* event) {
    // A window smaller than its minimum is enlarged to it (also its frame in
    // the MDI area).
    const QSize minimum = minimumSize();
    // expandedTo takes the larger value per dimension: 600x100 with a minimum of 530x151 becomes
    // 600x151.
    if (width() < minimum.width() || height() < minimum.height()) resize(size().expandedTo(minimum));
    TUpsForm::showEvent(event);
}

void TUpsChildForm::SetDesignSize(QSize size) {
    // Kept for sizeHint as well, which falls back to the base class until a valid size has been
    // set.
    designSize_ = size;
    resize(size);
}

QSize TUpsChildForm::sizeHint() const {
    return designSize_.isValid() ? designSize_ : TUpsForm::sizeHint();
}

// ---- Layout helpers -----------------------------------------------------

void StackRows(const std::vector<QWidget*>& controls) {
    // Rows start at y 20 and are 24 apart, so the third one sits at 68; x is kept. Row labels 21
    // high leave gaps of 3 pixels.
    for (size_t i = 0; i < controls.size(); ++i) controls[i]->move(controls[i]->x(), 20 + 24 * static_cast<int>(i));
}

int FitHeightTo(const QWidget* lastControl, int panelBorder) {
    // QRect::bottom() is y + height - 1, hence the + 1. A box at y 92 with height 21 ends at 113;
    // a border of 2 and the margin of 36 give 151.
    return lastControl->geometry().bottom() + 1 + panelBorder + 36;
}

void CentreHorizontally(const std::vector<QWidget*>& controls, const QWidget* parent) {
    // A control 230 wide in a contents area of 530 moves to x 150; one wider than the area gets a
    // negative x.
    for (QWidget* c : controls) c->move((parent->contentsRect().width() - c->width()) / 2, c->y());
}

void DistributeVertically(const std::vector<QWidget*>& panels, int top, int height) {
    if (panels.size() < 2) return;
    int sum = 0;
    for (QWidget* p : panels) sum += p->height();
    // Each panel has one gap's worth of space, half above and half below. Three panels of 60 in a
    // height of 300 give a gap of 40 and tops at 20, 120 and 220 below top. If the panels need
    // more than height, the gap is negative and they overlap.
    const int gap = (height - sum) / static_cast<int>(panels.size());
    int y = top + gap / 2;
    for (QWidget* p : panels) {
        p->move(p->x(), y);
        y += p->height() + gap;
    }
}

// ---- TUpsChildDlg ---------------------------------------------------------

TUpsChildDlg::TUpsChildDlg(PluginContext& context, QTabWidget* pages, QWidget* parent)
    : TUpsForm(context, parent), pages_(pages) {
    // Qt::Dialog makes this a separate top-level window even when it has a parent.
    setWindowFlags(Qt::Dialog);
    if (pages_ != nullptr)
        connect(pages_, &QTabWidget::currentChanged, this, [this] { Guarded([this] { SyncPageItems(); }); });
}

void TUpsChildDlg::BuildPopupMenu() {
    if (pages_ == nullptr || !Context().Texts().HasLanguageFile()) return;
    for (int i = 0; i < pages_->count(); ++i) {
        const QString caption = pages_->tabText(i);
        QAction* item = PopupMenu()->addAction(caption);
        item->setStatusTip(caption);
        item->setCheckable(true);
        // The tag is copied from the page, so pages need distinct tags before the menu is built;
        // SelectPageFromMenu stops at the first match.
        item->setProperty(kTagProperty, pages_->widget(i)->property(kTagProperty).toInt());
        connect(item, &QAction::triggered, this, [this, item] { Guarded([&] { SelectPageFromMenu(item); }); });
    }
}

void TUpsChildDlg::SelectPageFromMenu(QAction* item) {
    for (int i = 0; i < pages_->count(); ++i) {
        if (pages_->widget(i)->property(kTagProperty).toInt() == TagOf(item)) {
            pages_->setCurrentIndex(i);
            break;
        }
    }
    // Needed although currentChanged also syncs: choosing the page already shown emits no such
    // signal, yet the click has toggled that item's check mark.
    SyncPageItems();
}

void TUpsChildDlg::SyncPageItems() {
    if (pages_ == nullptr || pages_->currentWidget() == nullptr) return;
    const int active = pages_->currentWidget()->property(kTagProperty).toInt();
    for (QAction* item : PopupMenu()->actions()) item->setChecked(TagOf(item) == active);
}

void TUpsChildDlg::CloseOnDisconnect() {
    try {
        close();
    } catch (...) {
    }
    // Runs even if close throws, so a dialog that was waiting for an answer does not leave the
    // hourglass behind. The host interface may be null.
    if (pluginapi::HostApi* api = Context().Api()) api->SetCursor(kCursorDefault);
}

void TUpsChildDlg::HandleHostMessage(pluginapi::WindowMessage kind, const std::string& text) {
    if (kind == pluginapi::WindowMessage::Disconnected) {
        CloseOnDisconnect();
        return;
    }
    TUpsForm::HandleHostMessage(kind, text);
}

}  // namespace ondalink::plugin

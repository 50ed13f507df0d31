/*
 * Shows the event list as read-only text and lets the host save, print or mail it. A reply is
 * turned into lines and put into the editor; the editor's text is then the only store, and Lines
 * reads it back for saving and mailing. Host commands enter through HandleHostMessage, which
 * dispatches them to the methods of the concrete window. The window also tracks its own
 * activation, directly or through its MDI frame, to switch the host's file commands on and off.
 */
#include "diag/plugin/UpsTextForm.h"

#include <cstdio>

#include <QEvent>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "common/CommonUtils.h"
#include "common/WinUtils.h"
#include "common/protocol/DiagCodes.h"
#include "diag/plugin/EventLines.h"
#include "platform/ReplaceFile.h"

namespace ondalink::plugin {

// ---- TUpsTextForm -------------------------------------------------------

void TUpsTextForm::BuildPopupMenu() {
    const PluginTexts& texts = Context().Texts();
    // Without a language file the popup gets no entries from here, not even those of the base
    // class.
    if (!texts.HasLanguageFile()) return;
    AddMenuItem(texts.Teskal("FileSave", "&Save"), pluginapi::TagNumber(pluginapi::HostCommand::FileSave), false);
    AddMenuItem(texts.Teskal("FilePrint", "&Print"), pluginapi::TagNumber(pluginapi::HostCommand::FilePrint), false);
    AddMenuItem(texts.Teskal("FileSend", "Sen&d"), pluginapi::TagNumber(pluginapi::HostCommand::FileSend), false);
    // Sets the file commands apart from the common entries, which the base class appends after
    // them.
    AddMenuItem("-", kSeparatorTag, false);
    TUpsChildForm::BuildPopupMenu();
}

void TUpsTextForm::HandleHostMessage(pluginapi::WindowMessage kind, const std::string& text) {
    switch (kind) {
        // For this message the text is the name of the file to write.
        case pluginapi::WindowMessage::SaveToFile:
            SaveToFile(text);
            break;
        case pluginapi::WindowMessage::Print:
            PrintText();
            break;
        case pluginapi::WindowMessage::SendMail:
            SendByMail();
            break;
        default:
            TUpsChildForm::HandleHostMessage(kind, text);
    }
}

// ---- TUpsEventsChild ------------------------------------------------------

TUpsEventsChild::TUpsEventsChild(PluginContext& context, QWidget* parent) : TUpsTextForm(context, parent) {
    memEvents_ = new QTextEdit(this);
    memEvents_->setObjectName(QStringLiteral("memEvents"));
    memEvents_->setReadOnly(true);
    memEvents_->setAcceptRichText(false);
    // Keeps each event on one row; long ones scroll sideways.
    memEvents_->setLineWrapMode(QTextEdit::NoWrap);
    // Right clicks on the text open the window's popup, not the editor's.
    memEvents_->setContextMenuPolicy(Qt::NoContextMenu);
    // The editor never takes the keyboard focus, so keys such as F5 are left to the window's own
    // handler.
    memEvents_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(memEvents_);
    setMinimumSize(360, 200);
    SetDesignSize(QSize(520, 320));
}

void TUpsEventsChild::Init() {
    setWindowTitle(QString::fromStdString(Context().Texts().Custom("Events", "")));
    AddValueControl(memEvents_, ValueControlKind::RichEdit);
    TUpsTextForm::Init();
    Refresh();
}

void TUpsEventsChild::RequestData() {
    RequestOnce(protocol::MsgEventList);
}

void TUpsEventsChild::DataReceived() {
    if (ReplyCode() != protocol::MsgEventList) {
        TUpsTextForm::DataReceived();
        return;
    }
    try {
        memEvents_->clear();
        std::string text;
        for (const std::string& line : BuildEventLines(ReplyFields(), Context().Words())) {
            // Separators go between lines only: "a" and "b" become "a\nb", which Lines splits back
            // into exactly two.
            if (!text.empty()) text += '\n';
            text += line;
        }
        // Set as plain text, so characters that look like markup appear as they are.
        memEvents_->setPlainText(QString::fromStdString(text));
    } catch (...) {
    }
    ResetDisplay();
}

std::vector<std::string> TUpsEventsChild::Lines() const {
    std::vector<std::string> lines;
    const QString text = memEvents_->toPlainText();
    // Splitting an empty text would give one empty line, and the saved file would then hold a lone
    // line end instead of nothing.
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
    return lines;
}

bool TUpsEventsChild::WriteLines(const std::string& fileName) const {
    // The suite's text files end their lines with CR LF.
    std::string content;
    // Every line is terminated, the last one too: "a" and "b" are written as "a\r\nb\r\n".
    for (const std::string& line : Lines()) content += line + "\r\n";
    std::string error;
    return platform::SaveWholeFile(fileName, content, error);
}

bool TUpsEventsChild::SaveToFile(const std::string& fileName) {
    return WriteLines(fileName);
}

void TUpsEventsChild::PrintText() {
    pluginapi::HostApi* api = Context().Api();
    if (api == nullptr) return;
    api->SetCursor(kCursorHourGlass);
    if (QPrinter* printer = api->Printer()) {
        // A separate document is built from the bare text, so the blue or red of the screen
        // display does not reach the paper. With no printer this is skipped and the cursor is
        // still restored.
        QTextDocument document;
        document.setPlainText(memEvents_->toPlainText());
        document.setMetaInformation(QTextDocument::DocumentTitle, windowTitle());
        printer->setDocName(windowTitle());
        document.print(printer);
    }
    api->SetCursor(kCursorDefault);
}

void TUpsEventsChild::SendByMail() {
    pluginapi::HostApi* api = Context().Api();
    const std::string file = MakeTempFileName();
    const std::string caption = Caption();
    bool sent = false;
    // The order matters: the mail call is reached only with a file name, a completely written file
    // and a host. If any of these fails, sent stays false and the warning below appears, provided
    // there is a host to show it.
    if (!file.empty() && WriteLines(file) && api != nullptr) {
        sent = api->SendFileByMail(file, caption, "Ondalink - " + caption);
    }
    if (!sent && api != nullptr) {
        api->MessageBox(ExpandText(Context().Texts().Teskal("SendMailErrMsg", ""), caption), kMbOk | kMbIconWarning);
    }
    // Removed whether or not the mail went out, so the host must be finished with the file when
    // SendFileByMail returns.
    if (!file.empty()) std::remove(file.c_str());
}

void TUpsEventsChild::Activated(bool active) {
    Context().SetItemState(MenuTag::FileCommands, pluginapi::TagNumber(MenuTag::FileCommands), ItemStateMode::Enabled,
                           active);
}

bool TUpsEventsChild::event(QEvent* event) {
    const bool handled = TUpsTextForm::event(event);
    // Inside the host's MDI area its frame, not this widget, is activated:
    // follow the frame from the moment the window is put into it.
    if (event->type() == QEvent::ParentChange) {
        // Drops the link to the previous frame; otherwise a window moved to another frame would
        // still react to the old one. Before the first link this does nothing.
        disconnect(frameWatch_);
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
            frameWatch_ = connect(frame, &QMdiSubWindow::windowStateChanged, this,
                                  [this](Qt::WindowStates before, Qt::WindowStates now) {
                                      const bool was = before.testFlag(Qt::WindowActive);
                                      const bool is = now.testFlag(Qt::WindowActive);
                                      // The signal also reports minimising and maximising.
                                      // Maximising an active frame has both flags true and is
                                      // ignored; only a real change of activation passes.
                                      if (was != is) Guarded([&] { Activated(is); });
                                  });
        }
    }
    return handled;
}

void TUpsEventsChild::changeEvent(QEvent* event) {
    TUpsTextForm::changeEvent(event);
    // Qt sends this event to child widgets as well. The isWindow() test limits it to a
    // free-standing window; inside an MDI frame the handler connected in event() does the work.
    if (event->type() == QEvent::ActivationChange && isWindow()) Guarded([this] { Activated(isActiveWindow()); });
}

}  // namespace ondalink::plugin

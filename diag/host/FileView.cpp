/*
 * Shows lines in a read-only editor and turns them back into text for disk or paper. The editor's
 * document is the only store of the text: showing joins the lines with LF, and saving splits at LF
 * again.
 */
#include "diag/host/FileView.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextDocument>
#include <QVBoxLayout>

#include "platform/ReplaceFile.h"

namespace ondalink::host {

// The editor and the popup are children of the view, so Qt deletes them with it.
FileView::FileView(const QString& caption, const QString& defaultExtension, const QString& filter, QWidget* parent)
    : QWidget(parent),
      caption_(caption),
      defaultExtension_(defaultExtension),
      filter_(filter),
      editor_(new QPlainTextEdit(this)),
      popup_(new QMenu(this)) {
    setObjectName("FileView");
    setWindowTitle(caption);
    popup_->setObjectName("PopupMenu");
    editor_->setObjectName("memFile");
    editor_->setReadOnly(true);
    editor_->setContextMenuPolicy(Qt::NoContextMenu);  // the view's own popup instead
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor_->setFrameShadow(QFrame::Sunken);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    editor_->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(editor_);
}

void FileView::ClearText() {
    editor_->clear();
}

void FileView::ShowLines(const StringList& lines) {
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += QString::fromStdString(lines[i]);
    }
    editor_->setPlainText(text);
}

QString FileView::Text() const {
    return editor_->toPlainText();
}

bool FileView::SaveTextToFile(const std::string& fileName, std::string& error) const {
    std::string content;
    // The last line gets its CR LF too: "a\nb" becomes "a\r\nb\r\n", and an empty view writes a
    // single CR LF.
    for (const QString& line : Text().split('\n')) content += line.toStdString() + "\r\n";
    return platform::SaveWholeFile(fileName, content, error);
}

void FileView::PrintText(QPrinter& printer) const {
    // A separate document takes the title and the print layout, so the one on screen is left as it
    // is.
    QTextDocument document;
    document.setDefaultFont(editor_->font());
    document.setPlainText(Text());
    document.setMetaInformation(QTextDocument::DocumentTitle, caption_);
    printer.setDocName(caption_);
    document.print(&printer);
}

// Right clicks on the text arrive here as well, because the editor's NoContextMenu policy defers
// the event to its parent.
void FileView::contextMenuEvent(QContextMenuEvent* event) {
    popup_->popup(event->globalPos());
}

}  // namespace ondalink::host

#pragma once

// A file view of the host: the server's event log or data file in a
// read-only monospace text, an MDI child of the main window. Its caption
// tells the host which file it shows; Save, Print and Send act on its text.

#include <QWidget>
#include <string>

#include "common/GlobalUtils.h"

class QPlainTextEdit;
class QMenu;
class QPrinter;

namespace ondalink::host {

class FileView final : public QWidget {
public:
    FileView(const QString& caption, const QString& defaultExtension, const QString& filter, QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    QString DefaultExtension() const { return defaultExtension_; }
    QString Filter() const { return filter_; }

    void ClearText();
    // The text becomes the lines, shown as plain text.
    void ShowLines(const StringList& lines);
    QString Text() const;
    // Writes the text with CR LF line ends, the whole file or (false, error
    // set) none of it: a failed save leaves the old file as it was.
    bool SaveTextToFile(const std::string& fileName, std::string& error) const;
    // Prints the text with the caption as the document's title.
    void PrintText(QPrinter& printer) const;

    QPlainTextEdit* Editor() const { return editor_; }
    // The view's popup menu ("PopupMenu"); the host fills it.
    QMenu* PopupMenu() const { return popup_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString caption_;
    QString defaultExtension_;
    QString filter_;
    QPlainTextEdit* editor_;
    QMenu* popup_;
};

}  // namespace ondalink::host

/*
 * Runs the viewer's main window: it lets the user choose a log, shows it read-only, and reloads,
 * searches and prints it. Opening and reloading both go through LoadLogFile, which fills the view,
 * remembers the name in fileName_ and enables the commands that need text; a failed load empties
 * the view through ClearView. Searching and printing work on the text in the view and do not read
 * the file again, while fileName_ also supplies the log's name for the printed header. Errors pass
 * through ShowViewerError, which lifts the wait cursor while the message is up.
 */
#include "desktop/orvast/OrvastWindow.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <cmath>
#include <filesystem>

#include "common/RegUtils.h"
#include "desktop/orvast/FrmAbout.h"
#include "desktop/orvast/FrmFind.h"
#include "desktop/orvast/FrmLog.h"
#include "gui/Widgets.h"

namespace ondalink::desktop {
namespace {

using gui::HourGlass;

// Whether every printable ASCII character of font has the same advance: the
// logs' columns line up only then. Qt's fixed-pitch flag alone does not
// tell: the face fontconfig stands in for a missing one may be flagged
// either way.
bool HasEqualAdvances(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('0'));
    // A font without a usable width for '0' is refused, since the comparison below would mean
    // nothing.
    if (width <= 0) return false;
    for (char c = ' '; c <= '~'; ++c) {
        // The advances are fractional, so a difference of up to 0.01 still counts as equal.
        if (std::abs(metrics.horizontalAdvance(QLatin1Char(c)) - width) > 0.01) return false;
    }
    return true;
}

bool FileExists(const std::string& fileName) {
    std::error_code error;
    // The overload with an error code makes a missing or unreachable path count as false instead
    // of throwing; a directory is false too.
    return std::filesystem::is_regular_file(fileName, error);
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback, const QWidget* widget) {
    return QIcon::fromTheme(name, widget->style()->standardIcon(fallback));
}

}  // namespace

QFont LogFont(int pointSize, bool bold, const QString& typewriterFamily) {
    const QFont::Weight weight = bold ? QFont::Bold : QFont::Normal;
    QFont font(typewriterFamily, pointSize, weight);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // QFontInfo describes the font that was really matched, not the one asked for, so a
    // substituted family is judged by its own pitch.
    if (QFontInfo(font).fixedPitch() && HasEqualAdvances(font)) return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system font comes with its own size and weight, so the requested ones are set again.
    fixed.setPointSize(pointSize);
    fixed.setWeight(weight);
    return fixed;
}

TFrmMain::TFrmMain(std::string installPath, bool openAtStart, QWidget* parent)
    : QMainWindow(parent), installPath_(std::move(installPath)) {
    setWindowTitle(kOrvastCaption);
    resize(800, 560);

    chooseLog_ = [this](const std::vector<std::string>& names) {
        TFrmLog dialog(names, this);
        // An empty string stands for a cancelled choice; ActOpenExecute relies on that.
        return dialog.exec() == QDialog::Accepted ? dialog.SelectedName() : std::string();
    };
    showError_ = [this](const std::string& text) {
        QApplication::beep();
        QMessageBox::critical(this, kOrvastApplicationTitle, gui::Q(text), QMessageBox::Ok);
    };

    actOpen_ = new QAction(ThemeIcon("document-open", QStyle::SP_DialogOpenButton, this), "&Open...", this);
    actOpen_->setShortcut(QKeySequence("Ctrl+O"));
    actReload_ = new QAction(ThemeIcon("view-refresh", QStyle::SP_BrowserReload, this), "&Reload", this);
    actReload_->setShortcut(QKeySequence("Ctrl+R"));
    actPrint_ = new QAction(ThemeIcon("document-print", QStyle::SP_FileDialogDetailedView, this), "&Print...", this);
    actPrint_->setShortcut(QKeySequence("Ctrl+P"));
    actExit_ = new QAction("E&xit", this);
    actFind_ = new QAction(ThemeIcon("edit-find", QStyle::SP_FileDialogContentsView, this), "&Find...", this);
    actFind_->setShortcut(QKeySequence("Ctrl+F"));
    connect(actOpen_, &QAction::triggered, this, [this] { ActOpenExecute(); });
    connect(actReload_, &QAction::triggered, this, [this] { ActReloadExecute(); });
    connect(actPrint_, &QAction::triggered, this, [this] { ActPrintExecute(); });
    connect(actExit_, &QAction::triggered, this, &QWidget::close);
    connect(actFind_, &QAction::triggered, this, [this] { ActFindExecute(); });

    QMenu* file = menuBar()->addMenu("&File");
    file->addAction(actOpen_);
    file->addAction(actReload_);
    file->addAction(actPrint_);
    file->addSeparator();
    file->addAction(actExit_);
    menuBar()->addMenu("&Search")->addAction(actFind_);
    QAction* about = menuBar()->addMenu("&Help")->addAction("&About...");
    connect(about, &QAction::triggered, this, [this] { MnuHelpAboutClick(); });

    QToolBar* toolBar = addToolBar("Tools");
    toolBar->setMovable(false);
    toolBar->addAction(actOpen_);
    toolBar->addAction(actReload_);
    toolBar->addAction(actPrint_);
    toolBar->addAction(actFind_);

    richEdit_ = new QPlainTextEdit(this);
    richEdit_->setReadOnly(true);
    // This must follow setReadOnly, which resets the interaction flags; it adds selection by
    // keyboard to that by mouse.
    richEdit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    richEdit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    richEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    richEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    richEdit_->setFont(LogFont(10, false));
    setCentralWidget(richEdit_);

    statusLabel_ = new QLabel(this);
    // As plain text, a file name with markup characters is shown literally.
    statusLabel_->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(statusLabel_, 1);

    // ClearView uses the actions, the edit and the label, so it can only run once they all exist.
    ClearView();
    // The zero timer defers the choice to the event loop, so the modal dialog does not run inside
    // the constructor.
    if (openAtStart) QTimer::singleShot(0, this, [this] { ActOpenExecute(); });
}

void TFrmMain::ActOpenExecute() {
    std::vector<std::string> names;
    {
        // This block ends the wait cursor before the error box or the choice of a log appears.
        HourGlass wait;
        names = ExistingLogNames(installPath_, FileExists);
    }
    if (names.empty()) {
        ShowViewerError(kNoLogFilesText);
        return;
    }
    const std::string chosen = chooseLog_(names);
    // Cancelling leaves the log now in the view, and its commands, untouched.
    if (chosen.empty()) return;
    HourGlass wait;
    LoadLogFile(LogFileOfName(installPath_, chosen));
}

void TFrmMain::ActReloadExecute() {
    if (fileName_.empty()) return;
    HourGlass wait;
    LoadLogFile(fileName_);
}

bool TFrmMain::LoadLogFile(const std::string& fileName) {
    std::string error;
    // The file is read completely before the view changes, so the old text is replaced either by
    // the whole new one or by an empty view.
    const std::optional<LoadedLog> log = LoadLogText(fileName, error);
    if (!log) {
        ClearView();
        ShowViewerError(error);
        return false;
    }
    // The length is passed explicitly, so a NUL byte in the log does not end the text early;
    // invalid UTF-8 becomes replacement characters.
    richEdit_->setPlainText(QString::fromUtf8(log->text.data(), static_cast<qsizetype>(log->text.size())));
    // On a reload fileName refers to fileName_ itself, and assigning a string to itself changes
    // nothing.
    fileName_ = fileName;
    const bool hasLines = log->lineCount > 0;
    actPrint_->setEnabled(hasLines);
    actReload_->setEnabled(hasLines);
    actFind_->setEnabled(hasLines);
    QString status;
    if (log->modified) {
        FormatSettings formats;
        SetFixedFormatSettings(formats);
        status = gui::Q(LastUpdateText(fileName, *log->modified, formats, log->tailOnly));
    }
    // Set even when empty, so that a log without a known time does not keep the previous log's
    // status.
    statusLabel_->setText(status);
    return true;
}

void TFrmMain::ClearView() {
    actReload_->setEnabled(false);
    actPrint_->setEnabled(false);
    actFind_->setEnabled(false);
    richEdit_->clear();
    statusLabel_->clear();
}

void TFrmMain::ShowViewerError(const std::string& text) {
    // The box waits for the user, so it is not shown under the wait cursor of
    // the load or printout that failed; that cursor comes back for the rest
    // of the command, whose HourGlass then takes it away.
    int lifted = 0;
    // Override cursors form a stack, so they are counted while being removed and the same number
    // is put back afterwards.
    for (; QApplication::overrideCursor() != nullptr; ++lifted) QApplication::restoreOverrideCursor();
    showError_(text);
    for (; lifted > 0; --lifted) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TFrmMain::ActPrintExecute() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    ActPrintAccept(printer);
}

void TFrmMain::ActPrintAccept(QPrinter& printer) {
    HourGlass wait;
    printer.setDocName(kOrvastPrintTitle);
    // The lines come from the view, so a log shown only by its end is also printed only from
    // there.
    const QStringList lines = richEdit_->toPlainText().split(QLatin1Char('\n'));
    const QFont headerFont = LogFont(14, true);
    const QFont bodyFont = LogFont(10, false);

    QPainter painter;
    // The painter has to be active on the printer before newPage and the drawing below can work.
    if (!painter.begin(&printer)) {
        ShowViewerError("Cannot print: the printer could not be started.");
        return;
    }
    // Metrics made for the printer measure in its device units, the same as its width and height;
    // screen metrics would misplace every line.
    const QFontMetrics headerMetrics(headerFont, &printer);
    const QFontMetrics bodyMetrics(bodyFont, &printer);
    // This is the text that is measured and drawn, so it must stay the same as the header
    // LayoutPrint builds, or the centring no longer fits.
    const QString header = QString("%1 - %2").arg(kProductName, LogNameOfFile(installPath_, fileName_).c_str());

    PrintMetrics metrics;
    metrics.pageWidth = printer.width();
    metrics.pageHeight = printer.height();
    metrics.headerWidth = headerMetrics.horizontalAdvance(header);
    metrics.headerHeight = headerMetrics.height();
    metrics.lineHeight = [&bodyMetrics](size_t) { return bodyMetrics.height(); };
    const PrintLayout layout = LayoutPrint(LogNameOfFile(installPath_, fileName_), lines.size(), metrics);

    for (size_t page = 0; page < layout.pages.size(); ++page) {
        // The painter already starts on the first page, so a new one is begun only before the
        // later pages.
        if (page > 0) printer.newPage();
        if (layout.pages[page].hasHeader) {
            painter.setFont(headerFont);
            // drawText takes the baseline while the layout gives tops, so the ascent is added: a
            // top of 200 with an ascent of 80 draws at 280.
            painter.drawText(layout.headerX, layout.headerY + headerMetrics.ascent(), header);
        }
        // Set again for each page, because the header leaves its own font active on the first.
        painter.setFont(bodyFont);
        for (const PrintedLine& line : layout.pages[page].lines) {
            painter.drawText(line.x, line.top + bodyMetrics.ascent(), lines[static_cast<qsizetype>(line.line)]);
        }
    }
    painter.end();
}

void TFrmMain::ActFindExecute() {
    // The dialog is made once, as a child of this window, and reused, so the last pattern and
    // options remain.
    if (findDialog_ == nullptr) {
        findDialog_ = new TFrmFind(
            [this](const QString& pattern, const FindOptions& options) { SearchFor(pattern, options); }, this);
    }
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
}

void TFrmMain::SearchFor(const QString& pattern, const FindOptions& options) {
    QTextCursor cursor = richEdit_->textCursor();
    const size_t start = FindStart(static_cast<size_t>(cursor.selectionStart()),
                                   static_cast<size_t>(cursor.selectionEnd() - cursor.selectionStart()));
    // QTextCursor counts UTF-16 units, so searching in UTF-16 lets the found index serve directly
    // as a cursor position.
    const std::u16string text = richEdit_->toPlainText().toStdU16String();
    const std::optional<size_t> at = FindText(text, pattern.toStdU16String(), start, options);
    // The selection stays as it was and the search does not wrap, so repeating it gives the same
    // message until the selection changes.
    if (!at) {
        ShowViewerError(NotFoundText(pattern.toStdString()));
        return;
    }
    cursor.setPosition(static_cast<int>(*at));
    // Keeping the anchor selects the match: found at 5 with length 3 it covers 5 to 8, and the
    // next search starts at 8.
    cursor.setPosition(static_cast<int>(*at + static_cast<size_t>(pattern.size())), QTextCursor::KeepAnchor);
    // textCursor returned a copy, so the view changes only when the cursor is set back.
    richEdit_->setTextCursor(cursor);
    richEdit_->setFocus();
    richEdit_->ensureCursorVisible();
}

void TFrmMain::MnuHelpAboutClick() {
    std::unique_ptr<TFrmAbout> about;
    {
        // The wait cursor covers only building the box; it is gone before exec waits for the user.
        HourGlass wait;
        about = std::make_unique<TFrmAbout>(VersionLine(GetProductVersion(0)), kOrvastApplicationTitle,
                                            kOrvastCreditsText, this);
    }
    about->exec();
}

QString TFrmMain::StatusText() const {
    return statusLabel_->text();
}

}  // namespace ondalink::desktop

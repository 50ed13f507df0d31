/*
 * Shows the remote-shutdown settings in a paged window and saves them on OK. The constructor
 * builds the pages and fills them from the loaded record through ShowRsSettings and ShowControls.
 * From then on the widgets hold the working copy: Controls reads them back as one PelmiraControls,
 * and data_ keeps the loaded values until CmdOkClick has checked the input and asked about a
 * restart. Only then are the values stored, saved and followed by the work on the server.
 * Messages, file choice, address input and test results go through the functions in ui_.
 */
#include "rs/pelmira/FrmPelmira.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <thread>

#include "common/NtUtils.h"
#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "gui/Widgets.h"
#include "platform/Registry.h"
#include "rs/core/AliveCheck.h"
#include "rs/pelmira/PelmiraDialogs.h"

namespace ondalink::rs {
namespace {

using gui::HourGlass;
using gui::PlainLabel;

bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Directories usually carry the execute bit too, so the file type is tested as well. Links are
// followed, and access answers for the real user of this program, not for the account a server may
// run under.
bool IsExecutable(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// A spin box clamps setValue to its range, so a number outside it is shown, and later returned by
// Controls, as the nearest bound: with 1 to 255, 0 becomes 1 and 300 becomes 255.
QSpinBox* Spin(int low, int high, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(low, high);
    return spin;
}

QMessageBox::Icon IconOf(int icon) {
    switch (icon) {
        case kIconError:
            return QMessageBox::Critical;
        case kIconWarning:
            return QMessageBox::Warning;
        default:
            return QMessageBox::Information;
    }
}

}  // namespace

// loadedTiming_ is copied from data_, not from the parameter that has just been moved from, so
// data_ must stay declared before it in the class. The copy keeps the loaded timing for
// CmdTestClick even after OK has changed data_.
TFrmPelmira::TFrmPelmira(TRsSetupData data, bool firstUse, bool isNt, QWidget* parent)
    : QWidget(parent), data_(std::move(data)), loadedTiming_(data_.AliveCheck), firstUse_(firstUse), isNt_(isNt) {
    HourGlass wait;
    setWindowTitle(QString("Ondalink  -  ") + kPelmiraTitle);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    InstallDesktopUi();
    server_ = MakePelmiraServer(isNt_, data_.InstallPath);

    QVBoxLayout* column = BuildPageButtons();
    notebook_ = new QStackedWidget(this);
    // The order of these calls gives the pages their numbers, 0 to 4. It must match the captions
    // in BuildPageButtons and the page numbers that ShowPage and UpdateAddressButtons use.
    notebook_->addWidget(BuildAddressPage());
    notebook_->addWidget(BuildAlivePage());
    notebook_->addWidget(BuildScriptsPage());
    notebook_->addWidget(BuildLogPage());
    notebook_->addWidget(BuildAboutPage());
    QHBoxLayout* bottom = BuildButtonBar();

    auto* top = new QHBoxLayout;
    top->addLayout(column);
    top->addWidget(notebook_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
    resize(680, 440);

    // The pages must all exist by now: ShowControls writes to four of them, and the toggled
    // signals it sets off run ApplyEnabling, which touches the alive page and the log page
    // together.
    ShowControls(ShowRsSettings(data_, isNt_));
    ShowPage(0);
    if (firstUse_) {
        // The zero timer puts the welcome off until the event loop runs. The box blocks until it
        // is answered, so a direct call would hold up the constructor before the window could be
        // shown.
        QTimer::singleShot(0, this, [this] {
            QApplication::beep();
            ui_.message(Text("WelcomeMsg").toStdString(), kIconWarning);
        });
    }
}

// The real boxes and dialogs; tests put their own in their place.
void TFrmPelmira::InstallDesktopUi() {
    ui_.message = [this](const std::string& text, int icon) {
        QMessageBox box(IconOf(icon), kProductTitle, gui::Q(text), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        if (icon == kIconError) QApplication::beep();
        box.exec();
    };
    ui_.askRestart = [this](const std::string& text) {
        QMessageBox box(QMessageBox::Question, kProductTitle, gui::Q(text),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        box.setTextFormat(Qt::PlainText);
        const int answer = box.exec();
        // Escape counts as the Cancel button, and whatever is neither Yes nor No ends up as
        // Cancel, so leaving the box is not taken for a decision about the restart.
        return answer == QMessageBox::Yes  ? RestartAnswer::Yes
               : answer == QMessageBox::No ? RestartAnswer::No
                                           : RestartAnswer::Cancel;
    };
    // No value means the dialog was dismissed. An accepted but empty text is still returned, and
    // EditAddress passes it on to ApplyAddressEdit.
    ui_.editAddress = [this](const QString& title, const std::string& address) -> std::optional<std::string> {
        TFrmAddress dialog(title, Text("AdrNewEditInputText"), Text("CancelButton"), gui::Q(address), this);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.TxtAddress()->text().toStdString();
    };
    // Asks until the chosen file is accepted or the dialog is cancelled, which gives no value. A
    // refused file brings the dialog up again at the same starting path, without a message.
    ui_.browse = [this](const std::string& start) -> std::optional<std::string> {
        for (;;) {
            const QString file =
                QFileDialog::getOpenFileName(this, QString(), gui::Q(start), "Program or script (*.sh *.bat *.cmd *)");
            if (file.isEmpty()) return std::nullopt;
            const std::string path = file.toStdString();
            if (IsAcceptedProgram(path, IsExecutable(path))) return path;
        }
    };
    ui_.showResults = [this](const std::vector<AliveResultRow>& rows) {
        TFrmAliveResults results(Text("AliveResultsTitle"), Text("AliveResultsHost"), Text("AliveResultsRetries"), rows,
                                 this);
        results.exec();
    };
    ui_.open = [](const std::string& target) { OpenDocument(target); };
}

// The five buttons on the left that choose the page.
QVBoxLayout* TFrmPelmira::BuildPageButtons() {
    auto* column = new QVBoxLayout;
    const char* pageCaptions[] = {"TCP/IP List", "Check UPS Server", "Scripts", "Log File", "About"};
    for (int page = 0; page < 5; ++page) {
        auto* button = new QToolButton(this);
        button->setText(pageCaptions[page]);
        button->setCheckable(true);
        // Auto-exclusive buttons with the same parent form a group, so checking one in ShowPage
        // releases the one checked before.
        button->setAutoExclusive(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumSize(140, 40);
        connect(button, &QToolButton::clicked, this, [this, page] { ShowPage(page); });
        column->addWidget(button);
        pageButtons_[page] = button;
    }
    column->addStretch();
    return column;
}

QWidget* TFrmPelmira::BuildAddressPage() {
    auto* page = new QWidget(notebook_);
    lstAddress_ = new QListWidget(page);
    // Local, unlike the other four buttons, because it is not switched off with them: inserting is
    // the way out of an empty list.
    auto* cmdInsert = new QPushButton(Text("AdrInsertButton"), page);
    cmdEdit_ = new QPushButton(Text("AdrEditButton"), page);
    cmdDelete_ = new QPushButton(Text("AdrDeleteButton"), page);
    cmdUp_ = new QPushButton(Text("AdrUpButton"), page);
    cmdDown_ = new QPushButton(Text("AdrDownButton"), page);
    lblPort_ = PlainLabel(Text("AdrListenPort"), page);
    // Port 0 cannot be entered, since the strict load refuses it; 65535 is the most the record's
    // uint16_t holds.
    spnPort_ = Spin(1, 65535, page);
    auto* addressButtons = new QVBoxLayout;
    for (QPushButton* b : {cmdInsert, cmdEdit_, cmdDelete_, cmdUp_, cmdDown_}) addressButtons->addWidget(b);
    addressButtons->addStretch();
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(lstAddress_, 1);
    listRow->addLayout(addressButtons);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(lblPort_);
    portRow->addWidget(spnPort_);
    portRow->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(PlainLabel(Text("AdrList"), page));
    layout->addLayout(listRow);
    layout->addLayout(portRow);
    connect(cmdInsert, &QPushButton::clicked, this, [this] { CmdInsertClick(); });
    connect(cmdEdit_, &QPushButton::clicked, this, [this] { CmdEditClick(); });
    connect(cmdDelete_, &QPushButton::clicked, this, [this] { CmdDeleteClick(); });
    connect(cmdUp_, &QPushButton::clicked, this, [this] { CmdUpClick(); });
    connect(cmdDown_, &QPushButton::clicked, this, [this] { CmdDownClick(); });
    connect(lstAddress_, &QListWidget::itemDoubleClicked, this, [this] { CmdEditClick(); });
    return page;
}

QWidget* TFrmPelmira::BuildAlivePage() {
    auto* page = new QWidget(notebook_);
    chkCheck_ = new QCheckBox(Text("AliveCheck"), page);
    spnFrequency_ = Spin(1, 255, page);
    spnRetries_ = Spin(1, 255, page);
    spnAlivePort_ = Spin(1, 65535, page);
    spnAliveDelay_ = Spin(1, 255, page);
    edtExecute_ = new QLineEdit(page);
    auto* cmdBrowse = new QPushButton(Text("ScriptBrowseButton"), page);
    auto* cmdTest = new QPushButton(Text("AliveTestButton"), page);
    auto* form = new QGridLayout;
    const std::pair<const char*, QSpinBox*> spins[] = {{"AliveFrequency", spnFrequency_},
                                                       {"AliveRetries", spnRetries_},
                                                       {"AlivePort", spnAlivePort_},
                                                       {"AliveDelay", spnAliveDelay_}};
    int row = 0;
    for (const auto& [key, spin] : spins) {
        QLabel* label = PlainLabel(Text(key), page);
        form->addWidget(label, row, 0);
        form->addWidget(spin, row++, 1, Qt::AlignLeft);
        // Labels are listed so that they grey out with their fields. chkCheck_ stays out of the
        // list: if it were disabled with them, the check could not be switched on again.
        alivePageControls_.insert(alivePageControls_.end(), {label, spin});
    }
    QLabel* lblExecute = PlainLabel(Text("AliveExecute"), page);
    auto* executeRow = new QHBoxLayout;
    executeRow->addWidget(edtExecute_, 1);
    executeRow->addWidget(cmdBrowse);
    alivePageControls_.insert(alivePageControls_.end(), {lblExecute, edtExecute_, cmdBrowse, cmdTest});
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(chkCheck_);
    layout->addLayout(form);
    layout->addWidget(lblExecute);
    layout->addLayout(executeRow);
    layout->addWidget(cmdTest, 0, Qt::AlignLeft);
    layout->addStretch();
    connect(chkCheck_, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
    connect(cmdBrowse, &QPushButton::clicked, this, [this] { BrowseFor(0); });
    connect(cmdTest, &QPushButton::clicked, this, [this] { CmdTestClick(); });
    return page;
}

QWidget* TFrmPelmira::BuildScriptsPage() {
    auto* page = new QWidget(notebook_);
    auto* layout = new QVBoxLayout(page);
    for (int n = 0; n < 4; ++n) {
        const QString caption = n == 0 ? Text("ScriptShutdown") : Text("ScriptCustom", {std::to_string(n)});
        auto* edit = new QLineEdit(page);
        auto* browse = new QPushButton(Text("ScriptBrowseButton"), page);
        auto* line = new QHBoxLayout;
        line->addWidget(edit, 1);
        line->addWidget(browse);
        layout->addWidget(PlainLabel(caption, page));
        layout->addLayout(line);
        if (n == 0) {
            txtShutdown_ = edit;
        } else {
            txtCustom_[n - 1] = edit;
        }
        // Field 0 of BrowseFor is the program on the alive page, so the scripts are shifted by
        // one. The second custom script has n = 2, lies in txtCustom_[1] and passes 3, which
        // BrowseFor turns back into txtCustom_[3 - 2].
        connect(browse, &QPushButton::clicked, this, [this, n] { BrowseFor(n + 1); });
    }
    layout->addStretch();
    return page;
}

QWidget* TFrmPelmira::BuildLogPage() {
    auto* page = new QWidget(notebook_);
    chkLogEnabled_ = new QCheckBox(Text("LogEnabled"), page);
    lblLogSize_ = PlainLabel(Text("LogMaxSize"), page);
    spnLogSize_ = Spin(1, 99999, page);
    chkEnableMsLog_ = new QCheckBox(Text("MsLogEnabled"), page);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(lblLogSize_);
    sizeRow->addWidget(spnLogSize_);
    sizeRow->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(chkLogEnabled_);
    layout->addLayout(sizeRow);
    layout->addSpacing(12);
    layout->addWidget(chkEnableMsLog_);
    layout->addStretch();
    connect(chkLogEnabled_, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
    return page;
}

QWidget* TFrmPelmira::BuildAboutPage() {
    auto* page = new QWidget(notebook_);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(PlainLabel("Product Information:", page));
    auto* lblProduct = PlainLabel("Ondalink", page);
    QFont big = lblProduct->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    lblProduct->setFont(big);
    layout->addWidget(lblProduct);
    layout->addWidget(PlainLabel(gui::Q(GetProductVersion(1)), page));
    auto* rights = PlainLabel(kPelmiraRightsNotice, page);
    rights->setWordWrap(true);
    layout->addWidget(rights);
    auto* lblInternet = new QLabel(page);
    lblInternet->setTextFormat(Qt::RichText);
    // A single arg call fills both %1 marks, so the link target and the visible text stay the
    // same. The label reports the click through linkActivated instead of opening the link itself.
    lblInternet->setText(QString("<a href=\"%1\">%1</a>").arg(QString(kPelmiraWebAddress).toHtmlEscaped()));
    connect(lblInternet, &QLabel::linkActivated, this, [this] { ui_.open(kPelmiraWebAddress); });
    layout->addWidget(lblInternet);
    grdModuli_ = new QTableWidget(2, 2, page);
    grdModuli_->horizontalHeader()->hide();
    grdModuli_->verticalHeader()->hide();
    grdModuli_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdModuli_->horizontalHeader()->setStretchLastSection(true);
    grdModuli_->setColumnWidth(0, 140);
    grdModuli_->setFixedHeight(2 * grdModuli_->verticalHeader()->defaultSectionSize() + 4);
    const auto rows = PelmiraAboutRows(data_.InstallPath, isNt_, "/proc/self/exe", GetFileVersionText);
    for (int r = 0; r < 2; ++r) {
        grdModuli_->setItem(r, 0, new QTableWidgetItem(gui::Q(rows[static_cast<size_t>(r)].name)));
        grdModuli_->setItem(r, 1, new QTableWidgetItem(gui::Q(rows[static_cast<size_t>(r)].version)));
    }
    layout->addWidget(grdModuli_);
    layout->addWidget(PlainLabel("System Information:", page));
    // Stays empty, like lblMemInfo_, until ShowPage opens this page; both are read anew each time
    // that happens.
    lblWinInfo_ = PlainLabel("", page);
    layout->addWidget(lblWinInfo_);
    layout->addWidget(PlainLabel("Memory Available to Windows:", page));
    lblMemInfo_ = PlainLabel("", page);
    layout->addWidget(lblMemInfo_);
    layout->addStretch();
    return page;
}

// OK, Cancel and Help under the pages.
QHBoxLayout* TFrmPelmira::BuildButtonBar() {
    auto* cmdOk = new QPushButton("OK", this);
    auto* cmdCancel = new QPushButton(Text("CancelButton"), this);
    cmdHelp_ = new QPushButton(Text("HelpButton"), this);
    connect(cmdOk, &QPushButton::clicked, this, [this] { CmdOkClick(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        closed_ = true;
        close();
    });
    connect(cmdHelp_, &QPushButton::clicked, this, [this] { CmdHelpClick(); });
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdOk);
    bottom->addWidget(cmdCancel);
    bottom->addWidget(cmdHelp_);
    return bottom;
}

std::string TFrmPelmira::LanguagePath() const {
    return data_.LanguageFile;
}

QString TFrmPelmira::Text(const char* key, const StringList& args) const {
    return gui::Q(GetPelmiraText(LanguagePath(), key, args));
}

void TFrmPelmira::ShowControls(const PelmiraControls& c) {
    lstAddress_->clear();
    for (const std::string& address : c.addresses) lstAddress_->addItem(gui::Q(address));
    spnPort_->setValue(c.port);
    chkCheck_->setChecked(c.aliveCheck);
    spnFrequency_->setValue(c.frequencyMinutes);
    spnRetries_->setValue(c.retries);
    spnAlivePort_->setValue(c.alivePort);
    spnAliveDelay_->setValue(c.aliveDelay);
    edtExecute_->setText(gui::Q(c.execute));
    txtShutdown_->setText(gui::Q(c.scriptShutdown));
    for (int n = 0; n < 3; ++n) txtCustom_[n]->setText(gui::Q(c.scriptCustom[n]));
    chkLogEnabled_->setChecked(c.logEnabled);
    spnLogSize_->setValue(c.logSizeThousands);
    chkEnableMsLog_->setVisible(c.msLogVisible);
    chkEnableMsLog_->setChecked(c.msLogEnabled);
    // Called explicitly because toggled is emitted only when a box changes state: loading an
    // unchecked value into an unchecked box would leave the fields as they were enabled before.
    ApplyEnabling();
    UpdateAddressButtons();
}

PelmiraControls TFrmPelmira::Controls() const {
    PelmiraControls c;
    for (int i = 0; i < lstAddress_->count(); ++i) c.addresses.push_back(lstAddress_->item(i)->text().toStdString());
    c.port = spnPort_->value();
    c.aliveCheck = chkCheck_->isChecked();
    c.frequencyMinutes = spnFrequency_->value();
    c.retries = spnRetries_->value();
    c.alivePort = spnAlivePort_->value();
    c.aliveDelay = spnAliveDelay_->value();
    c.execute = edtExecute_->text().toStdString();
    c.scriptShutdown = txtShutdown_->text().toStdString();
    for (int n = 0; n < 3; ++n) c.scriptCustom[n] = txtCustom_[n]->text().toStdString();
    c.logEnabled = chkLogEnabled_->isChecked();
    c.logSizeThousands = spnLogSize_->value();
    c.msLogVisible = isNt_;
    // Without the NT family the box is hidden, so its state is ignored: a value loaded as true
    // comes back as false.
    c.msLogEnabled = isNt_ && chkEnableMsLog_->isChecked();
    return c;
}

PelmiraEnabling TFrmPelmira::Enabling() const {
    return EnablingOf(static_cast<size_t>(lstAddress_->count()), chkCheck_->isChecked(), chkLogEnabled_->isChecked());
}

void TFrmPelmira::ApplyEnabling() {
    const PelmiraEnabling enabling = Enabling();
    for (QWidget* w : alivePageControls_) w->setEnabled(enabling.aliveFields);
    lblLogSize_->setEnabled(enabling.logSize);
    spnLogSize_->setEnabled(enabling.logSize);
}

// Must be called after each change in the number of addresses. When the last address is deleted,
// the list buttons, the port and pages 1 to 3 are switched off, leaving Insert, the address page
// and About. Moving an entry keeps the count and needs no call.
void TFrmPelmira::UpdateAddressButtons() {
    const bool any = Enabling().addressDependent;
    for (QWidget* w : std::initializer_list<QWidget*>{cmdEdit_, cmdDelete_, cmdUp_, cmdDown_, lblPort_, spnPort_,
                                                      pageButtons_[1], pageButtons_[2], pageButtons_[3]}) {
        w->setEnabled(any);
    }
}

void TFrmPelmira::ShowPage(int page) {
    if (!PageReachable(page, static_cast<size_t>(lstAddress_->count()))) return;
    // Needed when the page is changed from code, as after a failed check in CmdOkClick. setChecked
    // does not emit clicked, so ShowPage is not entered a second time.
    pageButtons_[page]->setChecked(true);
    notebook_->setCurrentIndex(page);
    cmdHelp_->setEnabled(HelpContextOfPage(page) != 0);
    if (page == 4) {
        HourGlass wait;
        lblWinInfo_->setText(gui::Q(GetWindowsVersionText()));
        lblMemInfo_->setText(gui::Q(GetPhysicalMemoryText()));
        aboutKeys_.clear();
    }
}

int TFrmPelmira::Page() const {
    return notebook_->currentIndex();
}

// Inserts when row is empty and otherwise edits that row. The change is tried on a copy of the
// list, and the widget is refilled only after ApplyAddressEdit has not reported a duplicate, so a
// refused text leaves the shown list untouched.
void TFrmPelmira::EditAddress(std::optional<int> row) {
    StringList list = Controls().addresses;
    std::optional<std::string> text;
    {
        const QString title = Text(row ? "AdrEditInputTitle" : "AdrNewInputTitle");
        text = ui_.editAddress(title, row ? list[static_cast<size_t>(*row)] : std::string());
    }
    if (!text) return;
    std::optional<size_t> edited;
    if (row) edited = static_cast<size_t>(*row);
    if (ApplyAddressEdit(list, edited, *text) == AddressEdit::Duplicate) {
        ui_.message(Text("AdrDuplicateMsg", {Trim(*text)}).toStdString(), kIconError);
        return;
    }
    lstAddress_->clear();
    for (const std::string& address : list) lstAddress_->addItem(gui::Q(address));
    // Refilling dropped the current row, so it is set again. An insert takes the last row, row 2
    // when the list now has three entries; an empty list gives -1, which means no current row.
    lstAddress_->setCurrentRow(row ? *row : lstAddress_->count() - 1);
    UpdateAddressButtons();
}

void TFrmPelmira::CmdInsertClick() {
    EditAddress(std::nullopt);
}

void TFrmPelmira::CmdEditClick() {
    const int row = lstAddress_->currentRow();
    // A row can be current without being selected, and then there is nothing visible to edit. The
    // test of row comes first because currentItem is null when row is -1.
    if (row < 0 || !lstAddress_->currentItem()->isSelected()) return;
    EditAddress(row);
}

void TFrmPelmira::CmdDeleteClick() {
    const int row = lstAddress_->currentRow();
    if (row < 0) return;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete lstAddress_->takeItem(row);
    UpdateAddressButtons();
}

// Lets MoveAddress work out the move on a copy and relies on it leaving the new position in index;
// when it returns false the widget is not touched.
void TFrmPelmira::CmdUpClick() {
    StringList list = Controls().addresses;
    const int row = lstAddress_->currentRow();
    if (row < 0) return;
    size_t index = static_cast<size_t>(row);
    if (!MoveAddress(list, index, -1)) return;
    lstAddress_->insertItem(static_cast<int>(index), lstAddress_->takeItem(row));
    lstAddress_->setCurrentRow(static_cast<int>(index));
}

void TFrmPelmira::CmdDownClick() {
    StringList list = Controls().addresses;
    const int row = lstAddress_->currentRow();
    if (row < 0) return;
    size_t index = static_cast<size_t>(row);
    if (!MoveAddress(list, index, +1)) return;
    // The item is taken out while the arguments are evaluated, before insertItem runs, so index
    // refers to the shortened list. Moving row 1 down takes it out, the old row 2 slides to 1, and
    // inserting at 2 puts the item after it.
    lstAddress_->insertItem(static_cast<int>(index), lstAddress_->takeItem(row));
    lstAddress_->setCurrentRow(static_cast<int>(index));
}

// The field numbers are 0 for the alive program, 1 for the shutdown script and 2 to 4 for the
// custom scripts; another number would index outside txtCustom_. Cancelling keeps the text, and
// the focus goes to the field either way.
void TFrmPelmira::BrowseFor(int edit) {
    QLineEdit* target = edit == 0 ? edtExecute_ : edit == 1 ? txtShutdown_ : txtCustom_[edit - 2];
    if (const auto chosen = ui_.browse(target->text().toStdString())) target->setText(gui::Q(*chosen));
    target->setFocus();
}

void TFrmPelmira::CmdTestClick() {
    const PelmiraControls controls = Controls();
    StringList results;
    StringList attempts;
    {
        HourGlass wait;
        TFrmWait waitWindow(Text("AliveWaitMessage"), this);
        waitWindow.show();
        waitWindow.repaint();
        // The test may take minutes with unreachable addresses: it runs in a
        // worker while this thread keeps the windows painted. The time-out
        // and pause are the saved ones, not the page's.
        QEventLoop loop;
        // The worker uses this function's locals by reference. That holds because join comes
        // before they go out of scope, and results and attempts are not read here until then.
        std::thread worker([&] {
            CheckServersAlive(controls.addresses, static_cast<uint16_t>(controls.alivePort),
                              static_cast<uint8_t>(controls.retries), results, &attempts, loadedTiming_);
            // Queued, so that quit is carried out by the loop itself. If the worker finishes
            // before exec has started, the event waits and ends the loop once it runs; a direct
            // quit at that moment would be lost and exec would not return.
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        // Input is held back so that the user cannot start a second test or close the window while
        // the worker still uses these locals; painting and the queued quit still get through.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker.join();
    }
    // The block has ended, so the wait window is gone before the results box opens.
    ui_.showResults(AliveResultRows(controls.addresses, results, attempts));
}

// The address list has no line edit, so it gives null and the caller leaves the focus alone.
// Without a default case, a compiler can warn when a new OkField is not handled.
QLineEdit* TFrmPelmira::EditOf(OkField field) const {
    switch (field) {
        case OkField::Execute:
            return edtExecute_;
        case OkField::ScriptShutdown:
            return txtShutdown_;
        case OkField::ScriptCustom1:
            return txtCustom_[0];
        case OkField::ScriptCustom2:
            return txtCustom_[1];
        case OkField::ScriptCustom3:
            return txtCustom_[2];
        case OkField::AddressList:
            break;
    }
    return nullptr;
}

void TFrmPelmira::CmdOkClick() {
    PelmiraControls controls = Controls();
    controls.execute = Trim(controls.execute);
    // Written back so that the user sees the text that is checked and saved; the script fields are
    // passed on as typed.
    edtExecute_->setText(gui::Q(controls.execute));
    if (const auto failure = CheckOk(controls, FileExists)) {
        // The page is switched first so that the field is visible when it receives the focus.
        ShowPage(failure->page);
        if (QLineEdit* edit = EditOf(failure->field)) edit->setFocus();
        // A failure names its text in one of two ways: an empty messageKey selects the numbered
        // entry of the ERRORS section, otherwise the key is looked up among the program's own
        // texts. Both receive the same argument.
        const std::string text =
            failure->messageKey.empty()
                ? ExpandTextArgs(ReadLangText(LanguagePath(), "ERRORS", std::to_string(failure->errorNumber)),
                                 {failure->argument})
                : GetPelmiraText(LanguagePath(), failure->messageKey, {failure->argument});
        ui_.message(text, kIconError);
        return;
    }
    // The question is asked on each OK that passes the checks, on first use as well, and PlanOk
    // turns the answer into steps. Without save the window stays open with the user's input, and
    // data_ has not been changed yet.
    const OkPlan plan = PlanOk(firstUse_, ui_.askRestart(Text("RestartMsg").toStdString()));
    if (!plan.save) return;

    HourGlass wait;
    // data_ already holds the new values if the save then fails. The window stays open and the
    // widgets keep the input, so another OK stores and saves the same values again.
    StoreControls(controls, data_);
    try {
        SaveRsSettings(data_);
    } catch (const std::exception& error) {
        // Closing now would lose the user's changes without a word.
        ui_.message(error.what(), kIconError);
        return;
    }
    // Only a saved configuration is worth installing or a restart: a failed
    // save leaves the running server as it was.
    if (plan.install) server_.install(data_.InstallPath + (isNt_ ? "bin/Carrowby" : "bin/Fennwick"));
    // Stop has to come before start, because a plan with both of them is a restart.
    if (plan.stop) server_.stop();
    // A failed start is only reported: the settings are already saved, so the window closes all
    // the same.
    if (plan.start && !server_.start()) ui_.message(Text("ErrorStartService").toStdString(), kIconError);
    closed_ = true;
    close();
}

void TFrmPelmira::CmdHelpClick() {
    const int context = HelpContextOfPage(Page());
    // ShowPage disables the button on pages without help, so this only guards a call that arrives
    // another way.
    if (context == 0) return;
    HourGlass wait;
    ui_.open(HelpPageOf(data_.InstallPath, context, FileExists));
}

// Feeds keys typed on the About page to CheckAboutSequence, which keeps its progress in
// aboutKeys_; ShowPage clears that on each visit. The tests before it let through single ASCII
// characters only, so the cast to char loses nothing, and keys without text, such as Shift, do not
// disturb the sequence. Keys that do not complete it go on to QWidget.
void TFrmPelmira::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    if (Page() == 4 && typed.size() == 1 && typed[0].unicode() < 128 &&
        CheckAboutSequence(aboutKeys_, static_cast<char>(typed[0].unicode()))) {
        QApplication::beep();
        QMessageBox::information(this, kPelmiraTitle, kPelmiraCreditsText);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace ondalink::rs

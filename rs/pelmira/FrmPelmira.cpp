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

bool IsExecutable(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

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

TFrmPelmira::TFrmPelmira(TRsSetupData data, bool firstUse, bool isNt, QWidget* parent)
    : QWidget(parent), data_(std::move(data)), loadedTiming_(data_.AliveCheck), firstUse_(firstUse), isNt_(isNt) {
    HourGlass wait;
    setWindowTitle(QString("Ondalink  -  ") + kPelmiraTitle);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    ui_.message = [this](const std::string& text, int icon) {
        QMessageBox box(IconOf(icon), kProductTitle, QString::fromStdString(text), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        if (icon == kIconError) QApplication::beep();
        box.exec();
    };
    ui_.askRestart = [this](const std::string& text) {
        QMessageBox box(QMessageBox::Question, kProductTitle, QString::fromStdString(text),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        box.setTextFormat(Qt::PlainText);
        const int answer = box.exec();
        return answer == QMessageBox::Yes  ? RestartAnswer::Yes
               : answer == QMessageBox::No ? RestartAnswer::No
                                           : RestartAnswer::Cancel;
    };
    ui_.editAddress = [this](const QString& title, const std::string& address) -> std::optional<std::string> {
        TFrmAddress dialog(title, Text("AdrNewEditInputText"), Text("CancelButton"), QString::fromStdString(address),
                           this);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.TxtAddress()->text().toStdString();
    };
    ui_.browse = [this](const std::string& start) -> std::optional<std::string> {
        for (;;) {
            const QString file = QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(start),
                                                              "Program or script (*.sh *.bat *.cmd *)");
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
    server_ = MakePelmiraServer(isNt_, data_.InstallPath);

    // Page buttons.
    auto* column = new QVBoxLayout;
    const char* pageCaptions[] = {"TCP/IP List", "Check UPS Server", "Scripts", "Log File", "About"};
    for (int page = 0; page < 5; ++page) {
        auto* button = new QToolButton(this);
        button->setText(pageCaptions[page]);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumSize(140, 40);
        connect(button, &QToolButton::clicked, this, [this, page] { ShowPage(page); });
        column->addWidget(button);
        pageButtons_[page] = button;
    }
    column->addStretch();
    notebook_ = new QStackedWidget(this);

    // Page 0: the addresses.
    auto* page0 = new QWidget(notebook_);
    lstAddress_ = new QListWidget(page0);
    auto* cmdInsert = new QPushButton(Text("AdrInsertButton"), page0);
    cmdEdit_ = new QPushButton(Text("AdrEditButton"), page0);
    cmdDelete_ = new QPushButton(Text("AdrDeleteButton"), page0);
    cmdUp_ = new QPushButton(Text("AdrUpButton"), page0);
    cmdDown_ = new QPushButton(Text("AdrDownButton"), page0);
    lblPort_ = PlainLabel(Text("AdrListenPort"), page0);
    spnPort_ = Spin(1, 65535, page0);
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
    auto* layout0 = new QVBoxLayout(page0);
    layout0->addWidget(PlainLabel(Text("AdrList"), page0));
    layout0->addLayout(listRow);
    layout0->addLayout(portRow);
    connect(cmdInsert, &QPushButton::clicked, this, [this] { CmdInsertClick(); });
    connect(cmdEdit_, &QPushButton::clicked, this, [this] { CmdEditClick(); });
    connect(cmdDelete_, &QPushButton::clicked, this, [this] { CmdDeleteClick(); });
    connect(cmdUp_, &QPushButton::clicked, this, [this] { CmdUpClick(); });
    connect(cmdDown_, &QPushButton::clicked, this, [this] { CmdDownClick(); });
    connect(lstAddress_, &QListWidget::itemDoubleClicked, this, [this] { CmdEditClick(); });

    // Page 1: the alive check.
    auto* page1 = new QWidget(notebook_);
    chkCheck_ = new QCheckBox(Text("AliveCheck"), page1);
    spnFrequency_ = Spin(1, 255, page1);
    spnRetries_ = Spin(1, 255, page1);
    spnAlivePort_ = Spin(1, 65535, page1);
    spnAliveDelay_ = Spin(1, 255, page1);
    edtExecute_ = new QLineEdit(page1);
    auto* cmdBrowse = new QPushButton(Text("ScriptBrowseButton"), page1);
    auto* cmdTest = new QPushButton(Text("AliveTestButton"), page1);
    auto* form1 = new QGridLayout;
    const std::pair<const char*, QSpinBox*> spins[] = {{"AliveFrequency", spnFrequency_},
                                                       {"AliveRetries", spnRetries_},
                                                       {"AlivePort", spnAlivePort_},
                                                       {"AliveDelay", spnAliveDelay_}};
    int row = 0;
    for (const auto& [key, spin] : spins) {
        QLabel* label = PlainLabel(Text(key), page1);
        form1->addWidget(label, row, 0);
        form1->addWidget(spin, row++, 1, Qt::AlignLeft);
        alivePageControls_.insert(alivePageControls_.end(), {label, spin});
    }
    QLabel* lblExecute = PlainLabel(Text("AliveExecute"), page1);
    auto* executeRow = new QHBoxLayout;
    executeRow->addWidget(edtExecute_, 1);
    executeRow->addWidget(cmdBrowse);
    alivePageControls_.insert(alivePageControls_.end(), {lblExecute, edtExecute_, cmdBrowse, cmdTest});
    auto* layout1 = new QVBoxLayout(page1);
    layout1->addWidget(chkCheck_);
    layout1->addLayout(form1);
    layout1->addWidget(lblExecute);
    layout1->addLayout(executeRow);
    layout1->addWidget(cmdTest, 0, Qt::AlignLeft);
    layout1->addStretch();
    connect(chkCheck_, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
    connect(cmdBrowse, &QPushButton::clicked, this, [this] { BrowseFor(0); });
    connect(cmdTest, &QPushButton::clicked, this, [this] { CmdTestClick(); });

    // Page 2: the scripts.
    auto* page2 = new QWidget(notebook_);
    auto* layout2 = new QVBoxLayout(page2);
    for (int n = 0; n < 4; ++n) {
        const QString caption = n == 0 ? Text("ScriptShutdown") : Text("ScriptCustom", {std::to_string(n)});
        auto* edit = new QLineEdit(page2);
        auto* browse = new QPushButton(Text("ScriptBrowseButton"), page2);
        auto* line = new QHBoxLayout;
        line->addWidget(edit, 1);
        line->addWidget(browse);
        layout2->addWidget(PlainLabel(caption, page2));
        layout2->addLayout(line);
        if (n == 0) {
            txtShutdown_ = edit;
        } else {
            txtCustom_[n - 1] = edit;
        }
        connect(browse, &QPushButton::clicked, this, [this, n] { BrowseFor(n + 1); });
    }
    layout2->addStretch();

    // Page 3: the log.
    auto* page3 = new QWidget(notebook_);
    chkLogEnabled_ = new QCheckBox(Text("LogEnabled"), page3);
    lblLogSize_ = PlainLabel(Text("LogMaxSize"), page3);
    spnLogSize_ = Spin(1, 99999, page3);
    chkEnableMsLog_ = new QCheckBox(Text("MsLogEnabled"), page3);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(lblLogSize_);
    sizeRow->addWidget(spnLogSize_);
    sizeRow->addStretch();
    auto* layout3 = new QVBoxLayout(page3);
    layout3->addWidget(chkLogEnabled_);
    layout3->addLayout(sizeRow);
    layout3->addSpacing(12);
    layout3->addWidget(chkEnableMsLog_);
    layout3->addStretch();
    connect(chkLogEnabled_, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });

    // Page 4: about.
    auto* page4 = new QWidget(notebook_);
    auto* layout4 = new QVBoxLayout(page4);
    layout4->addWidget(PlainLabel("Product Information:", page4));
    auto* lblProduct = PlainLabel("Ondalink", page4);
    QFont big = lblProduct->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    lblProduct->setFont(big);
    layout4->addWidget(lblProduct);
    layout4->addWidget(PlainLabel(QString::fromStdString(GetProductVersion(1)), page4));
    auto* rights = PlainLabel(kPelmiraRightsNotice, page4);
    rights->setWordWrap(true);
    layout4->addWidget(rights);
    auto* lblInternet = new QLabel(page4);
    lblInternet->setTextFormat(Qt::RichText);
    lblInternet->setText(QString("<a href=\"%1\">%1</a>").arg(QString(kPelmiraWebAddress).toHtmlEscaped()));
    connect(lblInternet, &QLabel::linkActivated, this, [this] { ui_.open(kPelmiraWebAddress); });
    layout4->addWidget(lblInternet);
    grdModuli_ = new QTableWidget(2, 2, page4);
    grdModuli_->horizontalHeader()->hide();
    grdModuli_->verticalHeader()->hide();
    grdModuli_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdModuli_->horizontalHeader()->setStretchLastSection(true);
    grdModuli_->setColumnWidth(0, 140);
    grdModuli_->setFixedHeight(2 * grdModuli_->verticalHeader()->defaultSectionSize() + 4);
    const auto rows = PelmiraAboutRows(data_.InstallPath, isNt_, "/proc/self/exe", GetFileVersionText);
    for (int r = 0; r < 2; ++r) {
        grdModuli_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(rows[static_cast<size_t>(r)].name)));
        grdModuli_->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(rows[static_cast<size_t>(r)].version)));
    }
    layout4->addWidget(grdModuli_);
    layout4->addWidget(PlainLabel("System Information:", page4));
    lblWinInfo_ = PlainLabel("", page4);
    layout4->addWidget(lblWinInfo_);
    layout4->addWidget(PlainLabel("Memory Available to Windows:", page4));
    lblMemInfo_ = PlainLabel("", page4);
    layout4->addWidget(lblMemInfo_);
    layout4->addStretch();

    for (QWidget* page : {page0, page1, page2, page3, page4}) notebook_->addWidget(page);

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

    auto* top = new QHBoxLayout;
    top->addLayout(column);
    top->addWidget(notebook_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
    resize(680, 440);

    ShowControls(ShowRsSettings(data_, isNt_));
    ShowPage(0);
    if (firstUse_) {
        QTimer::singleShot(0, this, [this] {
            QApplication::beep();
            ui_.message(Text("WelcomeMsg").toStdString(), kIconWarning);
        });
    }
}

std::string TFrmPelmira::LanguagePath() const {
    return data_.LanguageFile;
}

QString TFrmPelmira::Text(const char* key, const StringList& args) const {
    return QString::fromStdString(GetPelmiraText(LanguagePath(), key, args));
}

void TFrmPelmira::ShowControls(const PelmiraControls& c) {
    lstAddress_->clear();
    for (const std::string& address : c.addresses) lstAddress_->addItem(QString::fromStdString(address));
    spnPort_->setValue(c.port);
    chkCheck_->setChecked(c.aliveCheck);
    spnFrequency_->setValue(c.frequencyMinutes);
    spnRetries_->setValue(c.retries);
    spnAlivePort_->setValue(c.alivePort);
    spnAliveDelay_->setValue(c.aliveDelay);
    edtExecute_->setText(QString::fromStdString(c.execute));
    txtShutdown_->setText(QString::fromStdString(c.scriptShutdown));
    for (int n = 0; n < 3; ++n) txtCustom_[n]->setText(QString::fromStdString(c.scriptCustom[n]));
    chkLogEnabled_->setChecked(c.logEnabled);
    spnLogSize_->setValue(c.logSizeThousands);
    chkEnableMsLog_->setVisible(c.msLogVisible);
    chkEnableMsLog_->setChecked(c.msLogEnabled);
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
    c.msLogEnabled = isNt_ && chkEnableMsLog_->isChecked();
    return c;
}

void TFrmPelmira::ApplyEnabling() {
    for (QWidget* w : alivePageControls_) w->setEnabled(chkCheck_->isChecked());
    lblLogSize_->setEnabled(chkLogEnabled_->isChecked());
    spnLogSize_->setEnabled(chkLogEnabled_->isChecked());
}

void TFrmPelmira::UpdateAddressButtons() {
    const bool any = lstAddress_->count() > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{cmdEdit_, cmdDelete_, cmdUp_, cmdDown_, lblPort_, spnPort_,
                                                      pageButtons_[1], pageButtons_[2], pageButtons_[3]}) {
        w->setEnabled(any);
    }
}

void TFrmPelmira::ShowPage(int page) {
    if (page >= 1 && page <= 3 && !pageButtons_[page]->isEnabled()) return;
    pageButtons_[page]->setChecked(true);
    notebook_->setCurrentIndex(page);
    cmdHelp_->setEnabled(page != 4);
    if (page == 4) {
        HourGlass wait;
        lblWinInfo_->setText(QString::fromStdString(GetWindowsVersionText()));
        lblMemInfo_->setText(QString::fromStdString(GetPhysicalMemoryText()));
        aboutKeys_.clear();
    }
}

int TFrmPelmira::Page() const {
    return notebook_->currentIndex();
}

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
    for (const std::string& address : list) lstAddress_->addItem(QString::fromStdString(address));
    lstAddress_->setCurrentRow(row ? *row : lstAddress_->count() - 1);
    UpdateAddressButtons();
}

void TFrmPelmira::CmdInsertClick() {
    EditAddress(std::nullopt);
}

void TFrmPelmira::CmdEditClick() {
    const int row = lstAddress_->currentRow();
    if (row < 0 || !lstAddress_->currentItem()->isSelected()) return;
    EditAddress(row);
}

void TFrmPelmira::CmdDeleteClick() {
    const int row = lstAddress_->currentRow();
    if (row < 0) return;
    delete lstAddress_->takeItem(row);
    UpdateAddressButtons();
}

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
    lstAddress_->insertItem(static_cast<int>(index), lstAddress_->takeItem(row));
    lstAddress_->setCurrentRow(static_cast<int>(index));
}

void TFrmPelmira::BrowseFor(int edit) {
    QLineEdit* target = edit == 0 ? edtExecute_ : edit == 1 ? txtShutdown_ : txtCustom_[edit - 2];
    if (const auto chosen = ui_.browse(target->text().toStdString())) target->setText(QString::fromStdString(*chosen));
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
        std::thread worker([&] {
            CheckServersAlive(controls.addresses, static_cast<uint16_t>(controls.alivePort),
                              static_cast<uint8_t>(controls.retries), results, &attempts, loadedTiming_);
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker.join();
    }
    ui_.showResults(AliveResultRows(controls.addresses, results, attempts));
}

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
    edtExecute_->setText(QString::fromStdString(controls.execute));
    if (const auto failure = CheckOk(controls, FileExists)) {
        ShowPage(failure->page);
        if (QLineEdit* edit = EditOf(failure->field)) edit->setFocus();
        const std::string text =
            failure->messageKey.empty()
                ? ExpandTextArgs(ReadLangText(LanguagePath(), "ERRORS", std::to_string(failure->errorNumber)),
                                 {failure->argument})
                : GetPelmiraText(LanguagePath(), failure->messageKey, {failure->argument});
        ui_.message(text, kIconError);
        return;
    }
    const OkPlan plan = PlanOk(firstUse_, ui_.askRestart(Text("RestartMsg").toStdString()));
    if (!plan.save) return;

    HourGlass wait;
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
    if (plan.stop) server_.stop();
    if (plan.start && !server_.start()) ui_.message(Text("ErrorStartService").toStdString(), kIconError);
    closed_ = true;
    close();
}

void TFrmPelmira::CmdHelpClick() {
    const int context = HelpContextOfPage(Page());
    if (context == 0) return;
    HourGlass wait;
    ui_.open(HelpPageOf(data_.InstallPath, context, FileExists));
}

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

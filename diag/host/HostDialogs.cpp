/*
 * Builds and runs the host's dialogs for connecting, options, the monitor password and program
 * information, and gathers the host names and plug-in libraries that two of them list.
 * Constructors create the widgets and wire the signals, while the Prepare methods load the current
 * values and so belong before each showing. Connection values go back to the settings only through
 * Store, and the options and the password leave through callbacks. The password dialog stays open
 * after OK until Verdict closes it or reports a failure. The about box watches the keys of all its
 * controls so that a word typed anywhere in it reaches the base box's counter.
 */
#include "diag/host/HostDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "common/WinUtils.h"
#include "diag/host/ElfSymbols.h"
#include "diag/host/HostBoxes.h"
#include "gui/UrlLabel.h"
#include "gui/Widgets.h"
#include "platform/OsIdentity.h"
#include "platform/VersionNote.h"

namespace ondalink::host {

using gui::Q;

namespace {

std::string VersionText(const std::string& file) {
    const std::optional<platform::FileVersion> v = platform::ReadFileVersion(file);
    if (!v) return {};
    return std::to_string(v->Major()) + "." + std::to_string(v->Minor()) + "." + std::to_string(v->Patch()) + "." +
           std::to_string(v->Build());
}

}  // namespace

// ---- connect ------------------------------------------------------------

ConnectDialog::ConnectDialog(const HostTexts& texts, QWidget* parent) : QDialog(parent), texts_(texts) {
    setObjectName("ConnectDialog");
    setWindowTitle(Q(texts.Host("ConnectDlg")));
    serverGroup_ = new QGroupBox(" UPS Server ", this);
    local_ = new QRadioButton(Q(texts.Host("LocalHost")), serverGroup_);
    remote_ = new QRadioButton(Q(texts.Host("RemoteHost")), serverGroup_);
    auto* addressLabel = new QLabel(Q(texts.Host("IpAddr")), serverGroup_);
    address_ = new QLineEdit(serverGroup_);
    address_->setObjectName("edtAddress");
    addressLabel->setBuddy(address_);
    browse_ = new QPushButton(Q(texts.Host("Browse")), serverGroup_);
    auto* serverLayout = new QGridLayout(serverGroup_);
    serverLayout->addWidget(local_, 0, 0, 1, 3);
    serverLayout->addWidget(remote_, 1, 0, 1, 3);
    serverLayout->addWidget(addressLabel, 2, 0);
    serverLayout->addWidget(address_, 2, 1);
    serverLayout->addWidget(browse_, 2, 2);

    portGroup_ = new QGroupBox(" TCP/IP Port ", this);
    port_ = new QSpinBox(portGroup_);
    port_->setObjectName("edtPort");
    port_->setRange(1, 65535);  // every TCP port, not just the lower half
    port_->setGroupSeparatorShown(false);
    port_->setValue(kDefaultPort);
    factory_ = new QPushButton(Q(texts.Host("Factory")), portGroup_);
    auto* portLayout = new QHBoxLayout(portGroup_);
    portLayout->addWidget(port_);
    portLayout->addWidget(factory_);

    advanced_ = new QPushButton(this);
    advanced_->setObjectName("cmdAdvanced");
    auto* ok = new QPushButton(Q(texts.Host("Ok")), this);
    ok->setObjectName("cmdOk");
    ok->setDefault(true);
    auto* cancel = new QPushButton(Q(texts.Host("Cancel")), this);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(advanced_);
    buttons->addStretch();
    auto* groups = new QVBoxLayout;
    groups->addWidget(serverGroup_);
    groups->addWidget(portGroup_);
    groups->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);
    // Ties the window to its size hint: it shrinks and grows as the port group is hidden and
    // shown, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // One signal covers both radio buttons: they exclude each other within the group, so a change
    // of choice by the user always toggles local_ as well.
    connect(local_, &QRadioButton::toggled, this, [this] { UpdateRemote(); });
    connect(factory_, &QPushButton::clicked, this, [this] { port_->setValue(kDefaultPort); });
    connect(advanced_, &QPushButton::clicked, this, [this] { SetExpanded(!expanded_); });
    // Enter in the address edit acts as OK through the default button.
    connect(ok, &QPushButton::clicked, this, &ConnectDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &ConnectDialog::reject);
    // The hosts file is read at each click, so names added while the dialog is open appear. The
    // list is not editable; other addresses are typed into the edit itself.
    connect(browse_, &QPushButton::clicked, this, [this] {
        QStringList names;
        for (const std::string& name : HostNames("/etc/hosts")) names << Q(name);
        bool chosen = false;
        const QString name =
            QInputDialog::getItem(this, Q(texts_.Host("Browse")), Q(texts_.Host("IpAddr")), names, 0, false, &chosen);
        // Cancelling keeps what was typed in the address edit.
        if (chosen) address_->setText(name);
    });
}

// A stored port outside the range moves to the nearest end: 0 becomes 1 and 70000 becomes 65535.
void ConnectDialog::Prepare(const HostSettings& settings) {
    port_->setValue(std::clamp(settings.ipPort, 1, 65535));
    address_->setText(Q(Trim(settings.ipAddr)));
    (settings.localHost ? local_ : remote_)->setChecked(true);
    // Called directly because toggled fires only on a change: at a first showing with a remote
    // server local_ is unchecked before and after, so the signal would not come. It also has to
    // precede setFocus, which a disabled edit ignores.
    UpdateRemote();
    if (!settings.localHost) address_->setFocus();
    // Besides folding the port group away, this gives the advanced button its caption, which the
    // constructor leaves empty.
    SetExpanded(false);
}

// Disabling keeps the address text, so switching to local and back loses nothing.
void ConnectDialog::UpdateRemote() {
    const bool remote = remote_->isChecked();
    address_->setEnabled(remote);
    browse_->setEnabled(remote);
}

// The button's caption names the state a click leads to, "Standard" while expanded. The port keeps
// its value while hidden, and Store saves it either way.
void ConnectDialog::SetExpanded(bool expanded) {
    expanded_ = expanded;
    portGroup_->setVisible(expanded);
    portGroup_->setEnabled(expanded);
    factory_->setEnabled(expanded);
    advanced_->setText(Q(texts_.Host(expanded ? "Standard" : "Advanced")));
    adjustSize();
}

// With the local host chosen, ipAddr keeps its former value, so the last remote server is offered
// again later.
void ConnectDialog::Store(HostSettings& settings) const {
    settings.localHost = local_->isChecked();
    if (!settings.localHost) settings.ipAddr = Trim(address_->text().toStdString());
    settings.ipPort = port_->value();
}

// Keeps the dialog open when a remote server is chosen without an address; blanks alone count as
// none. Nothing is written to the settings here.
void ConnectDialog::accept() {
    if (remote_->isChecked() && Trim(address_->text().toStdString()).empty()) {
        OpenHostBox(this, texts_.Host("HostNotSpecifiedMsg"), kMbIconError);
        address_->setFocus();
        return;
    }
    QDialog::accept();
}

StringList ConnectDialog::HostNames(const std::string& hostsFile) {
    StringList names;
    ReadTextLines(hostsFile, kMaxTextLineBytes, [&](std::string&& line) {
        // Without a "#", find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        StringList fields;
        std::size_t start = 0;
        while (start < line.size()) {
            const std::size_t blank = line.find_first_of(" \t", start);
            const std::string field =
                line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
            if (!field.empty()) fields.push_back(field);
            if (blank == std::string::npos) break;
            start = blank + 1;
        }
        // Starts after the address, so an empty line or an address alone adds no name. Duplicates
        // are compared with case.
        for (std::size_t i = 1; i < fields.size(); ++i) {
            if (std::find(names.begin(), names.end(), fields[i]) == names.end()) names.push_back(fields[i]);
        }
        // The bound is tested once per line, after all its names were added, so the list can end
        // slightly above 10000.
        return names.size() < 10000;
    });
    // Compares bytes, so capital letters sort before small ones.
    std::sort(names.begin(), names.end());
    return names;
}

// ---- options --------------------------------------------------------------

OptionsDialog::OptionsDialog(const HostTexts& texts, std::function<void(bool)> store, QWidget* parent)
    : QDialog(parent), store_(std::move(store)) {
    setObjectName("OptionsDialog");
    setWindowTitle(Q(texts.Host("OptionsDlg")));
    auto* tabs = new QTabWidget(this);
    auto* general = new QWidget(tabs);
    mute_ = new QCheckBox(Q(texts.Host("MuteConnection")), general);
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(mute_);
    generalLayout->addStretch();
    tabs->addTab(general, Q(texts.Host("GeneralTab")));
    auto* ok = new QPushButton(Q(texts.Host("Ok")), this);
    auto* cancel = new QPushButton(Q(texts.Host("Cancel")), this);
    apply_ = new QPushButton(Q(texts.Host("Apply")), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(apply_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    // Uses clicked, not toggled, so that setChecked in Prepare does not count as a change by the
    // user.
    connect(mute_, &QCheckBox::clicked, this, [this] { apply_->setEnabled(true); });
    // Stores without closing and stays disabled until the box is clicked again. A later Cancel
    // does not take back what was applied.
    connect(apply_, &QPushButton::clicked, this, [this] {
        store_(mute_->isChecked());
        apply_->setEnabled(false);
    });
    // Stores even when nothing changed or Apply already did.
    connect(ok, &QPushButton::clicked, this, [this] {
        store_(mute_->isChecked());
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &OptionsDialog::reject);
}

void OptionsDialog::Prepare(bool muteConnection) {
    mute_->setChecked(muteConnection);
    apply_->setEnabled(false);
}

// ---- password ---------------------------------------------------------------

PasswordDialog::PasswordDialog(const HostTexts& texts, QWidget* parent) : QDialog(parent), texts_(texts) {
    setObjectName("PasswordDialog");
    setWindowTitle("Password");
    edit_ = new QLineEdit(this);
    edit_->setObjectName("edtPwd");
    edit_->setEchoMode(QLineEdit::Password);
    remember_ = new QCheckBox(Q(texts.Host("RememberPassword")), this);
    ok_ = new QPushButton(Q(texts.Host("Ok")), this);
    ok_->setObjectName("cmdOk");
    ok_->setDefault(true);
    auto* cancel = new QPushButton(Q(texts.Host("Cancel")), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(remember_);
    layout->addLayout(buttons);
    // Returns the focus to the edit so that typing can go on after the box is clicked.
    connect(remember_, &QCheckBox::clicked, edit_, [this] { edit_->setFocus(); });
    connect(ok_, &QPushButton::clicked, this, &PasswordDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &PasswordDialog::reject);
}

bool PasswordDialog::Remember() const {
    return remember_->isChecked();
}

// Replaces the usual closing: OK only hands over the typed text, and the dialog closes in Verdict
// once the password is accepted. The disabled OK button doubles as the mark of a proof under way,
// so a second accept does nothing.
void PasswordDialog::accept() {
    if (!ok_->isEnabled() || !prove_) return;  // a proof is under way
    std::string typed = edit_->text().toStdString();
    edit_->clear();
    // Must come before prove_, which may deliver its verdict before it returns, as
    // HostCore::ProvePassword does when no proof can be made. In the other order Verdict would
    // enable the button first and this line would then lock it for good.
    ok_->setEnabled(false);
    prove_(std::move(typed));
}

// Takes three outcomes: true closes the dialog, false reports a wrong password, and no value
// reports a timeout. After the last two the user can type again.
void PasswordDialog::Verdict(std::optional<bool> verdict) {
    ok_->setEnabled(true);
    // Compares with true because testing the optional alone would also let a refusal through: it
    // holds a value too, namely false.
    if (verdict == true) {
        // Calls the base class, since this dialog's own accept would start another proof.
        QDialog::accept();
        return;
    }
    OpenHostBox(this, texts_.Host(verdict.has_value() ? "WrongPasswordMsg" : "TcpTimeoutMsg"), kMbIconError);
    edit_->setFocus();
}

// ---- about --------------------------------------------------------------------

std::vector<PluginListing> ListPluginLibraries(const std::string& customFolder) {
    std::vector<PluginListing> found;
    std::error_code ec;
    // With the error code, a missing or unreadable folder gives an empty range and so an empty
    // list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(customFolder, ec)) {
        // Counts accepted libraries, not directory entries. Beyond 1000, directory order decides
        // which ones are listed, as sorting comes later.
        if (found.size() >= 1000) break;
        // Only the last extension counts: "ups.so" passes, "ups.so.1" has the extension ".1" and
        // is skipped.
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".so") continue;
        // Keeps only libraries that define both entry points, so other shared objects in the
        // folder are not listed. It comes after the cheaper tests on type and name.
        if (!ElfDefinesAll(entry.path().string(), {"CreateChild", "CreateTool"})) continue;
        found.push_back({entry.path().filename().string(), VersionText(entry.path().string())});
    }
    // Directory iteration has no defined order.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return found;
}

AboutDialog::AboutDialog(const HostTexts& texts, QWidget* parent)
    : gui::AboutBox({.title = Q(texts.Host("AboutDlg")), .icon = false, .buttonText = Q(texts.Host("Close"))}, parent),
      texts_(texts) {
    setObjectName("AboutDialog");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The program's own icon (set when the box is prepared, once the
    // application has one) beside its name, instead of the computer.
    auto* product = new QWidget(this);
    icon_ = new QLabel(product);
    icon_->setObjectName("imaProgramIcon");
    QLabel* name = gui::PlainLabel("Teskal Monitor", product);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    name->setFont(bold);
    auto* productLayout = new QHBoxLayout(product);
    productLayout->setContentsMargins(0, 0, 0, 0);
    productLayout->addWidget(icon_);
    productLayout->addWidget(name, 1);
    AddToTexts(product);
    // These four lines stay empty until Prepare fills them.
    version_ = AddLine({});
    os_ = AddLine({});
    memory_ = AddLine({});
    aux_ = AddLine({});
    grid_ = new QTableWidget(0, 2, this);
    grid_->setObjectName("StringGrid");
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    AddBelow(grid_);
    homePage_ = new gui::TURLLabel(this);
    homePage_->setObjectName("lblHomePage");
    homePage_->setTextFormat(Qt::PlainText);
    homePage_->setText(kMakerWebPage);
    homePage_->SetUrl(kMakerWebPage);
    AddBelow(homePage_);
    AddButton();
    // creditsShown_ tells eventFilter that the key it has just passed to the box completed the
    // word.
    SetCreditsHandler([this] {
        creditsShown_ = true;
        QApplication::beep();
        AppMessageBox("Teskal Monitor, the diagnostic host of Ondalink.\r\rWritten by the Ondalink team.",
                      "Teskal Monitor", kMbIconInformation);
    });
    resize(460, 360);
    installEventFilter(this);
    // findChildren covers nested widgets but only those that exist now, so this must stay after
    // the last widget is created; one added later would go unwatched.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

// Fills the box and returns the number of plug-in libraries listed. Calling it again replaces the
// former contents.
int AboutDialog::Prepare(const std::string& programFile, const std::string& customFolder) {
    ForgetTyped();
    // The program's icon: the application's, else the desktop style's
    // computer (no image files are shipped).
    QIcon program = QApplication::windowIcon();
    // An icon without any image would leave the label blank.
    if (program.availableSizes().isEmpty()) program = style()->standardIcon(QStyle::SP_ComputerIcon);
    icon_->setPixmap(program.pixmap(32, 32));
    const std::string version = VersionText(programFile);
    version_->setText(Q(texts_.Host("Version") + (version.empty() ? "" : " " + version)));
    os_->setText(Q(GetWindowsVersionText()));
    // Whole kilobytes with the system locale's separators: 8 GB is 8589934592 bytes and gives
    // 8388608.
    const QString kilobytes =
        QLocale::system().toString(static_cast<qulonglong>(platform::PhysicalMemoryBytes() / 1024));
    memory_->setText(Q(texts_.Host("FreeMem")) + " " + kilobytes + " KB");
    const std::vector<PluginListing> libraries = ListPluginLibraries(customFolder);
    aux_->setText(Q(texts_.Host("AuxLibs") + " " + std::to_string(libraries.size())));
    grid_->setHorizontalHeaderLabels({Q(texts_.Host("ModName")), Q(texts_.Host("Version"))});
    // The rows must exist before setItem can place anything in them. A smaller count than last
    // time also removes the leftover rows. The table owns the items.
    grid_->setRowCount(static_cast<int>(libraries.size()));
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        grid_->setItem(static_cast<int>(i), 0, new QTableWidgetItem(Q(libraries[i].name)));
        grid_->setItem(static_cast<int>(i), 1, new QTableWidgetItem(Q(libraries[i].version)));
    }
    if (!libraries.empty()) grid_->selectRow(0);
    return static_cast<int>(libraries.size());
}

// Returning true stops a key, false lets it reach the watched widget. The filter is needed because
// a focused control, such as the grid, may use up letters before the box sees them.
bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return gui::AboutBox::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QString typed = key->text();
    if (typed.size() != 1) return false;  // not one character: the sequence never sees it
    // A key a control does not take goes on to its parents: it is counted
    // once, where it was sent first (the focused control, else the dialog).
    QWidget* first = QApplication::focusWidget();
    // Focus outside the dialog, or on the dialog itself, counts as the dialog, since isAncestorOf
    // is false for the widget itself.
    if (first == nullptr || !isAncestorOf(first)) first = this;
    const bool inWord = QStringLiteral("ABOUTabout").contains(typed.at(0));
    // A letter typed in the grid is counted there. If the grid does not take it, it passes the
    // parents in between and is stopped at the dialog.
    if (watched != first) {
        // Come up from the control that had it, where it was counted: a
        // letter of the word stops here (the box would count it again and
        // does nothing else with it); any other key goes on to the box,
        // which closes on Escape and presses its button on Enter.
        return watched == this && inWord;
    }
    if (!inWord) {
        // Any other character starts the sequence again, those the box
        // passes over (not ASCII) too.
        ForgetTyped();
        return false;
    }
    if (watched == this) return false;  // the box counts the keys sent to it
    // The box counts a copy before the control gets the key; the key that
    // ends the sequence is the box's alone.
    creditsShown_ = false;
    // The box works on a clone so that accepting or ignoring it leaves the control's own event
    // untouched.
    const std::unique_ptr<QKeyEvent> copy(key->clone());
    gui::AboutBox::keyPressEvent(copy.get());
    // True only for the key that completed the word, which the control then never gets; earlier
    // letters go on to it as usual.
    return creditsShown_;
}

}  // namespace ondalink::host

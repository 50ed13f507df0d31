/*
 * Puts the configuration core on screen as seven pages in one dialog and turns widget signals into
 * changes of the core's values. The Show and Fill methods copy the core into the widgets, and the
 * signal handlers write edits straight back, so the core holds the pending state that cmdOkClick
 * has checked and saved. The shared flag updating_ mutes the handlers that must react only to the
 * user; it is a plain flag, so a method that sets it must clear it before calling another that
 * does. Page ids, button ids and stack positions are the same numbers.
 */
#include "config/FrmQuenda.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstring>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "gui/Widgets.h"

namespace ondalink::config {
namespace {

using gui::PlainLabel;

// The maker's web address on the information page.
constexpr const char* kMakerWebAddress = "https://www.korvane.example/";
constexpr const char* kNoticeText =
    "This program is free to use with the UPS it came with. It changes the settings of the UPS Server; "
    "they take effect when the server starts again.";
constexpr const char* kCreditsText =
    "Ondalink UPS Server Configuration\n\nWritten by the Ondalink team.\nThanks to everyone who tested it.";

// The position of a caption is the id of its page, so the order must match QuendaPage and the
// button names in the constructor. The doubled ampersand shows as one, since a button takes a
// single one as its shortcut mark.
constexpr std::array<const char*, 7> kPageCaptions = {"System", "Shutdown", "Log && Data", "Mail Server",
                                                      "Events", "Advanced", "About"};

using gui::Q;

// Language texts use CR for their line breaks.
QString Lines(QString text) {
    // The pair is replaced first; otherwise the CR of a CR LF would become a line feed of its own
    // and each break would count twice.
    return text.replace("\r\n", "\n").replace('\r', '\n');
}

QSpinBox* Spin(QWidget* parent, const char* name, int min, int max) {
    auto* spin = new QSpinBox(parent);
    // The object name is more than a label: cmdOkClick finds the field to correct by the name the
    // core's check returns, so a renamed widget would no longer get the focus.
    spin->setObjectName(name);
    spin->setRange(min, max);
    spin->setMinimumWidth(110);
    return spin;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QCheckBox* Check(const QString& text, QWidget* parent, const char* name) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

// Arrows only: the value changes by the spin's step and cannot be typed.
void ArrowsOnly(QSpinBox* spin) {
    spin->setKeyboardTracking(false);
    // A spin box does its typing in a child line edit, so making that child read-only blocks the
    // keyboard while the arrows still step the value.
    if (QLineEdit* line = spin->findChild<QLineEdit*>()) line->setReadOnly(true);
}

// Changes range and value without emitting valueChanged, so the handlers don't take a redisplay
// for an edit. The range goes first because setValue clamps to the range in force. An upper limit
// below the lower one is raised to it: limits 5 and 3 give the range 5 to 5.
void SetSpin(QSpinBox* spin, int min, int max, int value) {
    const QSignalBlocker block(spin);
    spin->setRange(min, std::max(min, max));
    spin->setValue(value);
}

}  // namespace

void ShowQuendaHelp(const std::string& installPath, int context) {
    ShowHelpContents(QuendaHelpFile(installPath), context);
}

std::string QuendaHelpFile(const std::string& installPath) {
    return installPath + "help/quenda.chm";
}

// The dialog keeps a reference to the core and edits it in place, so the core must outlive the
// dialog. The language texts are loaded in the initializer list because the pages built in the
// body need their captions.
TFrmQuenda::TFrmQuenda(QuendaCore& core, std::string ownProgram, QWidget* parent)
    : QDialog(parent), core_(core), texts_(core.LanguageFile()), ownProgram_(std::move(ownProgram)) {
    setObjectName("TFrmQuenda");
    setWindowTitle(QString(kProductTitle) + " - UPS Server Configuration");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);

    // The handlers open their dialogs through these members and see only the result. For the first
    // three an empty optional means the user cancelled, and the handlers then leave the core as it
    // is.
    editAction = [this](const std::string& text, int position) { return RunActionEditor(text, position); };
    chooseModel = [this] { return RunModelList(); };
    chooseEventsFile = [this](bool save) { return RunEventsFileDialog(save); };
    selectData = [this] { return RunDataSelect(); };

    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    auto* buttons = new QVBoxLayout;
    pageButtons_ = new QButtonGroup(this);
    pageButtons_->setExclusive(true);
    static constexpr std::array<const char*, 7> kButtonNames = {"spdSystem", "spdShutdown", "spdLogData", "spdEmail",
                                                                "spdEvents", "spdAdvanced", "spdInfo"};
    // The index serves as button id, and the click handler casts that id back to a QuendaPage.
    for (size_t i = 0; i < kPageCaptions.size(); ++i) {
        auto* button = new QPushButton(kPageCaptions[i], this);
        button->setObjectName(kButtonNames[i]);
        button->setCheckable(true);
        button->setMinimumSize(110, 44);
        pageButtons_->addButton(button, static_cast<int>(i));
        buttons->addWidget(button);
    }
    buttons->addStretch();
    body->addLayout(buttons);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName("pages");
    // ShowPage uses the page's number as the stack index, so the pages must be added in the order
    // of QuendaPage.
    pages_->addWidget(BuildSystemPage());
    pages_->addWidget(BuildShutdownPage());
    pages_->addWidget(BuildLogDataPage());
    pages_->addWidget(BuildMailPage());
    pages_->addWidget(BuildEventsPage());
    pages_->addWidget(BuildAdvancedPage());
    pages_->addWidget(BuildInfoPage());
    body->addWidget(pages_, 1);
    outer->addLayout(body, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    cmdOk_ = new QPushButton("OK", this);
    cmdOk_->setObjectName("cmdOk");
    auto* cancel = new QPushButton(T("CancelButton"), this);
    cancel->setObjectName("cmdCancel");
    cmdHelp_ = new QPushButton(T("HelpButton"), this);
    cmdHelp_->setObjectName("cmdHelp");
    bottom->addWidget(cmdOk_);
    bottom->addWidget(cancel);
    bottom->addWidget(cmdHelp_);
    outer->addLayout(bottom);

    // idClicked reports user clicks and not setChecked, so ShowPage can check a button without
    // coming back here. When the signal arrives, the exclusive group has already moved the check
    // mark to the clicked button, so a handler that refuses the page has to move it back.
    connect(pageButtons_, &QButtonGroup::idClicked, this, [this](int id) {
        const auto page = static_cast<QuendaPage>(id);
        // These three pages need work before they show: a question, fresh system information or a
        // reset of the selection. The other pages are simply brought to the front.
        if (page == QuendaPage::Advanced) {
            spdAdvancedClick();
        } else if (page == QuendaPage::Info) {
            spdInfoClick();
        } else if (page == QuendaPage::Events) {
            spdEventsClick();
        } else {
            ShowPage(page);
        }
    });
    connect(cmdOk_, &QPushButton::clicked, this, [this] { cmdOkClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdHelp_, &QPushButton::clicked, this, [this] { cmdHelpClick(); });

    // The settings go first because ShowModel reads widgets that ShowSettings fills: the state of
    // the data box decides whether the item button is enabled, and the card address decides the
    // same for its button.
    ShowSettings();
    ShowModel();
    ShowPage(QuendaPage::System);
    setFixedSize(780, 540);
}

// ---- Pages -------------------------------------------------------------------------

QWidget* TFrmQuenda::BuildSystemPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* crnModello = new QGroupBox(" " + T("UpsModel") + " ", page);
    crnModello->setObjectName("crnModello");
    auto* modelRow = new QHBoxLayout(crnModello);
    // The label starts empty; ShowModel writes the model's name into it, here and after each new
    // choice.
    lblModello_ = PlainLabel("", crnModello, "lblModello");
    QFont bold = lblModello_->font();
    bold.setBold(true);
    lblModello_->setFont(bold);
    auto* cmdModello = new QPushButton(T("SelectButton"), crnModello);
    cmdModello->setObjectName("cmdModello");
    modelRow->addWidget(lblModello_, 1);
    modelRow->addWidget(cmdModello);
    layout->addWidget(crnModello);

    auto* form = new QFormLayout;
    lblDevice_ = PlainLabel(T("UpsDevice"), page, "lblDevice");
    cmbDevice_ = new QComboBox(page);
    cmbDevice_->setObjectName("cmbDevice");
    form->addRow(lblDevice_, cmbDevice_);
    layout->addLayout(form);

    pnlNetCard_ = new QWidget(page);
    pnlNetCard_->setObjectName("pnlNetCard");
    auto* netLayout = new QVBoxLayout(pnlNetCard_);
    netLayout->setContentsMargins(0, 0, 0, 0);
    auto* crnNetCard = new QGroupBox(" " + T("NetCardGroup") + " ", pnlNetCard_);
    auto* netForm = new QHBoxLayout(crnNetCard);
    netForm->addWidget(PlainLabel(T("NetCardAddress"), crnNetCard));
    edtNetCardAddress_ = Edit(crnNetCard, "edtNetCardAddress");
    edtNetCardAddress_->setMaxLength(253);
    netForm->addWidget(edtNetCardAddress_, 1);
    auto* btnFindNetCard = new QPushButton(T("NetCardFindButton"), crnNetCard);
    btnFindNetCard->setObjectName("btnFindNetCard");
    btnFindNetCard->hide();
    btnCfgNetCard_ = new QPushButton(T("NetCardCfgButton"), crnNetCard);
    btnCfgNetCard_->setObjectName("btnCfgNetCard");
    btnCfgNetCard_->hide();
    netForm->addWidget(btnFindNetCard);
    netForm->addWidget(btnCfgNetCard_);
    netLayout->addWidget(crnNetCard);
    layout->addWidget(pnlNetCard_);

    auto* form2 = new QFormLayout;
    lblLocation_ = PlainLabel(T("Location"), page, "lblLocation");
    edtLocation_ = Edit(page, "edtLocation");
    edtLocation_->setMaxLength(20);
    form2->addRow(lblLocation_, edtLocation_);
    lblMainPassword_ = PlainLabel(T("MainPassword"), page, "lblMainPassword");
    edtMainPassword_ = Edit(page, "edtMainPassword");
    edtMainPassword_->setEchoMode(QLineEdit::Password);
    form2->addRow(lblMainPassword_, edtMainPassword_);
    lblMonitorPassword_ = PlainLabel(T("MonitorPassword"), page, "lblMonitorPassword");
    edtMonitorPassword_ = Edit(page, "edtMonitorPassword");
    edtMonitorPassword_->setEchoMode(QLineEdit::Password);
    form2->addRow(lblMonitorPassword_, edtMonitorPassword_);
    layout->addLayout(form2);
    auto* hint = PlainLabel(T("PasswordUnchanged"), page);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch();

    connect(cmdModello, &QPushButton::clicked, this, [this] { cmdModelloClick(); });
    connect(cmbDevice_, &QComboBox::currentIndexChanged, this, [this] {
        // ShowModel clears and refills this box, and both steps can change the index. Without the
        // test, clearing the list would store an empty device in the core before ShowModel has
        // read the saved one.
        if (updating_) return;
        core_.Values().device = cmbDevice_->currentText().toStdString();
        // Whether the card's panel applies can depend on the device just stored, so the core is
        // asked again after the change.
        pnlNetCard_->setVisible(core_.NetCardVisible());
    });
    // This handler has no updating_ test and needs none: when ShowSettings fills the box, the text
    // written back is the one that came from the core.
    connect(edtNetCardAddress_, &QLineEdit::textChanged, this, [this](const QString& text) {
        core_.Values().netCardAddress = text.toStdString();
        btnCfgNetCard_->setEnabled(!text.trimmed().isEmpty());
    });
    connect(edtLocation_, &QLineEdit::textChanged, this,
            [this](const QString& text) { core_.Values().location = text.toStdString(); });
    connect(edtMainPassword_, &QLineEdit::textChanged, this,
            [this](const QString& text) { core_.Values().mainPassword = text.toStdString(); });
    connect(edtMonitorPassword_, &QLineEdit::textChanged, this,
            [this](const QString& text) { core_.Values().monitorPassword = text.toStdString(); });
    return page;
}

QWidget* TFrmQuenda::BuildShutdownPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    chkSysDown_ = Check(T("SysDownEnable"), page, "chkSysDown");
    grid->addWidget(chkSysDown_, 0, 0, 1, 2);
    lblAutonomia_ = PlainLabel(T("AutManager"), page, "lblAutonomia");
    cmbAutType_ = new QComboBox(page);
    cmbAutType_->setObjectName("cmbAutType");
    cmbAutType_->addItems({T("AutSmartType"), T("AutFixedType")});
    grid->addWidget(lblAutonomia_, 1, 0);
    grid->addWidget(cmbAutType_, 1, 1);
    lblDownTime_ = PlainLabel(T("DownTime"), page, "lblDownTime");
    spnDownTime_ = Spin(page, "spnDownTime", 1, 999);
    grid->addWidget(lblDownTime_, 2, 0);
    grid->addWidget(spnDownTime_, 2, 1);
    chkUpsOff_ = Check(T("UpsOffEnable"), page, "chkUpsOff");
    grid->addWidget(chkUpsOff_, 3, 0, 1, 2);
    lblUpsOffDelay_ = PlainLabel(T("UpsOffDelay"), page, "lblUpsOffDelay");
    // The range stays 0 to 0 until ShowShutdown sets the limits that the core reports. The same
    // holds for the switch-on delay.
    spnUpsOffDelay_ = Spin(page, "spnUpsOffDelay", 0, 0);
    ArrowsOnly(spnUpsOffDelay_);
    grid->addWidget(lblUpsOffDelay_, 4, 0);
    grid->addWidget(spnUpsOffDelay_, 4, 1);
    chkUpsOn_ = Check(T("UpsOnEnable"), page, "chkUpsOn");
    grid->addWidget(chkUpsOn_, 5, 0, 1, 2);
    lblUpsOnDelay_ = PlainLabel(T("UpsOnDelay"), page, "lblUpsOnDelay");
    spnUpsOnDelay_ = Spin(page, "spnUpsOnDelay", 0, 0);
    ArrowsOnly(spnUpsOnDelay_);
    grid->addWidget(lblUpsOnDelay_, 6, 0);
    grid->addWidget(spnUpsOnDelay_, 6, 1);
    grid->setRowStretch(7, 1);
    grid->setColumnStretch(2, 1);

    // Wraps a setter for the core into a slot that ignores changes made by ShowShutdown itself.
    // After an edit the whole page is shown again, because one setting can change which others are
    // enabled and what ranges they have. The inner lambda copies apply, so it stays valid after
    // this method returns, and its auto parameter serves the bool signals as well as the int ones.
    auto changed = [this](auto apply) {
        return [this, apply](auto value) {
            if (updating_) return;
            apply(value);
            ShowShutdown();
        };
    };
    connect(chkSysDown_, &QCheckBox::toggled, this, changed([this](bool on) { core_.SetSysDown(on); }));
    connect(chkUpsOff_, &QCheckBox::toggled, this, changed([this](bool on) { core_.SetUpsOff(on); }));
    connect(chkUpsOn_, &QCheckBox::toggled, this, changed([this](bool on) { core_.SetUpsOn(on); }));
    connect(cmbAutType_, &QComboBox::currentIndexChanged, this,
            changed([this](int index) { core_.SetAutType(index == 0); }));
    connect(spnDownTime_, &QSpinBox::valueChanged, this, changed([this](int v) { core_.SetDownTime(v); }));
    connect(spnUpsOffDelay_, &QSpinBox::valueChanged, this, changed([this](int v) { core_.SetUpsOffDelay(v); }));
    connect(spnUpsOnDelay_, &QSpinBox::valueChanged, this, changed([this](int v) { core_.SetUpsOnDelay(v); }));
    return page;
}

QWidget* TFrmQuenda::BuildLogDataPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    chkLog_ = Check(T("LogFileEnable"), page, "chkLog");
    grid->addWidget(chkLog_, 0, 0, 1, 2);
    lblLogSize_ = PlainLabel(T("LogDataFileSize"), page, "lblLogSize");
    spnLogSize_ = Spin(page, "spnLogSize", 1, kMaxSizeThousands);
    grid->addWidget(lblLogSize_, 1, 0);
    grid->addWidget(spnLogSize_, 1, 1);
    chkData_ = Check(T("DataFileEnable"), page, "chkData");
    grid->addWidget(chkData_, 2, 0, 1, 2);
    lblDataSize_ = PlainLabel(T("LogDataFileSize"), page, "lblDataSize");
    spnDataSize_ = Spin(page, "spnDataSize", 1, kMaxSizeThousands);
    grid->addWidget(lblDataSize_, 3, 0);
    grid->addWidget(spnDataSize_, 3, 1);
    lblDataRate_ = PlainLabel(T("DataRate"), page, "lblDataRate");
    spnDataRate_ = Spin(page, "spnDataRate", 1, 65535);
    grid->addWidget(lblDataRate_, 4, 0);
    grid->addWidget(spnDataRate_, 4, 1);
    cmdDataSelect_ = new QPushButton(T("DataSelectButton"), page);
    cmdDataSelect_->setObjectName("cmdDataSelect");
    grid->addWidget(cmdDataSelect_, 5, 1);
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(2, 1);

    // Each of these rules runs from its box's toggled signal, so the fields follow the box whether
    // the user or ShowSettings changes it.
    auto enableLog = [this] {
        lblLogSize_->setEnabled(chkLog_->isChecked());
        spnLogSize_->setEnabled(chkLog_->isChecked());
    };
    auto enableData = [this] {
        const bool on = chkData_->isChecked();
        for (QWidget* w : std::initializer_list<QWidget*>{lblDataSize_, spnDataSize_, lblDataRate_, spnDataRate_}) {
            w->setEnabled(on);
        }
        // The item button needs two conditions, the checked box and the core's consent. ShowModel
        // repeats this line because choosing a model can change the second without toggling the
        // box.
        cmdDataSelect_->setEnabled(on && core_.DataSelectEnabled());
    };
    connect(chkLog_, &QCheckBox::toggled, this, [this, enableLog](bool on) {
        core_.Values().log = on;
        enableLog();
    });
    connect(chkData_, &QCheckBox::toggled, this, [this, enableData](bool on) {
        core_.Values().data = on;
        enableData();
    });
    connect(spnLogSize_, &QSpinBox::valueChanged, this,
            [this](int v) { core_.Values().logSizeThousands = QuendaCore::ClampSize(v); });
    connect(spnDataSize_, &QSpinBox::valueChanged, this,
            [this](int v) { core_.Values().dataSizeThousands = QuendaCore::ClampSize(v); });
    connect(spnDataRate_, &QSpinBox::valueChanged, this, [this](int v) { core_.Values().dataRate = v; });
    // The member is looked up when the button is pressed, so a callable assigned after
    // construction is the one that runs.
    connect(cmdDataSelect_, &QPushButton::clicked, this, [this] { selectData(); });
    return page;
}

QWidget* TFrmQuenda::BuildMailPage() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    edtMailSender_ = Edit(page, "edtMailSender");
    form->addRow(PlainLabel(T("EmailSenderAddress"), page, "lblMailSender"), edtMailSender_);
    edtMailServer_ = Edit(page, "edtMailServer");
    form->addRow(PlainLabel(T("EmailServerName"), page, "lblMailServer"), edtMailServer_);
    spnSmtpPort_ = Spin(page, "spnSmtpPort", 1, 65535);
    form->addRow(PlainLabel(T("EmailServerPort"), page, "lblSmtpPort"), spnSmtpPort_);
    chkSmtp_ = Check(T("SmtpUseAuth"), page, "chkSmtp");
    form->addRow(chkSmtp_);
    lblSmtpLogin_ = PlainLabel(T("SmtpLogin"), page, "lblSmtpLogin");
    edtSmtpLogin_ = Edit(page, "edtSmtpLogin");
    form->addRow(lblSmtpLogin_, edtSmtpLogin_);
    lblSmtpPasswd_ = PlainLabel(T("SmtpPassword"), page, "lblSmtpPasswd");
    edtSmtpPasswd_ = Edit(page, "edtSmtpPasswd");
    edtSmtpPasswd_->setEchoMode(QLineEdit::Password);
    form->addRow(lblSmtpPasswd_, edtSmtpPasswd_);

    connect(edtMailSender_, &QLineEdit::textChanged, this,
            [this](const QString& t) { core_.Values().mailSender = t.toStdString(); });
    connect(edtMailServer_, &QLineEdit::textChanged, this,
            [this](const QString& t) { core_.Values().mailServer = t.toStdString(); });
    connect(spnSmtpPort_, &QSpinBox::valueChanged, this, [this](int v) { core_.Values().smtpPort = v; });
    connect(edtSmtpLogin_, &QLineEdit::textChanged, this,
            [this](const QString& t) { core_.Values().smtpLogin = t.toStdString(); });
    connect(edtSmtpPasswd_, &QLineEdit::textChanged, this,
            [this](const QString& t) { core_.Values().smtpPassword = t.toStdString(); });
    // Unchecking the box only greys the login fields; their texts stay in the widgets and in the
    // core, so checking it again brings them back unchanged.
    connect(chkSmtp_, &QCheckBox::toggled, this, [this](bool on) {
        core_.Values().smtpAuth = on;
        for (QWidget* w :
             std::initializer_list<QWidget*>{lblSmtpLogin_, edtSmtpLogin_, lblSmtpPasswd_, edtSmtpPasswd_}) {
            w->setEnabled(on);
        }
    });
    return page;
}

QWidget* TFrmQuenda::BuildEventsPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(PlainLabel(T("EventList"), page, "lblEventi"));
    cmbEventi_ = new QComboBox(page);
    cmbEventi_->setObjectName("cmbEventi");
    layout->addWidget(cmbEventi_);
    layout->addWidget(PlainLabel(T("ActionsCfg"), page, "lblAzioni"));
    auto* row = new QHBoxLayout;
    lstAzioni_ = new QListWidget(page);
    lstAzioni_->setObjectName("lstAzioni");
    row->addWidget(lstAzioni_, 1);
    auto* column = new QVBoxLayout;
    // One row describes each button: object name, language key and handler. The order of the rows
    // is the order on screen, so another button needs only a row and its method. The handlers take
    // no parameter, and Qt then drops the checked state that clicked carries.
    struct Button {
        const char* name;
        const char* key;
        void (TFrmQuenda::*handler)();
    } buttons[] = {
        {"cmdEvInsert", "EvInsertButton", &TFrmQuenda::cmdEvInsertClick},
        {"cmdEvEdit", "EvEditButton", &TFrmQuenda::cmdEvEditClick},
        {"cmdEvDelete", "EvDeleteButton", &TFrmQuenda::cmdEvDeleteClick},
        {"cmdEvUp", "EvUpButton", &TFrmQuenda::cmdEvUpClick},
        {"cmdEvDown", "EvDownButton", &TFrmQuenda::cmdEvDownClick},
        {"cmdEvLoad", "EvLoadButton", &TFrmQuenda::cmdEvLoadClick},
        {"cmdEvSave", "EvSaveButton", &TFrmQuenda::cmdEvSaveClick},
        {"cmdEvReset", "EvResetButton", &TFrmQuenda::cmdEvResetClick},
    };
    for (const Button& b : buttons) {
        auto* button = new QPushButton(T(b.key), page);
        button->setObjectName(b.name);
        button->setMinimumWidth(110);
        connect(button, &QPushButton::clicked, this, b.handler);
        column->addWidget(button);
    }
    column->addStretch();
    row->addLayout(column);
    layout->addLayout(row, 1);
    connect(cmbEventi_, &QComboBox::currentIndexChanged, this, [this] {
        // FillEventCombo mutes this while it rebuilds the box and then fills the action list
        // itself; otherwise the list would be rebuilt for passing selections too. A choice by the
        // user selects the event's first action.
        if (!updating_) FillActionList(0);
    });
    // A double click takes the same path as the edit button, including its refusals for unknown
    // actions and for those without parameters.
    connect(lstAzioni_, &QListWidget::itemDoubleClicked, this, [this] { cmdEvEditClick(); });
    return page;
}

QWidget* TFrmQuenda::BuildAdvancedPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    tabAdvanced_ = new QTabWidget(page);
    tabAdvanced_->setObjectName("tabAdvanced");
    layout->addWidget(tabAdvanced_);

    auto* system = new QWidget(tabAdvanced_);
    system->setObjectName("tabAdvancedSystem");
    auto* systemForm = new QFormLayout(system);
    chkService_ = Check(T("RunAsService"), system, "chkService");
    systemForm->addRow(chkService_);
    lblRecharge_ = PlainLabel(T("BatteryRechargeTime"), system, "lblRecharge");
    spnRecharge_ = Spin(system, "spnRecharge", 1, 1000000);
    systemForm->addRow(lblRecharge_, spnRecharge_);
    spnListenPort_ = Spin(system, "spnListenPort", 1, 65535);
    systemForm->addRow(PlainLabel(T("TcpListenPort"), system, "lblListenPort"), spnListenPort_);
    // The server keeps the notice interval in 16 bits and the polling
    // interval in a byte.
    spnBroadcast_ = Spin(system, "spnBroadcast", 1, 65535);
    systemForm->addRow(PlainLabel(T("BroadcastInterval"), system, "lblBroadcast"), spnBroadcast_);
    spnPolling_ = Spin(system, "spnPolling", 1, 255);
    systemForm->addRow(PlainLabel(T("UpsPolling"), system, "lblPolling"), spnPolling_);
    tabAdvanced_->addTab(system, "System");

    auto* shutdown = new QWidget(tabAdvanced_);
    shutdown->setObjectName("tabAdvancedShutdown");
    auto* shutdownForm = new QFormLayout(shutdown);
    chkSysDownFromMonitor_ = Check(T("SysDownFromMonitor"), shutdown, "chkSysDownFromMonitor");
    shutdownForm->addRow(chkSysDownFromMonitor_);
    // This label and its spin box belong to the shutdown settings although they sit on this page:
    // ShowShutdown enables or greys them, together with the box above.
    lblScheduleWarning_ = PlainLabel(T("ScheduleWarning"), shutdown, "lblScheduleWarning");
    spnScheduleWarning_ = Spin(shutdown, "spnScheduleWarning", 1, 1440);
    shutdownForm->addRow(lblScheduleWarning_, spnScheduleWarning_);
    tabAdvanced_->addTab(shutdown, "Shutdown");

    auto* rs = new QWidget(tabAdvanced_);
    rs->setObjectName("tabAdvancedRsSystem");
    auto* rsForm = new QFormLayout(rs);
    spnRsClientTimeout_ = Spin(rs, "spnRsClientTimeout", 1, 15000);
    rsForm->addRow(PlainLabel(T("RsClientTimeout"), rs, "lblRsClientTimeout"), spnRsClientTimeout_);
    chkCheckAliveEnabled_ = Check(T("AliveCheckEnabled"), rs, "chkCheckAliveEnabled");
    rsForm->addRow(chkCheckAliveEnabled_);
    lblCheckAlivePort_ = PlainLabel(T("AliveCheckPort"), rs, "lblCheckAlivePort");
    spnCheckAlivePort_ = Spin(rs, "spnCheckAlivePort", 1, 65535);
    rsForm->addRow(lblCheckAlivePort_, spnCheckAlivePort_);
    tabAdvanced_->addTab(rs, "RS System");

    // The tab is kept in a member because spdAdvancedClick shows or hides it according to the
    // model. It is added last, behind the tabs that cmdOkClick addresses by number.
    tabAdvancedAutonomyTest_ = new QWidget(tabAdvanced_);
    tabAdvancedAutonomyTest_->setObjectName("tabAdvancedAutonomyTest");
    auto* calibration = new QFormLayout(tabAdvancedAutonomyTest_);
    spnTotalTime_ = Spin(tabAdvancedAutonomyTest_, "spnTotalTime", 0, 999999);
    calibration->addRow(PlainLabel(T("AutonomyTestTime"), tabAdvancedAutonomyTest_, "lblTotalTime"), spnTotalTime_);
    spnTotalLoad_ = Spin(tabAdvancedAutonomyTest_, "spnTotalLoad", -1, 100);
    calibration->addRow(PlainLabel(T("AutonomyTestLoad"), tabAdvancedAutonomyTest_, "lblTotalLoad"), spnTotalLoad_);
    spnBattCap_ = Spin(tabAdvancedAutonomyTest_, "spnBattCap", 0, 100);
    calibration->addRow(PlainLabel(T("BatteryCapacity"), tabAdvancedAutonomyTest_, "lblBattCap"), spnBattCap_);
    cmdResetAutonomyTest_ = new QPushButton(T("ButtonAutonomyTestReset"), tabAdvancedAutonomyTest_);
    cmdResetAutonomyTest_->setObjectName("cmdResetAutonomyTest");
    calibration->addRow(cmdResetAutonomyTest_);
    lblAutonomyTestAdvise_ = PlainLabel(T("AutonomyTestAdvise"), tabAdvancedAutonomyTest_, "lblAutonomyTestAdvise");
    lblAutonomyTestAdvise_->setWordWrap(true);
    calibration->addRow(lblAutonomyTestAdvise_);
    tabAdvanced_->addTab(tabAdvancedAutonomyTest_, "Autonomy Calibration Test");

    // The handlers on this page store values without testing updating_. That works because the
    // Show methods fill these widgets with the core's own values, so the write changes nothing
    // unless a spin box had to clamp the number.
    connect(chkService_, &QCheckBox::toggled, this, [this](bool on) { core_.Values().asService = on; });
    connect(spnRecharge_, &QSpinBox::valueChanged, this, [this](int v) { core_.Values().rechargeTime = v; });
    connect(spnListenPort_, &QSpinBox::valueChanged, this, [this](int v) { core_.Values().listenPort = v; });
    connect(spnBroadcast_, &QSpinBox::valueChanged, this, [this](int v) { core_.Values().broadcast = v; });
    connect(spnPolling_, &QSpinBox::valueChanged, this, [this](int v) { core_.Values().polling = v; });
    connect(chkSysDownFromMonitor_, &QCheckBox::toggled, this,
            [this](bool on) { core_.Values().downFromMonitor = on; });
    connect(spnScheduleWarning_, &QSpinBox::valueChanged, this,
            [this](int v) { core_.Values().scheduleWarningMinutes = v; });
    connect(spnRsClientTimeout_, &QSpinBox::valueChanged, this, [this](int v) { core_.Values().rsClientTimeout = v; });
    connect(chkCheckAliveEnabled_, &QCheckBox::toggled, this, [this](bool on) {
        core_.Values().aliveEnabled = on;
        lblCheckAlivePort_->setEnabled(on);
        spnCheckAlivePort_->setEnabled(on);
    });
    connect(spnCheckAlivePort_, &QSpinBox::valueChanged, this, [this](int v) { core_.Values().alivePort = v; });
    connect(spnTotalTime_, &QSpinBox::valueChanged, this, [this](int v) { core_.Values().totalTime = v; });
    connect(spnTotalLoad_, &QSpinBox::valueChanged, this, [this](int v) { core_.Values().totalLoad = v; });
    connect(spnBattCap_, &QSpinBox::valueChanged, this, [this](int v) { core_.Values().battCap = v; });
    connect(cmdResetAutonomyTest_, &QPushButton::clicked, this, [this] { cmdResetAutonomyTestClick(); });
    return page;
}

QWidget* TFrmQuenda::BuildInfoPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    grid->addWidget(PlainLabel("Product Information:", page), 0, 0);
    auto* lblProduct = PlainLabel(kProductTitle, page, "lblProduct");
    QFont big = lblProduct->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    lblProduct->setFont(big);
    grid->addWidget(lblProduct, 0, 1);
    const std::string version = GetProductVersion(0);
    // Without a version the label stays empty and does not show the bare word "Version".
    grid->addWidget(PlainLabel(version.empty() ? QString() : "Version " + Q(version), page, "lblAppVersion"), 1, 1);
    auto* notice = PlainLabel(kNoticeText, page, "lblNotice");
    notice->setWordWrap(true);
    grid->addWidget(notice, 2, 1);
    auto* lblInternet = new QLabel(page);
    lblInternet->setObjectName("lblInternet");
    lblInternet->setTextFormat(Qt::RichText);
    lblInternet->setText(QString("<a href=\"%1\">%1</a>").arg(kMakerWebAddress));
    // Qt emits linkActivated only while it does not open links itself, so this setting is what
    // lets the handler below receive the click and pass the address to OpenDocument.
    lblInternet->setOpenExternalLinks(false);
    connect(lblInternet, &QLabel::linkActivated, this, [](const QString& link) { OpenDocument(link.toStdString()); });
    grid->addWidget(lblInternet, 3, 1);
    grid->addWidget(PlainLabel("System Information:", page), 4, 0);
    lblOsInfo_ = PlainLabel("", page, "lblOsInfo");
    lblOsInfo_->setWordWrap(true);
    grid->addWidget(lblOsInfo_, 4, 1);
    grid->addWidget(PlainLabel("Memory Available to Windows:", page), 5, 0);
    lblOsMemFree_ = PlainLabel("", page, "lblOsMemFree");
    grid->addWidget(lblOsMemFree_, 5, 1);
    grdModuli_ = new QTableWidget(0, 2, page);
    grdModuli_->setObjectName("grdModuli");
    grdModuli_->horizontalHeader()->hide();
    grdModuli_->verticalHeader()->hide();
    grdModuli_->horizontalHeader()->setStretchLastSection(true);
    grdModuli_->setColumnWidth(0, 220);
    grdModuli_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdModuli_->setFocusPolicy(Qt::NoFocus);
    // The module rows are read once, while the dialog is built. The system and memory texts above
    // them are filled by spdInfoClick on each visit.
    for (const auto& [name, text] : core_.ModuleRows(ownProgram_)) {
        const int row = grdModuli_->rowCount();
        grdModuli_->insertRow(row);
        grdModuli_->setItem(row, 0, new QTableWidgetItem(Q(name)));
        grdModuli_->setItem(row, 1, new QTableWidgetItem(Q(text)));
    }
    grid->addWidget(grdModuli_, 6, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return page;
}

// ---- Showing the core -----------------------------------------------------------

void TFrmQuenda::ShowSettings() {
    // The flag mutes only the handlers that test it. The handlers of most widgets filled here do
    // not, so they run and write the same values back.
    updating_ = true;
    // A copy: the boxes are toggled twice below to run their enabling rules,
    // and their handlers write into the core's values.
    const PageValues v = core_.Values();
    edtLocation_->setText(Q(v.location));
    edtNetCardAddress_->setText(Q(v.netCardAddress));
    // Password boxes start empty, so a stored password is not shown. The core's copies are cleared
    // as well, because clearing a box that is already empty emits no signal and would leave them
    // set.
    edtMainPassword_->clear();
    edtMonitorPassword_->clear();
    core_.Values().mainPassword.clear();
    core_.Values().monitorPassword.clear();
    // toggled fires only on a change, so setting the saved state alone could fire nothing. If the
    // setting is off and the box is still unchecked, the first call turns it on and the second
    // turns it off, and that second signal greys the size field. The last call must carry the real
    // value.
    chkLog_->setChecked(!v.log);
    chkLog_->setChecked(v.log);
    spnLogSize_->setValue(v.logSizeThousands);
    chkData_->setChecked(!v.data);
    chkData_->setChecked(v.data);
    spnDataSize_->setValue(v.dataSizeThousands);
    spnDataRate_->setValue(v.dataRate);
    edtMailSender_->setText(Q(v.mailSender));
    edtMailServer_->setText(Q(v.mailServer));
    spnSmtpPort_->setValue(v.smtpPort);
    chkSmtp_->setChecked(!v.smtpAuth);
    chkSmtp_->setChecked(v.smtpAuth);
    edtSmtpLogin_->setText(Q(v.smtpLogin));
    edtSmtpPasswd_->clear();
    core_.Values().smtpPassword.clear();
    // This box enables no other field, so one call is enough.
    chkService_->setChecked(v.asService);
    spnListenPort_->setValue(v.listenPort);
    spnBroadcast_->setValue(v.broadcast);
    spnPolling_->setValue(v.polling);
    chkSysDownFromMonitor_->setChecked(v.downFromMonitor);
    spnScheduleWarning_->setValue(v.scheduleWarningMinutes);
    spnRsClientTimeout_->setValue(v.rsClientTimeout);
    chkCheckAliveEnabled_->setChecked(!v.aliveEnabled);
    chkCheckAliveEnabled_->setChecked(v.aliveEnabled);
    spnCheckAlivePort_->setValue(v.alivePort);
    updating_ = false;
    // The learned values have their own method because a model change and the reset button also
    // have to show them again.
    ShowLearnedValues();
    const bool editable = core_.LearnedValuesEditable();
    for (QWidget* w :
         std::initializer_list<QWidget*>{spnTotalTime_, spnTotalLoad_, spnBattCap_, cmdResetAutonomyTest_}) {
        w->setEnabled(editable);
    }
    // The advice takes the place of editing: it appears exactly when the fields and the reset
    // button are disabled.
    lblAutonomyTestAdvise_->setVisible(!editable);
}

void TFrmQuenda::ShowLearnedValues() {
    // The handlers of these spin boxes are live, so a number outside a box's range can come back
    // clamped: a load of 150 would show as 100, and a resulting change would store 100 in the
    // core.
    const PageValues v = core_.Values();
    spnTotalTime_->setValue(v.totalTime);
    spnTotalLoad_->setValue(v.totalLoad);
    spnBattCap_->setValue(v.battCap);
}

void TFrmQuenda::ShowModel() {
    // Redraws what depends on the model: its name, the devices, the recharge time, the shutdown
    // controls, the events and the pages that may be opened. It leaves the other settings and the
    // learned values alone, so callers that changed those must show them separately.
    updating_ = true;
    lblModello_->setText(Q(core_.ModelLabel()));
    cmbDevice_->clear();
    for (const std::string& device : core_.Devices()) cmbDevice_->addItem(Q(device));
    const int index = cmbDevice_->findText(Q(core_.Values().device));
    // Qt selects the first item by itself when an empty box receives one, so "no device" has to be
    // set as -1. A saved device that is not in the list also ends at -1, since findText then
    // returns it.
    cmbDevice_->setCurrentIndex(core_.Values().device.empty() ? -1 : index);
    // The device handler normally does this, but it was muted during the refill.
    pnlNetCard_->setVisible(core_.NetCardVisible());
    btnCfgNetCard_->setEnabled(!edtNetCardAddress_->text().trimmed().isEmpty());
    lblRecharge_->setEnabled(core_.ModelChosen());
    spnRecharge_->setEnabled(core_.ModelChosen());
    spnRecharge_->setValue(core_.Values().rechargeTime);
    // ShowShutdown and FillEventCombo set and clear the flag themselves, so this method's own use
    // of it must end before they are called.
    updating_ = false;
    ShowShutdown();
    cmdDataSelect_->setEnabled(chkData_->isChecked() && core_.DataSelectEnabled());
    FillEventCombo(0);
    EnableModelPages();
}

void TFrmQuenda::ShowShutdown() {
    updating_ = true;
    // The core works out the limits and states afresh each time, and this method only applies
    // them. The values can be read through a reference here, unlike in ShowSettings, because the
    // handlers that would change the shutdown values are muted by the flag or by the blocker in
    // SetSpin.
    const ShutdownControls s = core_.Shutdown();
    const PageValues& v = core_.Values();
    chkSysDown_->setChecked(v.sysDown);
    // The last three widgets are on the advanced page; they follow the same condition as the
    // shutdown time.
    for (QWidget* w : std::initializer_list<QWidget*>{lblAutonomia_, lblDownTime_, spnDownTime_, chkSysDownFromMonitor_,
                                                      lblScheduleWarning_, spnScheduleWarning_}) {
        w->setEnabled(s.downTimeEnabled);
    }
    cmbAutType_->setEnabled(s.autTypeEnabled);
    cmbAutType_->setCurrentIndex(v.smartAutonomy ? 0 : 1);
    // The same spin box serves both autonomy types, so its caption tells the user which meaning
    // the minutes have.
    lblDownTime_->setText(T(s.downTimeIsFixed ? "FixedTime" : "DownTime"));
    SetSpin(spnDownTime_, s.downTimeMin, s.downTimeMax, v.downTimeMinutes);
    for (QWidget* w : std::initializer_list<QWidget*>{chkUpsOff_, lblUpsOffDelay_, spnUpsOffDelay_}) {
        // Hidden and disabled are separate states: the controls disappear when the core reports
        // them as not visible, and are greyed when they exist but do not apply at the moment.
        w->setVisible(s.upsOffVisible);
    }
    chkUpsOff_->setChecked(v.upsOff);
    chkUpsOff_->setEnabled(s.upsOffBoxEnabled);
    lblUpsOffDelay_->setEnabled(s.upsOffDelayEnabled);
    spnUpsOffDelay_->setEnabled(s.upsOffDelayEnabled);
    SetSpin(spnUpsOffDelay_, s.upsOffDelayMin, s.upsOffDelayMax, v.upsOffDelayMinutes);
    for (QWidget* w : std::initializer_list<QWidget*>{chkUpsOn_, lblUpsOnDelay_, spnUpsOnDelay_}) {
        w->setVisible(s.upsOnVisible);
    }
    chkUpsOn_->setChecked(v.upsOn);
    chkUpsOn_->setEnabled(s.upsOnBoxEnabled);
    lblUpsOnDelay_->setEnabled(s.upsOnDelayEnabled);
    spnUpsOnDelay_->setEnabled(s.upsOnDelayEnabled);
    spnUpsOnDelay_->setSingleStep(s.upsOnDelayStep);
    // The upper limit is stretched to the stored delay, so a saved value above the limit is shown
    // as it is and not clamped: with a limit of 60 and a stored 90 the range ends at 90.
    SetSpin(spnUpsOnDelay_, s.upsOnDelayMin, std::max(s.upsOnDelayMax, v.upsOnDelay), v.upsOnDelay);
    updating_ = false;
}

void TFrmQuenda::EnableModelPages() {
    const bool chosen = core_.ModelChosen();
    // Ids 1 to 5 are the pages between System and About. Without a model those two stay reachable
    // and the model button stays enabled, so the user can still choose one; OK stays disabled
    // until then.
    for (int id : {1, 2, 3, 4, 5}) pageButtons_->button(id)->setEnabled(chosen);
    for (QWidget* w :
         std::initializer_list<QWidget*>{cmdOk_, lblDevice_, cmbDevice_, lblLocation_, edtLocation_, lblMainPassword_,
                                         edtMainPassword_, lblMonitorPassword_, edtMonitorPassword_}) {
        w->setEnabled(chosen);
    }
}

void TFrmQuenda::FillEventCombo(int select) {
    updating_ = true;
    cmbEventi_->clear();
    // Event names may contain line breaks, which would not fit the one-line entries, so each
    // becomes a space.
    for (const std::string& name : core_.EventNames()) cmbEventi_->addItem(Lines(Q(name)).replace('\n', ' '));
    // std::clamp needs a lower bound that is not above the upper one, so the case without events
    // is settled before the call. A position past the end falls back to the last event.
    cmbEventi_->setCurrentIndex(core_.Events().empty() ? -1 : std::clamp(select, 0, cmbEventi_->count() - 1));
    updating_ = false;
    // The index handler was muted, so the action list still shows the former event until this
    // call. No action is selected.
    FillActionList(-1);
}

void TFrmQuenda::FillActionList(int selectLine) {
    lstAzioni_->clear();
    for (const ActionLine& line : core_.ActionLines(SelectedEvent())) {
        // An item built with the list as its parent adds itself at the end, and the list owns it.
        // Rows therefore stand in the order of ActionLines, which cmdEvEditClick relies on when it
        // uses a row as an index.
        auto* item = new QListWidgetItem(Q(line.text), lstAzioni_);
        // An unknown action is only coloured as disabled; it can still be selected, moved and
        // deleted, while editing it is refused.
        if (!line.known) item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
    // A row outside the list selects nothing, so callers may ask for row 0 of an event without
    // actions or pass -1 on purpose.
    if (selectLine >= 0 && selectLine < lstAzioni_->count()) lstAzioni_->setCurrentRow(selectLine);
}

int TFrmQuenda::SelectedEvent() const {
    return cmbEventi_->currentIndex();
}

int TFrmQuenda::SelectedLine() const {
    const QListWidgetItem* item = lstAzioni_->currentItem();
    // Qt can keep a current item that is not selected, so both are tested. Otherwise a button
    // could act on a line that the user does not see highlighted.
    return item && item->isSelected() ? lstAzioni_->currentRow() : -1;
}

void TFrmQuenda::ShowErrorNumber(int number, QWidget* focus) {
    // The number is used as the key of the message in the ERRORS section.
    ShowErrorMessage(texts_.Text(std::to_string(number), "ERRORS").toStdString(), false);
    if (focus) focus->setFocus();
}

// ---- Pages and buttons ---------------------------------------------------------------

void TFrmQuenda::ShowPage(QuendaPage page) {
    pages_->setCurrentIndex(static_cast<int>(page));
    pageButtons_->button(static_cast<int>(page))->setChecked(true);
    cmdHelp_->setEnabled(page != QuendaPage::Info);
    // Opens the events page with an event selected when there are events but the box has none
    // chosen.
    if (page == QuendaPage::Events && SelectedEvent() < 0 && !core_.Events().empty()) FillEventCombo(0);
}

QuendaPage TFrmQuenda::CurrentPage() const {
    return static_cast<QuendaPage>(pages_->currentIndex());
}

void TFrmQuenda::spdAdvancedClick() {
    // A second click on the open page must not ask the question again.
    if (CurrentPage() == QuendaPage::Advanced) return;
    if (!AskYesNo(texts_.Text("AdvancedPageMessage").toStdString())) {
        // The click has already checked the Advanced button, so after a refusal the mark goes back
        // to the page still on show.
        pageButtons_->button(static_cast<int>(CurrentPage()))->setChecked(true);
        return;
    }
    // The model can change between two visits, so the calibration tab is decided on each opening.
    // A hidden tab keeps its index, so the numbers of the others do not move.
    tabAdvanced_->setTabVisible(tabAdvanced_->indexOf(tabAdvancedAutonomyTest_),
                                core_.Capabilities().CalibrationOffered);
    tabAdvanced_->setCurrentIndex(0);
    ShowPage(QuendaPage::Advanced);
}

void TFrmQuenda::spdEventsClick() {
    // The page opens on the first event, whichever was chosen before.
    if (!core_.Events().empty()) cmbEventi_->setCurrentIndex(0);
    ShowPage(QuendaPage::Events);
}

void TFrmQuenda::spdInfoClick() {
    // Read on each visit, because the free memory changes while the dialog is open.
    lblOsInfo_->setText(Q(GetWindowsVersionText()));
    lblOsMemFree_->setText(Q(GetPhysicalMemoryText()));
    // A key sequence left unfinished on an earlier visit does not continue on this one.
    aboutKeys_.clear();
    ShowPage(QuendaPage::Info);
    // The dialog takes the focus itself, since keys typed while a child widget has it would go to
    // that widget first.
    setFocus();
}

void TFrmQuenda::keyPressEvent(QKeyEvent* event) {
    // On the information page, keys that carry text feed the sequence check and go no further, so
    // QDialog does not act on them. Keys without text, such as the arrows, take the normal way;
    // the test also ensures that there is a first character to read.
    if (CurrentPage() == QuendaPage::Info && !event->text().isEmpty()) {
        if (CheckAboutSequence(aboutKeys_, event->text().toLatin1().at(0))) {
            QApplication::beep();
            AppMessageBox(kCreditsText, "UPS Server Configuration", kMbOk | kMbIconInformation);
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrmQuenda::cmdHelpClick() {
    // A tab widget reports -1 when no tab is current, which becomes the first tab here. The tab is
    // passed for every page.
    const auto tab = static_cast<AdvancedTab>(std::max(0, tabAdvanced_->currentIndex()));
    ShowQuendaHelp(core_.InstallPath(), HelpContext(CurrentPage(), tab));
}

void TFrmQuenda::cmdModelloClick() {
    const std::optional<std::string> name = chooseModel();
    if (!name) return;
    // The question comes only when a model is already set, because a new choice then replaces
    // existing settings. It is asked before the core is touched, so a refusal changes nothing.
    if (core_.ModelChosen() && !AskYesNo(texts_.Text("InfoGlobalReset").toStdString())) return;
    bool defaultsMissing = false;
    // A failed choice returns before the redraw. Missing default events are a lesser matter: they
    // are reported, but the model counts as chosen and the display goes on.
    if (core_.ChooseModel(*name, &defaultsMissing) != 0) {
        ShowErrorNumber(kErrModelDatabase, nullptr);
        return;
    }
    if (defaultsMissing) ShowErrorMessage(texts_.Text("DefaultEventsMissing").toStdString(), false);
    ShowModel();
    ShowLearnedValues();
}

void TFrmQuenda::cmdOkClick() {
    // The check runs before the question about restarting, so the user isn't asked about settings
    // that cannot be saved.
    const OkCheck check = core_.CheckOk();
    if (!check.ok) {
        // The page comes to the front before the message and the focus, because a field on a
        // hidden page cannot take the focus visibly.
        ShowPage(check.page);
        // spnListenPort is on the first tab; any other advanced field reported here leads to the
        // third, the RS System tab.
        if (check.page == QuendaPage::Advanced) tabAdvanced_->setCurrentIndex(check.field == "spnListenPort" ? 0 : 2);
        // Setting the trimmed text also runs the box's handler, so the core receives the address
        // without its outer blanks.
        if (check.field == "edtNetCardAddress") edtNetCardAddress_->setText(edtNetCardAddress_->text().trimmed());
        // If no widget has the reported name, the search yields null and the message appears
        // without a change of focus.
        ShowErrorNumber(kErrInput, findChild<QWidget*>(Q(check.field)));
        return;
    }
    const int answer = ProductMessageBox(texts_.Text("InfoRestart").toStdString(), kMbYesNoCancel | kMbIconQuestion);
    // Yes and No both save; only Yes passes true to SaveAndApply. Any other answer, Cancel
    // included, returns to the dialog with nothing saved and the edits still in place.
    if (answer != kIdYes && answer != kIdNo) return;
    int previous = kCursorDefault;
    SetScreenCursor(previous, kCursorHourGlass);
    bool serviceFailed = false;
    const std::string error = core_.SaveAndApply(answer == kIdYes, &serviceFailed);
    SetScreenCursor(previous, previous);
    // After a failed save the dialog stays open with the edits, so the user can try again. A
    // service that fails to start is only reported, and the dialog still closes because the save
    // itself succeeded.
    if (!error.empty()) {
        ShowErrorMessage(ExpandText(texts_.Text("SaveFailed").toStdString(), error), false);
        return;
    }
    if (serviceFailed) ShowErrorMessage(texts_.Text("ErrorStartService").toStdString(), false);
    accept();
}

void TFrmQuenda::cmdEvInsertClick() {
    const int event = SelectedEvent();
    if (event < 0) return;
    const std::optional<std::string> action = editAction("", event);
    if (!action) return;
    // Element 0 of an event's list is not an action, so row r on screen is element r + 1.
    // InsertAction returns an element position, and one less selects the new line: position 3 is
    // row 2.
    const size_t at = InsertAction(core_.Events()[static_cast<size_t>(event)], *action);
    FillActionList(static_cast<int>(at) - 1);
}

void TFrmQuenda::cmdEvEditClick() {
    const int event = SelectedEvent();
    const int line = SelectedLine();
    if (event < 0 || line < 0) return;
    const std::vector<ActionLine> lines = core_.ActionLines(event);
    const ActionLine& shown = lines[static_cast<size_t>(line)];
    // An unknown action cannot be taken apart into editor rows, and one without parameters has
    // nothing to edit. Both are turned away with their own message before the editor opens.
    if (!shown.known) {
        ShowInfoMessage(texts_.Text("UnknownActionEdit").toStdString(), false);
        return;
    }
    if (!shown.hasParameters) {
        ShowInfoMessage(texts_.Text("NoEditParams").toStdString(), false);
        return;
    }
    StringList& list = core_.Events()[static_cast<size_t>(event)];
    // The editor gets the stored text and not the text displayed in the list, which may differ.
    // The list is changed only after the editor was accepted.
    const std::optional<std::string> action = editAction(list[static_cast<size_t>(line) + 1], event);
    if (!action) return;
    ReplaceAction(list, static_cast<size_t>(line) + 1, *action);
    FillActionList(line);
}

void TFrmQuenda::cmdEvDeleteClick() {
    const int event = SelectedEvent();
    const int line = SelectedLine();
    if (event < 0 || line < 0) return;
    // Deleting needs the element position, hence the added one. Nothing is selected afterwards, so
    // a second press does not remove the next action by accident.
    DeleteAction(core_.Events()[static_cast<size_t>(event)], static_cast<size_t>(line) + 1);
    FillActionList(-1);
}

void TFrmQuenda::cmdEvUpClick() {
    const int event = SelectedEvent();
    const int line = SelectedLine();
    if (event < 0) return;
    // The row is passed as it is, without the added one, and may be -1 when nothing is selected;
    // MoveActionUp decides whether the move is possible. Only after a move is the list filled
    // again, with the selection following the action.
    if (MoveActionUp(core_.Events()[static_cast<size_t>(event)], line)) FillActionList(line - 1);
}

void TFrmQuenda::cmdEvDownClick() {
    const int event = SelectedEvent();
    const int line = SelectedLine();
    if (event < 0) return;
    if (MoveActionDown(core_.Events()[static_cast<size_t>(event)], line)) FillActionList(line + 1);
}

void TFrmQuenda::cmdEvLoadClick() {
    const std::optional<std::string> path = chooseEventsFile(false);
    if (!path) return;
    // The file is read straight into the core's events, so what was loaded is already pending when
    // the messages appear.
    const EventsFileResult result = LoadEventsFile(*path, core_.Events());
    if (result.error != 0) {
        ShowErrorMessage(std::strerror(result.error), false);
    } else if (!result.badLines.empty()) {
        std::string text = texts_.Text("EvFileBadLines").toStdString();
        for (const std::string& line : result.badLines) text += "\n" + line;
        ShowErrorMessage(text, false);
    } else {
        ProductMessageBox(texts_.Text("EvFileLoadOk").toStdString(), kMbOk | kMbIconInformation);
    }
    // Runs after each of the three outcomes, because a load that reports an error or bad lines may
    // still have changed the events.
    FillEventCombo(0);
}

void TFrmQuenda::cmdEvSaveClick() {
    const std::optional<std::string> path = chooseEventsFile(true);
    if (!path) return;
    // Writes the events as they stand in the dialog, including edits not yet confirmed with OK. It
    // does not save the configuration.
    const int error = SaveEventsFile(*path, core_.Events());
    if (error != 0) {
        ShowErrorMessage(std::strerror(error), false);
    } else {
        ProductMessageBox(texts_.Text("EvFileSaveOk").toStdString(), kMbOk | kMbIconInformation);
    }
}

void TFrmQuenda::cmdEvResetClick() {
    if (!AskYesNo(texts_.Text("InfoEventsReset").toStdString())) return;
    if (!core_.ResetEventsToDefaults()) {
        ShowErrorMessage(texts_.Text("DefaultEventsMissing").toStdString(), false);
        // Without defaults the display is left alone and only the message appears.
        return;
    }
    FillEventCombo(0);
}

void TFrmQuenda::cmdResetAutonomyTestClick() {
    if (!AskYesNo(texts_.Text("ConfirmMessage").toStdString())) return;
    // The reset changes the core only; the spin boxes have to be shown again, and the new values
    // are saved with OK like any other edit.
    core_.ResetLearnedValues();
    ShowLearnedValues();
}

bool TFrmQuenda::AskMainPassword() {
    // The password comes from the loaded configuration and not from the page values, which
    // ShowSettings clears. Without a stored password access is granted and no dialog appears.
    const std::string& password = core_.Loaded().ServerSetup.SrvMainPassword;
    if (password.empty()) return true;
    try {
        TfrmPassword dialog(texts_, password, this);
        return dialog.exec() == QDialog::Accepted;
    } catch (const std::exception&) {
        // An exception from the password dialog counts as a refusal, so a failure does not open
        // the configuration.
        return false;
    }
}

void TFrmQuenda::BringToFront() {
    // The minimized state is removed before the window is shown and raised; a minimized window
    // would otherwise stay in the task bar. The other state bits are kept.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// ---- Dialogs --------------------------------------------------------------------------

std::optional<std::string> TFrmQuenda::RunActionEditor(const std::string& actionText, int eventPosition) {
    // An empty action text comes from the insert button and stands for a new action; the edit
    // button passes an existing one.
    TFrmActions dialog(texts_, actionText, eventPosition, this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.ActionText();
}

std::optional<std::string> TFrmQuenda::RunModelList() {
    TFrmUpsList dialog(texts_, core_.ModelNames(), this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Selected();
}

std::optional<std::string> TFrmQuenda::RunEventsFileDialog(bool save) {
    const QString filter = "Events File (*.evn)";
    QString start = Q(core_.InstallPath());
    // The dialog comes back until the file ends in .evn, in either case, or the user cancels. When
    // saving, "list" becomes "list.evn", while "list.txt" is not renamed: the dialog opens again
    // in the same folder.
    for (;;) {
        QString path = save ? QFileDialog::getSaveFileName(this, QString(), start, filter)
                            : QFileDialog::getOpenFileName(this, QString(), start, filter);
        if (path.isEmpty()) return std::nullopt;
        if (save && QFileInfo(path).suffix().isEmpty()) path += ".evn";
        if (QFileInfo(path).suffix().compare("evn", Qt::CaseInsensitive) == 0) return path.toStdString();
        start = QFileInfo(path).absolutePath();
    }
}

bool TFrmQuenda::RunDataSelect() {
    TfrmDataSelect dialog(texts_, core_.Values().dataItems, core_.Capabilities().LoggableItems,
                          core_.Values().dataSeparator, this);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Items and separator are taken over together and only after acceptance, so cancelling leaves
    // both as they were.
    core_.Values().dataItems = dialog.Items();
    core_.Values().dataSeparator = dialog.Separator();
    return true;
}

}  // namespace ondalink::config

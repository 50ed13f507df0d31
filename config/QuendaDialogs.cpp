/*
 * Builds modal dialogs in code and turns what the user enters into values the caller can read once
 * the dialog closes. Each constructor fetches its labels through QuendaTexts, lays out the
 * controls and routes OK to the dialog's own cmdOkClick, which calls accept() on good input and
 * otherwise leaves the dialog open. Cancel goes straight to reject(). The action dialog turns
 * action text into grid rows through ParseActionText and back through BuildActionText. Dialogs
 * that keep texts_ hold a reference, so the QuendaTexts object must outlive them.
 */
#include "config/QuendaDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/ActionKeywords.h"
#include "common/WinUtils.h"
#include "config/ActionEditor.h"
#include "config/QuendaCore.h"
#include "gui/Widgets.h"

namespace ondalink::config {
namespace {

using gui::PlainLabel;

using gui::Q;

// The error number itself, in decimal, is the key in the ERRORS section.
void ShowInputError(const QuendaTexts& texts) {
    ShowErrorMessage(texts.Text(std::to_string(kErrInput), "ERRORS").toStdString(), false);
}

// The buttons belong to the dialog, but the returned row has no parent yet: the caller has to add
// it to a layout, which then owns it. Only Cancel is connected here. OK is handed back through the
// out parameter because each dialog checks its input before it accepts.
QHBoxLayout* OkCancelRow(QDialog* dialog, const QuendaTexts& texts, QPushButton** ok) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    *ok = new QPushButton("OK", dialog);
    (*ok)->setObjectName("cmdOk");
    (*ok)->setDefault(true);
    auto* cancel = new QPushButton(texts.Text("CancelButton"), dialog);
    cancel->setObjectName("cmdCancel");
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(*ok);
    row->addWidget(cancel);
    return row;
}

// The data items in the order of the dialog with their language keys.
constexpr std::array<const char*, kLoggableItemCount> kDataItemKeys = {
    "DataItemVinPhaseR",  "DataItemVinPhaseS",  "DataItemVinPhaseT",  "DataItemVoutPhaseR",
    "DataItemVoutPhaseS", "DataItemVoutPhaseT", "DataItemPoutPhaseR", "DataItemPoutPhaseS",
    "DataItemPoutPhaseT", "DataItemVbatt",      "DataItemBattCharge", "DataItemAutonomyTime"};

}  // namespace

// ReadLangText takes the section before the key, the reverse of this method's order.
QString QuendaTexts::Text(std::string_view key, std::string_view section) const {
    return Q(ReadLangText(languageFile_, section, key));
}

// ---- TFrmActions ---------------------------------------------------------------

TFrmActions::TFrmActions(const QuendaTexts& texts, const std::string& actionText, int eventPosition, QWidget* parent)
    : QDialog(parent), texts_(texts), actionText_(actionText), eventPosition_(eventPosition) {
    setObjectName("TFrmActions");
    setWindowTitle(texts.Text(actionText.empty() ? "NewAction" : "EditAction"));
    auto* layout = new QVBoxLayout(this);

    lblAzioni_ = PlainLabel(texts.Text("ActionsList"), this);
    cmbAzioni_ = new QComboBox(this);
    cmbAzioni_->setObjectName("cmbAzioni");
    const int count = TryParseInt32(ReadLangText(texts.LanguageFile(), "ACTIONS", "Count")).value_or(0);
    // The combo index serves as the action kind throughout this dialog, so the entries must be
    // added in kind order without gaps. A missing or unreadable Count becomes 0, and a Count above
    // the number of known keywords is cut to that number.
    for (int i = 0; i < count && i < static_cast<int>(kActionKeywords.size()); ++i) {
        cmbAzioni_->addItem(texts.Text(std::to_string(i), "ACTIONS"));
    }
    layout->addWidget(lblAzioni_);
    layout->addWidget(cmbAzioni_);

    lblParametri_ = PlainLabel(texts.Text("Parameters"), this);
    layout->addWidget(lblParametri_);
    // The order of the two addWidget calls fixes the page numbers that cmbAzioniChange uses: 0 is
    // the parameter grid, 1 the event log page.
    nbkParametri_ = new QStackedWidget(this);
    nbkParametri_->setObjectName("nbkParametri");
    grdParametri_ = new QTableWidget(0, 2, this);
    grdParametri_->setObjectName("grdParametri");
    grdParametri_->setHorizontalHeaderLabels({texts.Text("KeyParam"), texts.Text("KeyValue")});
    grdParametri_->verticalHeader()->hide();
    grdParametri_->horizontalHeader()->setStretchLastSection(true);
    grdParametri_->setColumnWidth(0, 160);
    nbkParametri_->addWidget(grdParametri_);

    auto* msLogPage = new QWidget(nbkParametri_);
    auto* msLogLayout = new QGridLayout(msLogPage);
    msLogLayout->addWidget(PlainLabel(texts.Text("MsLogIdDescription"), msLogPage), 0, 0);
    lblMsLogId_ = PlainLabel("", msLogPage);
    lblMsLogId_->setObjectName("lblMsLogId");
    msLogLayout->addWidget(lblMsLogId_, 0, 1);
    msLogLayout->addWidget(PlainLabel(texts.Text("MsLogTypeDescription"), msLogPage), 1, 0);
    cmbMsLogType_ = new QComboBox(msLogPage);
    cmbMsLogType_->setObjectName("cmbMsLogType");
    cmbMsLogType_->addItems(
        {texts.Text("MsLogTypeInfo"), texts.Text("MsLogTypeWarning"), texts.Text("MsLogTypeError")});
    msLogLayout->addWidget(cmbMsLogType_, 1, 1);
    msLogLayout->setRowStretch(2, 1);
    nbkParametri_->addWidget(msLogPage);
    layout->addWidget(nbkParametri_);

    lblNote_ = PlainLabel("", this);
    lblNote_->setObjectName("lblNote");
    lblNote_->setWordWrap(true);
    layout->addWidget(lblNote_);

    QPushButton* ok = nullptr;
    QHBoxLayout* buttons = OkCancelRow(this, texts, &ok);
    cmdBrowse_ = new QPushButton(texts.Text("BrowseButton"), this);
    cmdBrowse_->setObjectName("cmdBrowse");
    cmdBrowse_->hide();
    // Index 0 lies before the stretch, so Browse sits at the left edge, away from OK and Cancel.
    buttons->insertWidget(0, cmdBrowse_);
    layout->addLayout(buttons);
    resize(460, 340);

    // Connected after the combo is filled: adding the first entry already selects index 0, and the
    // signal would run cmbAzioniChange while the controls below the combo were still null.
    connect(cmbAzioni_, &QComboBox::currentIndexChanged, this, [this] { cmbAzioniChange(); });
    connect(ok, &QPushButton::clicked, this, [this] { cmdOkClick(); });
    connect(cmdBrowse_, &QPushButton::clicked, this, [this] { cmdBrowseClick(); });

    // An edited action keeps its kind.
    cmbAzioni_->setEnabled(actionText.empty());
    if (actionText.empty()) {
        // Index 0 is already current when the combo has entries, so this call emits no signal; the
        // page is built by the explicit call that follows.
        cmbAzioni_->setCurrentIndex(0);
        cmbAzioniChange();
    } else {
        ShowAction(actionText);
    }
}

// Rebuilds the parameter area for the selected kind and puts the page's preset values into the
// grid. Whatever was typed for the previous kind is lost, so stored values must be filled in after
// this call, as ShowAction does.
void TFrmActions::cmbAzioniChange() {
    const int kind = cmbAzioni_->currentIndex();
    // The index is -1 while the combo is empty.
    if (kind < 0) return;
    const ActionEditorPage page = EditorPageForKind(kind);
    nbkParametri_->setCurrentIndex(page.msLogPage ? 1 : 0);
    grdParametri_->setRowCount(static_cast<int>(page.keys.size()));
    for (size_t r = 0; r < page.keys.size(); ++r) {
        auto* key = new QTableWidgetItem(texts_.Text(page.keys[r]));
        // The name column is read-only; cmdOkClick reads column 1 alone.
        key->setFlags(key->flags() & ~Qt::ItemIsEditable);
        grdParametri_->setItem(static_cast<int>(r), 0, key);
        // values is indexed in step with keys, so the page needs a value, even an empty one, for
        // each key. The table owns its items and deletes the one it replaces.
        grdParametri_->setItem(static_cast<int>(r), 1, new QTableWidgetItem(Q(page.values[r])));
    }
    lblParametri_->setEnabled(page.gridShown || page.msLogPage);
    // Set after the page switch, because the stack shows the page it changes to and could bring a
    // hidden grid back.
    grdParametri_->setVisible(page.gridShown);
    cmdBrowse_->setVisible(page.browse);
    QString note;
    if (page.noteKey == "DomainMessageNote") {
        note = Q(ExpandText(texts_.Text(page.noteKey).toStdString(), "*"));
    } else if (!page.noteKey.empty()) {
        note = texts_.Text(page.noteKey);
    }
    // Carriage returns become newlines, which the label shows as line breaks.
    lblNote_->setText(note.replace('\r', '\n'));
    if (page.msLogPage) {
        // An event at position 3 shows 103.
        lblMsLogId_->setText(QString::number(eventPosition_ + 100));
        // Clears the type, so a new action has none until the user picks one. ShowAction sets the
        // stored type afterwards.
        cmbMsLogType_->setCurrentIndex(-1);
    }
    if (page.gridShown && grdParametri_->rowCount() > 0) {
        grdParametri_->setFocus();
        grdParametri_->setCurrentCell(0, 1);
    }
}

// Loads an existing action into the controls: first the kind, which builds the page, then the
// values over its presets. Text that does not parse changes nothing.
void TFrmActions::ShowAction(const std::string& text) {
    const std::optional<EditedAction> edited = ParseActionText(text);
    if (!edited) return;
    cmbAzioni_->setCurrentIndex(edited->kind);
    // The signal fires only when the index changes, so an action of kind 0 would otherwise get no
    // page. For other kinds the page is simply built twice with the same result.
    cmbAzioniChange();
    // This kind keeps its one choice in the type combo and not in the grid.
    if (edited->kind == static_cast<int>(ActionKind::EventLog)) {
        cmbMsLogType_->setCurrentIndex(edited->msLogType);
        return;
    }
    // Stops at the shorter side: surplus values are ignored, and rows without a stored value keep
    // the preset.
    for (size_t r = 0; r < edited->values.size() && static_cast<int>(r) < grdParametri_->rowCount(); ++r) {
        grdParametri_->item(static_cast<int>(r), 1)->setText(Q(edited->values[r]));
    }
}

// Collects the value column from top to bottom and lets BuildActionText check it and compose the
// text. On an error the cursor goes to the offending control and the dialog stays open.
void TFrmActions::cmdOkClick() {
    const int kind = cmbAzioni_->currentIndex();
    if (kind < 0) return;
    std::vector<std::string> values;
    for (int r = 0; r < grdParametri_->rowCount(); ++r) {
        const QTableWidgetItem* item = grdParametri_->item(r, 1);
        // A missing cell still adds an empty string, so that position r in values stays grid row r
        // and badRow can be used as a row number.
        values.push_back(item ? item->text().toStdString() : std::string());
    }
    const BuiltAction built = BuildActionText(kind, values, cmbMsLogType_->currentIndex());
    if (built.badRow >= 0) {
        ShowInputError(texts_);
        grdParametri_->setFocus();
        grdParametri_->setCurrentCell(built.badRow, 1);
        return;
    }
    if (built.badMsLogType) {
        ShowInputError(texts_);
        cmbMsLogType_->setFocus();
        return;
    }
    // The stored text changes only here, after all checks, so ActionText() still returns the
    // constructor's text after a Cancel.
    actionText_ = built.text;
    accept();
}

// The chosen path goes into the first parameter row; without rows there is nothing to browse for.
void TFrmActions::cmdBrowseClick() {
    if (grdParametri_->rowCount() < 1) return;
    QTableWidgetItem* item = grdParametri_->item(0, 1);
    const QString current = item ? item->text() : QString();
    const QString start = current.isEmpty() ? QString("/") : current;
    const QString chosen =
        QFileDialog::getOpenFileName(this, texts_.Text("BrowseButton"), start,
                                     "Programs and scripts (*.sh);;All files (*)", nullptr, QFileDialog::ReadOnly);
    // A cancelled file dialog returns an empty string, which leaves the old value in place, as
    // does a path that is not an existing file.
    if (!chosen.isEmpty() && QFileInfo(chosen).isFile() && item) item->setText(chosen);
}

// ---- TfrmDataSelect ------------------------------------------------------------

TfrmDataSelect::TfrmDataSelect(const QuendaTexts& texts, const std::array<bool, kLoggableItemCount>& items,
                               const std::array<bool, kLoggableItemCount>& loggable, const std::string& separator,
                               QWidget* parent)
    : QDialog(parent), texts_(texts) {
    setObjectName("TfrmDataSelect");
    setWindowTitle(texts.Text("DataSelectButton"));
    auto* layout = new QVBoxLayout(this);
    lstDataItem_ = new QListWidget(this);
    lstDataItem_->setObjectName("lstDataItem");
    // List row i stands for element i of items, loggable and kDataItemKeys alike; Items() reads
    // the rows back by the same index.
    for (size_t i = 0; i < items.size(); ++i) {
        auto* item = new QListWidgetItem(texts.Text(kDataItemKeys[i]), lstDataItem_);
        Qt::ItemFlags flags = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
        // An item that cannot be logged stays visible but greyed out, so the user cannot tick it.
        if (loggable[i]) flags |= Qt::ItemIsEnabled;
        item->setFlags(flags);
        // A stored tick on an item that cannot be logged is dropped: items[1] true with
        // loggable[1] false shows unchecked, and Items() then returns false for it.
        item->setCheckState(items[i] && loggable[i] ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(lstDataItem_);
    auto* row = new QHBoxLayout;
    row->addWidget(PlainLabel(texts.Text("DataSeparatorChar"), this));
    edtSeparatorChar_ = new QLineEdit(Q(separator.substr(0, 1)), this);
    edtSeparatorChar_->setObjectName("edtSeparatorChar");
    edtSeparatorChar_->setMaxLength(1);
    // The server writes the separator as one byte of the data file: a
    // character beyond ASCII takes several.
    edtSeparatorChar_->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[\\x20-\\x7E]?"), edtSeparatorChar_));
    edtSeparatorChar_->setFixedWidth(40);
    row->addWidget(edtSeparatorChar_);
    row->addStretch();
    layout->addLayout(row);
    QPushButton* ok = nullptr;
    layout->addLayout(OkCancelRow(this, texts, &ok));
    connect(ok, &QPushButton::clicked, this, [this] { cmdOkClick(); });
    resize(340, 380);
}

// Reads the current ticks, so it works both for the check in cmdOkClick and for the caller after
// the dialog has closed.
std::array<bool, kLoggableItemCount> TfrmDataSelect::Items() const {
    std::array<bool, kLoggableItemCount> items{};
    for (int i = 0; i < lstDataItem_->count(); ++i)
        items[static_cast<size_t>(i)] = lstDataItem_->item(i)->checkState() == Qt::Checked;
    return items;
}

std::string TfrmDataSelect::Separator() const {
    const QString separator = edtSeparatorChar_->text().left(1);
    // A stored separator beyond ASCII was never one whole byte.
    if (separator.isEmpty() || separator[0].unicode() > 0x7F) return {};
    return separator.toStdString();
}

void TfrmDataSelect::cmdOkClick() {
    const std::array<bool, kLoggableItemCount> items = Items();
    // At least one column must be ticked. Disabled rows are unchecked and so cannot satisfy this.
    if (std::none_of(items.begin(), items.end(), [](bool b) { return b; })) {
        ShowErrorMessage(texts_.Text("DataErrorMessage").toStdString(), false);
        lstDataItem_->setFocus();
        return;
    }
    accept();
}

// ---- TfrmPassword -----------------------------------------------------------------

TfrmPassword::TfrmPassword(const QuendaTexts& texts, std::string password, QWidget* parent)
    : QDialog(parent), texts_(texts), password_(std::move(password)) {
    setObjectName("TfrmPassword");
    setWindowTitle(kProductTitle);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PlainLabel(texts.Text("MainPasswordRequest"), this));
    edtPassword_ = new QLineEdit(this);
    edtPassword_->setObjectName("edtPassword");
    edtPassword_->setEchoMode(QLineEdit::Password);
    layout->addWidget(edtPassword_);
    QPushButton* ok = nullptr;
    layout->addLayout(OkCancelRow(this, texts, &ok));
    connect(ok, &QPushButton::clicked, this, [this] { cmdOkClick(); });
    setFixedWidth(320);
}

void TfrmPassword::cmdOkClick() {
    // With "abc" stored, typing "abc " matches once trimmed. With " abc " stored, the trimmed text
    // fails and the comparison as typed matches.
    const std::string typed = edtPassword_->text().toStdString();
    // The main window saves a password as typed, blanks around it included:
    // compared only trimmed, such a password could never be given again.
    if (Trim(typed) == password_ || typed == password_) {
        accept();
        return;
    }
    ShowErrorMessage(texts_.Text("WrongPasswordMessage").toStdString(), false);
    edtPassword_->setFocus();
}

// ---- TFrmUpsList ------------------------------------------------------------------

TFrmUpsList::TFrmUpsList(const QuendaTexts& texts, const StringList& models, QWidget* parent) : QDialog(parent) {
    setObjectName("TFrmUpsList");
    setWindowTitle(texts.Text("NewUpsSelect"));
    auto* layout = new QVBoxLayout(this);
    lstModelli_ = new QListWidget(this);
    lstModelli_->setObjectName("lstModelli");
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    // The item adds itself to the list given as its parent, which owns it from then on.
    for (const std::string& model : models) new QListWidgetItem(icon, Q(model), lstModelli_);
    layout->addWidget(lstModelli_);
    QPushButton* ok = nullptr;
    layout->addLayout(OkCancelRow(this, texts, &ok));
    ok->setEnabled(!models.empty());
    connect(ok, &QPushButton::clicked, this, [this] { cmdOkClick(); });
    // A double click takes the same path as OK, including the check for a selection.
    connect(lstModelli_, &QListWidget::itemDoubleClicked, this, [this] { cmdOkClick(); });
    resize(320, 360);
}

std::string TFrmUpsList::Selected() const {
    const QListWidgetItem* item = lstModelli_->currentItem();
    // Current and selected are separate states in Qt: a Ctrl+click can deselect the current item,
    // which then must not count as a choice.
    return item && item->isSelected() ? item->text().toStdString() : std::string();
}

void TFrmUpsList::cmdOkClick() {
    // Without a selection OK does nothing and the dialog stays open.
    if (!Selected().empty()) accept();
}

}  // namespace ondalink::config

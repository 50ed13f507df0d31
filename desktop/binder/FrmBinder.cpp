/*
 * Builds the launcher's window from the button table and turns each click into an action. A click
 * is looked up by name: the language and about buttons open dialogs, while the others get a
 * decision that is either shown as a message or handed to ui_.launch, and a failed launch becomes
 * a second decision to show. Labels and stacked pages share the section number as their index.
 * languageFile_ picks the file that captions and messages are read from, so a new language takes
 * effect by storing it and refilling the captions.
 */
#include "desktop/binder/FrmBinder.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/RegUtils.h"
#include "common/WinUtils.h"
#include "desktop/binder/FrmBinderAbout.h"
#include "desktop/binder/FrmLanguage.h"
#include "gui/Widgets.h"

namespace ondalink::binder {
namespace {

// A section label: pointing at it and clicking it are handed to the window.
class SectionLabelWidget : public QLabel {
public:
    // Both callbacks must be set: they are called unchecked, and an empty std::function throws
    // when called.
    SectionLabelWidget(const QString& text, std::function<void(bool)> hover, std::function<void()> click,
                       QWidget* parent)
        : QLabel(text, parent), hover_(std::move(hover)), click_(std::move(click)) {
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(40);
        setLineWidth(1);
        QFont bold = font();
        bold.setBold(true);
        bold.setPointSize(bold.pointSize() + 1);
        setFont(bold);
    }

protected:
    void enterEvent(QEnterEvent*) override { hover_(true); }
    void leaveEvent(QEvent*) override { hover_(false); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) click_();
    }

private:
    std::function<void(bool)> hover_;
    std::function<void()> click_;
};

// With no default case, a compiler can warn when a new action has no icon here; the return after
// the switch serves only values outside the enum.
QStyle::StandardPixmap IconOf(BinderAction action) {
    switch (action) {
        case BinderAction::ConfigProgram:
            return QStyle::SP_FileDialogDetailedView;
        case BinderAction::Server:
            return QStyle::SP_MediaPlay;
        case BinderAction::Program:
            return QStyle::SP_ComputerIcon;
        case BinderAction::Help:
            return QStyle::SP_DialogHelpButton;
        case BinderAction::Document:
            return QStyle::SP_FileIcon;
        case BinderAction::Languages:
            return QStyle::SP_FileDialogListView;
        case BinderAction::HomePage:
        case BinderAction::ProductPage:
            return QStyle::SP_DriveNetIcon;
        case BinderAction::About:
            return QStyle::SP_MessageBoxInformation;
    }
    return QStyle::SP_FileIcon;
}

}  // namespace

// installPath must end in a slash, because paths are made by plain joining: "/opt/app/" gives
// "/opt/app/languages/" plus the file. probe must not be null, since ButtonClick dereferences it.
TFrmBinder::TFrmBinder(std::string installPath, std::string languageFile, bool isNt, bool vista, BinderUi ui,
                       std::unique_ptr<LaunchProbe> probe, QWidget* parent)
    : QWidget(parent),
      installPath_(std::move(installPath)),
      languageFile_(std::move(languageFile)),
      isNt_(isNt),
      vista_(vista),
      ui_(std::move(ui)),
      probe_(std::move(probe)) {
    // Naming the hints one by one leaves out a maximize button, in keeping with the fixed size set
    // below.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The default chooser, which SetLanguageChooser can replace. It reads the members through this
    // at call time, so a second opening already starts from the language chosen in the first.
    chooseLanguage_ = [this] {
        TFrmLanguage dialog(installPath_, languageFile_, ui_, this);
        return dialog.exec() == QDialog::Accepted ? dialog.NewLanguageFile() : std::string();
    };

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    // Without this the panel would not paint the dark Window colour of the palette set below.
    panel->setAutoFillBackground(true);
    QPalette dark = panel->palette();
    dark.setColor(QPalette::Window, QColor(0x1f, 0x3a, 0x5f));
    dark.setColor(QPalette::WindowText, Qt::white);
    panel->setPalette(dark);
    auto* panelLayout = new QVBoxLayout(panel);
    auto* logo = new QLabel(kProductName, panel);
    QFont logoFont = logo->font();
    logoFont.setPointSize(logoFont.pointSize() + 10);
    logoFont.setBold(true);
    logo->setFont(logoFont);
    logo->setAlignment(Qt::AlignCenter);
    panelLayout->addWidget(logo);
    panelLayout->addSpacing(12);

    notebook_ = new QStackedWidget(this);
    // The count must match sectionLabels_ and kSectionCaptions. Pages are added in tag order,
    // which is what lets SelectSection use the tag as the page index.
    for (int tag = 0; tag < 5; ++tag) {
        // tag is captured by value, as the loop variable is gone by the time the mouse events
        // arrive.
        sectionLabels_[tag] = new SectionLabelWidget(
            kSectionCaptions[tag], [this, tag](bool inside) { SectionHover(tag, inside); },
            [this, tag] { SelectSection(tag); }, panel);
        panelLayout->addWidget(sectionLabels_[tag]);

        auto* page = new QWidget(notebook_);
        auto* pageLayout = new QVBoxLayout(page);
        // The captions start with a space that indents them in the label; the page title drops it,
        // so " UPS Server" becomes "UPS Server".
        auto* title = new QLabel(QString(kSectionCaptions[tag]).trimmed(), page);
        QFont titleFont = title->font();
        titleFont.setPointSize(titleFont.pointSize() + 6);
        titleFont.setBold(true);
        title->setFont(titleFont);
        pageLayout->addWidget(title);
        // Table order is the order on the page: tag 0 takes spdServerCfg, spdServerStart and
        // spdServerHelp, from top to bottom.
        for (const BinderButton& button : kBinderButtons) {
            if (button.section != tag) continue;
            auto* tool = new QToolButton(page);
            tool->setObjectName(button.name);
            tool->setAutoRaise(true);
            tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            tool->setIcon(style()->standardIcon(IconOf(button.action)));
            tool->setIconSize(QSize(32, 32));
            tool->setMinimumSize(360, 48);
            tool->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            const std::string name = button.name;
            connect(tool, &QToolButton::clicked, this, [this, name] { ButtonClick(name); });
            pageLayout->addWidget(tool);
            buttons_[button.name] = tool;
        }
        pageLayout->addStretch();
        notebook_->addWidget(page);
    }
    panelLayout->addStretch();
    panel->setFixedWidth(180);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(notebook_, 1);
    setFixedSize(600, 400);

    // Must come after the loop, because it uses the pointers stored in buttons_.
    ApplyBinderTexts();
    SelectSection(0);
}

TFrmBinder::~TFrmBinder() = default;

std::string TFrmBinder::LanguagePath() const {
    return installPath_ + "languages/" + languageFile_;
}

void TFrmBinder::ApplyBinderTexts() {
    setWindowTitle(gui::Q(BinderCaption(GetProductVersion(0))));
    for (const BinderButton& button : kBinderButtons) {
        // Each table row needs a section from 0 to 4, or the constructor makes no button for it
        // and operator[] yields a null pointer here.
        buttons_[button.name]->setText(gui::Q(GetBinderText(LanguagePath(), button.key, ButtonTextArgs(button))));
    }
}

// Restyles all five labels rather than just the old and new one, so the first call, with selected_
// still -1, needs no special case.
void TFrmBinder::SelectSection(int tag) {
    selected_ = tag;
    for (int i = 0; i < 5; ++i) {
        QLabel* label = sectionLabels_[i];
        const bool on = i == tag;
        // The orange set below shows only where the background is filled; the other labels let the
        // dark panel through.
        label->setAutoFillBackground(on);
        label->setFrameShape(on ? QFrame::Box : QFrame::NoFrame);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, QColor(0xf2, 0xa9, 0x00));
        palette.setColor(QPalette::WindowText, on ? QColor(Qt::black) : QColor(Qt::white));
        label->setPalette(palette);
    }
    notebook_->setCurrentIndex(tag);
}

void TFrmBinder::SectionHover(int tag, bool inside) {
    // The selected label keeps its box. With section 2 selected, leaving label 2 changes nothing,
    // while leaving label 3 removes its frame.
    if (tag == selected_) return;
    sectionLabels_[tag]->setFrameShape(inside ? QFrame::Box : QFrame::NoFrame);
}

// Uses find, so that an unknown name gives null and adds no entry to the map.
QToolButton* TFrmBinder::Button(const std::string& name) const {
    const auto it = buttons_.find(name);
    return it == buttons_.end() ? nullptr : it->second;
}

void TFrmBinder::ButtonClick(const std::string& name) {
    const BinderButton* button = nullptr;
    for (const BinderButton& b : kBinderButtons) {
        if (name == b.name) button = &b;
    }
    if (button == nullptr) return;
    if (button->action == BinderAction::Languages) {
        const std::string newFile = chooseLanguage_();
        if (!newFile.empty()) ApplyLanguageChange(newFile);
        return;
    }
    if (button->action == BinderAction::About) {
        // The temporary unique_ptr lives to the end of this statement, so the box outlasts exec
        // and is destroyed right after it.
        CreateAboutBox()->exec();
        return;
    }
    const std::optional<LaunchDecision> decision =
        DecideButton(*button, installPath_, languageFile_, isNt_, vista_, *probe_);
    if (!decision) return;
    if (decision->outcome != LaunchOutcome::Start) {
        ui_.message(GetBinderText(LanguagePath(), decision->messageKey, decision->messageArgs), decision->isError);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool started = ui_.launch(*decision);
    // Restored before any failure box opens, so the user does not answer it under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!started) {
        // A Start decision already carries in messageArgs the name that the failure text needs.
        const LaunchDecision failed = StartFailed(*decision);
        ui_.message(GetBinderText(LanguagePath(), failed.messageKey, failed.messageArgs), failed.isError);
    }
}

void TFrmBinder::ApplyLanguageChange(const std::string& newFile) {
    try {
        // Written before anything in memory changes, so a throw leaves the window and the stored
        // setting on the old language.
        WriteRegString(kGlobalsKey, "LanguageFile", newFile);
    } catch (const std::exception& error) {
        // The language stays as it was: say why rather than pretend.
        ui_.message(error.what(), true);
        return;
    }
    // Set before the notice, which is thus read from the new language file. The captions follow
    // once that blocking box is closed.
    languageFile_ = newFile;
    ui_.message(GetBinderText(LanguagePath(), "MsgRestartModules", {kProductName}), false);
    ApplyBinderTexts();
}

// The box has this window as its Qt parent but belongs to the returned pointer. Release it before
// the window goes, or both would delete it.
std::unique_ptr<TFrmBinderAbout> TFrmBinder::CreateAboutBox() {
    StringList custom;
    ListFiles(installPath_ + "custom", "*.so", custom);
    const auto rows = ModuleVersionRows(installPath_, custom, GetFileVersionText);
    return std::make_unique<TFrmBinderAbout>(LanguagePath(), GetProductVersion(0), rows, this);
}

}  // namespace ondalink::binder

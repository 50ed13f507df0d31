/*
 * Shows the battery test as one window that switches between a question and a progress bar, while
 * the model decides what happens. StartTest posts the request; after that, reply lines enter
 * through LineReceived and time through Tick, and each yields an event that Handle turns into
 * window changes and boxes. Closing is refused for as long as the model runs, so a time-out, a
 * result or CloseOnDisconnect has to end the run first. The busy cursor is set at the start and
 * released on each of those ways out.
 */
#include "diag/plugin/setup/FrmBattTestDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/Widgets.h"

namespace ondalink::plugin {

namespace {

using gui::Q;

}  // namespace

TUpsBattTestDialog::TUpsBattTestDialog(ToolHost& host, LangTexts texts, QWidget* parent)
    : QDialog(parent), host_(host), texts_(std::move(texts)) {
    // No close button on the frame: the dialog closes through No or the result.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint);
    setWindowTitle(Q(texts_.Custom("BatteryTest")));
    imaIcon_ = new QLabel(this);
    imaIcon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    // The label breaks lines at '\n', so any '\r' in the expanded text is replaced.
    lblQuest_ = new QLabel(Q(ExpandLineBreaks(texts_.Custom("BatteryTestMsg"))).replace('\r', '\n'), this);
    // Plain text keeps Qt from reading a '<' in a language text as markup.
    lblQuest_->setTextFormat(Qt::PlainText);
    lblQuest_->setWordWrap(true);
    progressBar_ = new QProgressBar(this);
    progressBar_->setRange(0, kProgressMax);
    progressBar_->setTextVisible(false);
    progressBar_->hide();
    cmdOk_ = new QPushButton(Q(texts_.Teskal("Yes")), this);
    cmdCancel_ = new QPushButton(Q(texts_.Teskal("No")), this);
    // Named so that tests driving the host's window find them.
    lblQuest_->setObjectName("lblQuest");
    progressBar_->setObjectName("ProgressBar");
    cmdOk_->setObjectName("cmdOk");
    cmdCancel_->setObjectName("cmdCancel");
    connect(cmdOk_, &QPushButton::clicked, this, &TUpsBattTestDialog::StartTest);
    connect(cmdCancel_, &QPushButton::clicked, this, [this] {
        host_.SetBusyCursor(false);
        reject();
    });
    auto* top = new QHBoxLayout;
    top->addWidget(imaIcon_, 0, Qt::AlignTop);
    top->addWidget(lblQuest_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk_);
    buttons->addWidget(cmdCancel_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(progressBar_);
    layout->addLayout(buttons);
    setMinimumWidth(340);
}

void TUpsBattTestDialog::StartTest() {
    // StartTest is public and can be called past the disabled button; the guard keeps a second
    // start request from being posted while a test runs.
    if (model_.Running()) return;
    host_.SetBusyCursor(true);
    cmdOk_->setEnabled(false);
    cmdCancel_->setEnabled(false);
    imaIcon_->hide();
    lblQuest_->hide();
    progressBar_->setValue(0);
    progressBar_->show();
    // Start and Tick both get the host's clock, so the elapsed time is measured on one time base.
    host_.PostRequest(model_.Start(host_.NowMs()));
}

// Undoes what StartTest did to the window. After a time-out the user can answer Yes again; after a
// result it resets the hidden dialog and releases the cursor.
void TUpsBattTestDialog::Asking() {
    progressBar_->hide();
    imaIcon_->show();
    lblQuest_->show();
    cmdOk_->setEnabled(true);
    cmdCancel_->setEnabled(true);
    host_.SetBusyCursor(false);
}

void TUpsBattTestDialog::Handle(BatteryTestModel::Event event) {
    switch (event) {
        case BatteryTestModel::Event::None:
            return;
        case BatteryTestModel::Event::TimedOut:
            // The user is told the test failed: a 400 the host still holds
            // must not start it later.
            host_.WithdrawRequest(BatteryTestModel::RequestLine());
            // The question is back and the busy cursor gone before the box opens.
            Asking();
            host_.ShowWarning(texts_.Teskal("TcpTimeoutMsg"), true);
            return;
        case BatteryTestModel::Event::Finished: {
            // Hidden first, so that the switch back to the question is not seen.
            hide();
            Asking();
            const BatteryTestReport& r = model_.Result();
            std::string text = texts_.Custom(r.Key);
            if (r.How == BatteryTestReport::Expand::LineBreaks) text = ExpandLineBreaks(text);
            if (r.How == BatteryTestReport::Expand::Argument) text = ExpandTextArgs(text, {r.Argument});
            // The dialog closes at once: the box must not wait for it.
            if (r.Warning) {
                host_.ShowWarning(text, false);
            } else {
                host_.ShowInfo(text, false);
            }
            accept();
            return;
        }
    }
}

void TUpsBattTestDialog::LineReceived(std::string_view line) {
    StringList items;
    // A line that does not split or has no items is dropped; the rest go to the model, whose None
    // leaves the window as it is.
    if (!SplitMessage(line, items) || items.empty()) return;
    Handle(model_.Received(items));
}

void TUpsBattTestDialog::Tick() {
    if (!model_.Running()) return;
    const BatteryTestModel::Event event = model_.Tick(host_.NowMs());
    // The bar moves before the event is handled, because a time-out or a result hides it and opens
    // a box.
    progressBar_->setValue(model_.Progress());
    Handle(event);
}

void TUpsBattTestDialog::CloseOnDisconnect() {
    // Stopping comes first: it makes CloseAllowed true again, without which the window would stay
    // locked.
    model_.Stop();
    progressBar_->hide();
    imaIcon_->show();
    lblQuest_->show();
    cmdOk_->setEnabled(false);
    cmdCancel_->setEnabled(true);
    // The base class is called directly, past the check in this class's reject. Yes stays
    // disabled, since no test can be started without the host's link.
    QDialog::reject();
    host_.SetBusyCursor(false);
}

void TUpsBattTestDialog::closeEvent(QCloseEvent* event) {
    if (!model_.CloseAllowed()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TUpsBattTestDialog::reject() {
    // Escape and the window manager's close reach here too.
    if (!model_.CloseAllowed()) return;
    QDialog::reject();
}

}  // namespace ondalink::plugin
